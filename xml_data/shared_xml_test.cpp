// Shared XML documents between processes: writes reach the next read elsewhere, reads
// without writes do not parse again, and no failure leaves a lock held, a partial or
// rejected document in the block, or a stale document handed out.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>

#include "platform/xml/XmlNodeOps.h"
#include "qvsharedevents/QvSharedMemory.h"
#include "shared_memory/SharedMemoryTestSupport.h"
#include "tests/support/QvTestProcess.h"
#include "xml_data/QvSharedXML.h"

namespace qv {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

constexpr uint32_t kMaxSize = 4096;

std::string TextOf(const TQvXMLDoc& document) { return xml::DocumentToText(document.XMLDoc(), xml::ofRaw); }

class SharedXML : public ::testing::Test {
protected:
  explicit SharedXML(uint32_t maxSize = kMaxSize) : maxSize_(maxSize) {}
  void SetUp() override {
    ASSERT_TRUE(peer_.WaitFor("ready"));
    ASSERT_EQ("ok", Ask("open " + name_ + " " + std::to_string(maxSize_)));
  }
  std::string Ask(const std::string& command) {
    peer_.Send(command);
    return peer_.ReadLine().value_or("<no answer>");
  }
  // Replaces this object's document under the write lock.
  void Write(const std::string& text) {
    TQvXMLDoc* document = shared_.AcquireForWriting(1000);
    ASSERT_NE(nullptr, document);
    EXPECT_TRUE(document->LoadFromString(text));
    shared_.Release();
  }
  // Whether another process can take the block's write lock at once.
  bool LockIsFree() { return Ask("try-lock") == "ok 1"; }

  std::string name_ = qvtest::UniqueName("QvSharedXMLTest/");
  uint32_t maxSize_;
  qvtest::ChildProcess peer_{"shared_xml_peer", {}};
  TQvSharedXML shared_{name_, std::make_unique<TQvXMLDoc>("Root"), maxSize_};
};

TEST_F(SharedXML, WriteIsSeenByTheNextReadElsewhereAndReadsWithoutWritesDoNotParse) {
  Write("<Root><A>1</A></Root>");
  EXPECT_EQ("ok <Root><A>1</A></Root>", Ask("read"));
  EXPECT_EQ("ok <Root><A>1</A></Root>", Ask("read"));
  EXPECT_EQ("ok 1", Ask("parses"));

  ASSERT_EQ("ok", Ask("write <Root><B>2</B></Root>"));
  const uint64_t parses = shared_.ParseCount();
  TQvXMLDoc* document = shared_.Read(1000);
  ASSERT_NE(nullptr, document);
  EXPECT_EQ("<Root><B>2</B></Root>", TextOf(*document));
  EXPECT_EQ(nullptr, shared_.Document()) << "a read holds nothing afterwards";
  EXPECT_EQ(document, shared_.Read(1000));
  EXPECT_EQ(parses + 1, shared_.ParseCount());

  Write("<Root><C>3</C></Root>");  // its own write is no reason to parse
  ASSERT_NE(nullptr, shared_.Read(1000));
  EXPECT_EQ(parses + 1, shared_.ParseCount());
}

// Another process parses again only after a release that changed the block's text.
TEST_F(SharedXML, OnlyAWritingReleaseThatChangesTheTextCountsAsAChange) {
  Write("<Root><A>1</A></Root>");
  ASSERT_EQ("ok <Root><A>1</A></Root>", Ask("read"));
  const struct {
    const char* what;
    std::function<void(TQvXMLDoc&)> edit;
    bool changes;
  } cases[] = {
      {"nothing edited", [](TQvXMLDoc&) {}, false},
      {"the same value written again", [](TQvXMLDoc& d) { xml::WriteChildText(d.RootNode(), "A", "1"); }, false},
      {"a new value", [](TQvXMLDoc& d) { xml::WriteChildText(d.RootNode(), "A", "2"); }, true},
      {"the old value back", [](TQvXMLDoc& d) { xml::WriteChildText(d.RootNode(), "A", "1"); }, true},
      {"a child added and removed", [](TQvXMLDoc& d) { d.RootNode().removeChild(d.RootNode().appendElement("B")); },
       false},
  };
  TQvSharedMemory observer(name_, 0, kMaxSize, true);
  for (const auto& c : cases) {
    ASSERT_TRUE(observer.Acquire(false, 1000)) << c.what;
    observer.Release();
    const std::string parses = Ask("parses");
    TQvXMLDoc* document = shared_.AcquireForWriting(1000);
    ASSERT_NE(nullptr, document) << c.what;
    c.edit(*document);
    const std::string text = TextOf(*document);
    shared_.Release();
    EXPECT_TRUE(LockIsFree()) << c.what;
    ASSERT_TRUE(observer.Acquire(false, 1000)) << c.what;
    EXPECT_EQ(c.changes, observer.Modified()) << c.what;
    observer.Release();
    EXPECT_EQ("ok " + text, Ask("read")) << c.what;
    const uint64_t parsed = std::stoull(parses.substr(3)) + (c.changes ? 1 : 0);
    EXPECT_EQ("ok " + std::to_string(parsed), Ask("parses")) << c.what;
  }
}

TEST_F(SharedXML, BlockHoldsExactlyTheRawStreamForm) {
  Write("<Root a=\"x\"><A>t &amp; u</A><B/></Root>");
  const std::string expected = TextOf(*shared_.Read(1000));
  ASSERT_EQ(std::string::npos, expected.find("<?xml"));
  TQvSharedMemory block(name_, 0, kMaxSize, true);
  ASSERT_TRUE(block.Acquire(false, 1000));
  EXPECT_EQ(expected.size(), block.Size());
  EXPECT_EQ(expected, std::string(static_cast<const char*>(block.DataPointer()), block.Size()));
  block.Release();
}

TEST_F(SharedXML, NeverWrittenBlockLeavesTheObjectsOwnDocument) {
  TQvXMLDoc* document = shared_.Read(1000);
  ASSERT_NE(nullptr, document);
  EXPECT_EQ(0u, shared_.ParseCount());
  EXPECT_EQ("<Root/>", TextOf(*document));
  EXPECT_EQ("ok <Root/>", Ask("read")) << "the peer's own empty document";
  EXPECT_EQ("ok 0", Ask("parses"));
  // The first writing release stores the document as it is.
  ASSERT_NE(nullptr, shared_.AcquireForWriting(1000));
  xml::WriteChildText(document->RootNode(), "A", "first");
  shared_.Release();
  EXPECT_EQ("ok <Root><A>first</A></Root>", Ask("read"));
}

TEST_F(SharedXML, LockHeldElsewhereGivesNoneAndReleaseWithoutHoldingDoesNothing) {
  ASSERT_EQ("ok", Ask("hold w"));
  EXPECT_EQ(nullptr, shared_.Read(0));
  EXPECT_EQ(nullptr, shared_.AcquireForWriting(0));
  EXPECT_EQ(nullptr, shared_.Document());
  EXPECT_FALSE(shared_.SharedMemory().Acquired());
  shared_.Release();
  ASSERT_EQ("ok", Ask("release"));
  shared_.Release();
  EXPECT_NE(nullptr, shared_.Read(0));
}

TEST_F(SharedXML, MalformedTextGivesNoneHoldsNothingAndIsParsedAgainNextTime) {
  ASSERT_EQ("ok", Ask("raw <Root><A>"));
  EXPECT_EQ(nullptr, shared_.AcquireForWriting(1000));
  EXPECT_TRUE(shared_.Corrupted());
  EXPECT_FALSE(shared_.SharedMemory().Acquired());
  EXPECT_EQ(nullptr, shared_.Document());
  EXPECT_TRUE(LockIsFree());
  // Nobody wrote since, yet the next acquisitions parse again rather than hand out the
  // document of before.
  EXPECT_EQ(nullptr, shared_.Read(1000));
  EXPECT_EQ(nullptr, shared_.AcquireForWriting(1000));
  EXPECT_EQ(3u, shared_.ParseCount());
  EXPECT_TRUE(LockIsFree());

  ASSERT_EQ("ok", Ask("raw <Root><C/></Root>"));
  TQvXMLDoc* document = shared_.Read(1000);
  ASSERT_NE(nullptr, document);
  EXPECT_FALSE(shared_.Corrupted());
  EXPECT_EQ("<Root><C/></Root>", TextOf(*document));
}

// Text changed behind the change count (as a writer of an older build leaves it when
// killed in its write-back): a newcomer's failed write leaves the count, so an object
// whose copy is still current writes its document over the damage.
TEST_F(SharedXML, FailedParseLeavesTheCountSoACurrentCopyRepairsTheBlock) {
  Write("<Root><A>1</A></Root>");
  {
    qvtest::RawMapping raw(name_, 40 + 21);
    raw.Bytes()[40 + 20] = '#';  // "<Root><A>1</A></Root#"
  }
  EXPECT_EQ("null", Ask("write <Root><B/></Root>"));
  const uint64_t parses = shared_.ParseCount();
  TQvXMLDoc* document = shared_.AcquireForWriting(1000);
  ASSERT_NE(nullptr, document);
  EXPECT_EQ(parses, shared_.ParseCount()) << "the copy in memory is taken as current";
  xml::WriteChildText(document->RootNode(), "A", "2");
  shared_.Release();
  EXPECT_EQ("ok <Root><A>2</A></Root>", Ask("read"));
}

struct KillCase {
  const char* Point;
  bool Counted;  // the writer counted its change before it died
  bool SeesNew;  // once the lock has been taken over
};
void PrintTo(const KillCase& c, std::ostream* out) { *out << c.Point; }

// The writer's command: a document written back, or the same text stored as text.
constexpr const char* kWriteKinds[] = {"write", "edit"};

class SharedXMLKilledWriter : public SharedXML,
                              public ::testing::WithParamInterface<std::tuple<KillCase, const char*>> {};

// Every other process reads the old document or the new one whole, never a torn text. A
// read without the lock keeps the document of before until a change is counted; the next
// owner of the lock finishes what the dead writer left and counts it.
TEST_P(SharedXMLKilledWriter, LeavesTheOldDocumentOrTheNew) {
  const auto& [moment, write] = GetParam();
  const std::string oldText = "<Root><A>old</A></Root>";
  Write(oldText);
  const std::string newText = "<Root><A>" + std::string(3000, 'n') + "</A></Root>";
  ASSERT_EQ("ok", Ask(std::string("stop-at ") + moment.Point));
  ASSERT_EQ(std::string("stopped ") + moment.Point, Ask(std::string(write) + " " + newText));
  peer_.Kill();
  peer_.Wait();
  TQvXMLDoc* document = shared_.Read(10000);
  ASSERT_NE(nullptr, document);
  EXPECT_EQ(moment.Counted ? newText : oldText, TextOf(*document));

  document = shared_.AcquireForWriting(10000);
  ASSERT_NE(nullptr, document);
  EXPECT_EQ(moment.SeesNew ? newText : oldText, TextOf(*document));
  shared_.Release();
  TQvSharedXML newcomer(name_, std::make_unique<TQvXMLDoc>("Root"), kMaxSize);
  ASSERT_NE(nullptr, newcomer.Read(10000));
  EXPECT_EQ(moment.SeesNew ? newText : oldText, TextOf(*newcomer.Read(10000)));
}

INSTANTIATE_TEST_SUITE_P(Moments, SharedXMLKilledWriter,
                         ::testing::Combine(::testing::Values(KillCase{"SharedMemory.JournalFilled", false, false},
                                                              KillCase{"SharedMemory.Resized", false, true},
                                                              KillCase{"SharedMemory.Copied", false, true},
                                                              KillCase{"SharedMemory.Counted", true, true}),
                                            ::testing::ValuesIn(kWriteKinds)),
                         [](const ::testing::TestParamInfo<std::tuple<KillCase, const char*>>& row) {
                           const std::string point = std::get<0>(row.param).Point;
                           return point.substr(point.find('.') + 1) + "_" + std::get<1>(row.param);
                         });

// A read after which nobody wrote takes no lock: it returns the document in hand even
// while another process holds the write lock, and the next write elsewhere brings the
// lock back, with a parse of the new text.
TEST_F(SharedXML, ReadWithoutAChangeSinceTakesNoLockAndAWriteElsewhereEndsThat) {
  Write("<Root><A>1</A></Root>");
  TQvXMLDoc* document = shared_.Read(1000);
  ASSERT_NE(nullptr, document);
  const uint64_t parses = shared_.ParseCount();
  const uint64_t seen = shared_.SharedMemory().SeenModificationCount();

  ASSERT_EQ("ok", Ask("hold w"));
  EXPECT_EQ(nullptr, shared_.AcquireForWriting(0)) << "the peer holds the lock";
  EXPECT_EQ(document, shared_.Read(0));
  EXPECT_EQ("<Root><A>1</A></Root>", TextOf(*document));
  EXPECT_FALSE(shared_.Corrupted());
  EXPECT_EQ(nullptr, shared_.Document());
  EXPECT_FALSE(shared_.SharedMemory().Acquired());
  EXPECT_EQ(seen, shared_.SharedMemory().SeenModificationCount());
  ASSERT_EQ("ok", Ask("release"));  // stored nothing: no change counted
  EXPECT_EQ(document, shared_.Read(0));
  EXPECT_EQ(parses, shared_.ParseCount());

  ASSERT_EQ("ok", Ask("write <Root><A>2</A></Root>"));
  ASSERT_EQ("ok", Ask("hold r"));  // a reader elsewhere does not keep this one out
  EXPECT_EQ("<Root><A>2</A></Root>", TextOf(*shared_.Read(0)));
  EXPECT_EQ(parses + 1, shared_.ParseCount());
  EXPECT_EQ(seen + 1, shared_.SharedMemory().SeenModificationCount());
  ASSERT_EQ("ok", Ask("release"));
  ASSERT_EQ("ok", Ask("hold w"));
  EXPECT_EQ(document, shared_.Read(0)) << "no lock again once the change is loaded";
  ASSERT_EQ("ok", Ask("release"));
}

// A read without any lock, while another process holds the write lock: the document the
// block holds, parsed only when another process wrote it since, and counted as seen, so
// the hold that follows parses nothing. A text that does not parse gives none, and is
// left to the hold that follows to tell.
TEST_F(SharedXML, ReadWithoutLockTakesTheBlocksDocumentWhileTheLockIsHeldElsewhere) {
  ASSERT_EQ("ok", Ask("write <Root><A>1</A></Root>"));
  ASSERT_EQ("ok", Ask("hold w"));
  TQvXMLDoc* document = shared_.ReadWithoutLock();
  ASSERT_NE(nullptr, document);
  EXPECT_EQ("<Root><A>1</A></Root>", TextOf(*document));
  const uint64_t parses = shared_.ParseCount();
  EXPECT_EQ(document, shared_.ReadWithoutLock());
  EXPECT_EQ(parses, shared_.ParseCount()) << "nothing was written since";
  ASSERT_EQ("ok", Ask("release"));

  ASSERT_EQ("ok", Ask("write <Root><A>2</A></Root>"));
  ASSERT_NE(nullptr, shared_.ReadWithoutLock());
  EXPECT_EQ("<Root><A>2</A></Root>", TextOf(*document));
  ASSERT_NE(nullptr, shared_.AcquireForWriting(1000));
  EXPECT_EQ(parses + 1, shared_.ParseCount()) << "the hold takes what the read loaded as current";
  shared_.Release();

  ASSERT_EQ("ok", Ask("raw <Root><A>"));
  EXPECT_EQ(nullptr, shared_.ReadWithoutLock());
  EXPECT_EQ(nullptr, shared_.ReadWithoutLock()) << "the document of before is not handed out";
  EXPECT_EQ(nullptr, shared_.AcquireForWriting(1000));
  EXPECT_TRUE(shared_.Corrupted());
  EXPECT_TRUE(LockIsFree());
}

// The block's text copied without any lock, for a reader of the text itself: the copy
// counts as seen, so the document in hand, behind it when another process wrote since, is
// brought up to date by the next hold; one still current is not parsed again.
TEST_F(SharedXML, TextCopiedWithoutLockLeavesTheDocumentToTheNextHold) {
  Write("<Root><A>1</A></Root>");
  ASSERT_EQ("ok", Ask("hold w"));
  std::string text;
  ASSERT_TRUE(shared_.CopyTextWithoutLock(text));
  EXPECT_EQ("<Root><A>1</A></Root>", text);
  ASSERT_EQ("ok", Ask("release"));
  const uint64_t parses = shared_.ParseCount();
  ASSERT_NE(nullptr, shared_.AcquireForWriting(1000));
  EXPECT_EQ(parses, shared_.ParseCount()) << "nothing was written since this object's own write";
  shared_.Release();

  ASSERT_EQ("ok", Ask("write <Root><A>2</A></Root>"));
  ASSERT_TRUE(shared_.CopyTextWithoutLock(text));
  EXPECT_EQ("<Root><A>2</A></Root>", text);
  const uint64_t seen = shared_.SharedMemory().SeenModificationCount();
  TQvXMLDoc* document = shared_.AcquireForWriting(1000);
  ASSERT_NE(nullptr, document);
  EXPECT_EQ("<Root><A>2</A></Root>", TextOf(*document)) << "the copy seen is no document loaded";
  EXPECT_EQ(seen, shared_.SharedMemory().SeenModificationCount());
  shared_.Release();

  ASSERT_NE(nullptr, shared_.AcquireForWriting(1000));
  EXPECT_FALSE(shared_.CopyTextWithoutLock(text)) << "not while this object holds the block";
  shared_.Release();
}

// A header scribbled behind the count goes unnoticed by reads without a lock, which look
// at nothing but the count, and is found by the next acquisition that takes the lock.
TEST_F(SharedXML, ScribbledHeaderIsFoundWhenTheLockIsTaken) {
  const struct {
    const char* what;
    bool countMoved;  // the count is scribbled too, so a read takes the lock
  } cases[] = {
      {"signature", false},
      {"signature and count", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = qvtest::UniqueName("QvSharedXMLTest/Scribbled");
    TQvSharedXML shared(name, std::make_unique<TQvXMLDoc>("Root"), kMaxSize);
    ASSERT_NE(nullptr, shared.AcquireForWriting(1000));
    ASSERT_TRUE(shared.Document()->LoadFromString("<Root><A>1</A></Root>"));
    shared.Release();
    ASSERT_NE(nullptr, shared.Read(1000));
    {
      qvtest::RawMapping raw(name, 40);
      raw.Bytes()[0] ^= 0xFF;
      if (c.countMoved) raw.Bytes()[24] ^= 0xFF;
    }
    const std::string corrupted = "Shared memory " + name + ": Shared memory block is corrupted";
    if (c.countMoved) {
      qvtest::ExpectRaises<EQvSharedMemory>([&] { shared.Read(1000); }, corrupted);
    } else {
      ASSERT_NE(nullptr, shared.Read(1000));
      EXPECT_EQ("<Root><A>1</A></Root>", TextOf(*shared.Read(1000)));
    }
    qvtest::ExpectRaises<EQvSharedMemory>([&] { shared.AcquireForWriting(1000); }, corrupted);
    EXPECT_FALSE(shared.SharedMemory().Acquired());
  }
}

TEST_F(SharedXML, NestedAcquisitionKeepsTheDocumentTheOuterOneLoaded) {
  ASSERT_EQ("ok", Ask("write <Root><A>peer</A></Root>"));
  TQvXMLDoc* document = shared_.AcquireForWriting(1000);
  ASSERT_NE(nullptr, document);
  EXPECT_TRUE(shared_.SharedMemory().Modified()) << "stays true for the whole acquisition";
  const xml::Node root = document->RootNode();
  xml::WriteChildText(root, "B", "mine");

  EXPECT_EQ(document, shared_.Read(1000));
  EXPECT_EQ(document, shared_.AcquireForWriting(1000));
  EXPECT_EQ(1u, shared_.ParseCount());
  EXPECT_EQ(root, document->RootNode());
  shared_.Release();
  EXPECT_EQ(document, shared_.Document()) << "still held by the outer acquisition";
  EXPECT_EQ("<Root><A>peer</A><B>mine</B></Root>", TextOf(*document));
  shared_.Release();
  EXPECT_EQ("ok <Root><A>peer</A><B>mine</B></Root>", Ask("read"));
}

// A text edit stores exactly its text, counted as any write, and parses nothing; the
// document in hand is parsed again at the next use.
TEST_F(SharedXML, TextEditIsStoredAsAWriteAndTheDocumentFollowsIt) {
  Write("<Root><A>1</A></Root>");
  ASSERT_EQ("ok <Root><A>1</A></Root>", Ask("read"));
  const uint64_t parses = shared_.ParseCount();
  std::string seen;
  EXPECT_EQ(TQvSharedXML::TTextEdit::Stored, shared_.EditText(1000, [&](std::string_view text) {
    seen = text;
    return std::optional<std::string>("<Root><A>2</A></Root>");
  }));
  EXPECT_EQ("<Root><A>1</A></Root>", seen);
  EXPECT_EQ(parses, shared_.ParseCount());
  EXPECT_TRUE(LockIsFree());
  EXPECT_EQ("ok <Root><A>2</A></Root>", Ask("read"));

  TQvXMLDoc* document = shared_.Read(1000);
  ASSERT_NE(nullptr, document);
  EXPECT_EQ("<Root><A>2</A></Root>", TextOf(*document));
  EXPECT_EQ(parses + 1, shared_.ParseCount());
  ASSERT_NE(nullptr, shared_.AcquireForWriting(1000));
  xml::WriteChildText(shared_.Document()->RootNode(), "B", "3");
  shared_.Release();
  EXPECT_EQ("ok <Root><A>2</A><B>3</B></Root>", Ask("read"));
}

// An edit that declines or raises leaves the block and its count alone. Its release must
// not pass for having seen the write made elsewhere before it: the document in hand is
// still behind that.
TEST_F(SharedXML, DeclinedOrRaisingTextEditChangesNothing) {
  const struct {
    const char* what;
    std::function<std::optional<std::string>(std::string_view)> edit;
  } cases[] = {
      {"declined", [](std::string_view) { return std::nullopt; }},
      {"raising", [](std::string_view) -> std::optional<std::string> { throw std::runtime_error("edit failed"); }},
  };
  TQvSharedMemory observer(name_, 0, kMaxSize, true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Write("<Root><A>mine</A></Root>");
    const std::string peers = std::string("<Root><A>peer ") + c.what + "</A></Root>";
    ASSERT_EQ("ok", Ask("write " + peers));
    ASSERT_TRUE(observer.Acquire(false, 1000));
    observer.Release();
    const std::string before = Ask("parses");
    if (std::string(c.what) == "raising") {
      EXPECT_THROW(shared_.EditText(1000, c.edit), std::runtime_error);
    } else {
      EXPECT_EQ(TQvSharedXML::TTextEdit::Declined, shared_.EditText(1000, c.edit));
    }
    EXPECT_TRUE(LockIsFree());
    ASSERT_TRUE(observer.Acquire(false, 1000));
    EXPECT_FALSE(observer.Modified());
    observer.Release();
    EXPECT_EQ("ok " + peers, Ask("read"));
    EXPECT_EQ(before, Ask("parses")) << "the peer's copy is still the block's";
    TQvXMLDoc* document = shared_.Read(1000);
    ASSERT_NE(nullptr, document);
    EXPECT_EQ(peers, TextOf(*document));
  }
}

// While this object holds the block the change belongs to the document held, and a lock
// held elsewhere past the time-out gives nothing; neither asks the edit.
TEST_F(SharedXML, TextEditIsNotAskedWhileHeldHereOrElsewhere) {
  Write("<Root><A>1</A></Root>");
  bool asked = false;
  auto edit = [&](std::string_view) {
    asked = true;
    return std::optional<std::string>("<Root/>");
  };
  ASSERT_NE(nullptr, shared_.AcquireForWriting(1000));
  EXPECT_EQ(TQvSharedXML::TTextEdit::Declined, shared_.EditText(1000, edit));
  shared_.Release();
  ASSERT_EQ("ok", Ask("hold w"));
  EXPECT_EQ(TQvSharedXML::TTextEdit::NotAcquired, shared_.EditText(50, edit));
  EXPECT_FALSE(shared_.Corrupted());
  ASSERT_EQ("ok", Ask("release"));
  EXPECT_FALSE(asked);
  EXPECT_EQ("ok <Root><A>1</A></Root>", Ask("read"));
}

class Record : public TQvXMLData {
public:
  explicit Record(xml::Node node) : TQvXMLData(node) { InitChildNodes({"Name", "Value"}, {"", 0}); }
};

TEST_F(SharedXML, ListDocumentRebuildsItsRecordsFromAnotherProcessesWrite) {
  TQvXMLDocListOf<Record> list("Root", "Items", "Item");
  TQvSharedXMLList shared(name_, list, kMaxSize);
  EXPECT_FALSE(shared.OwnsDocument());
  ASSERT_EQ("ok", Ask("write <Root><Items><Item><Name>a</Name><Value>1</Value></Item>"
                      "<Item><Name>b</Name><Value>2</Value></Item></Items></Root>"));
  TQvXMLDocList* read = shared.Read(1000);
  ASSERT_EQ(&list, read);
  ASSERT_EQ(2, list.Count());
  EXPECT_EQ("b", list.Items(1)->GetChildString(0));

  ASSERT_EQ(&list, shared.AcquireForWriting(1000));
  EXPECT_EQ(&list, shared.Document());
  list.Items(0)->SetChildInt(1, 10);
  list.Delete(list.Items(1));
  shared.Release();
  EXPECT_EQ("ok <Root><Items><Item><Name>a</Name><Value>10</Value></Item></Items></Root>", Ask("read"));
}

struct AppendedText {
  std::string name;
  std::string after;  // what the other process stores after this object stored kWritten
  bool onlyAdditionParsed;
};

const std::string kWritten = "<Root><Items><Item><Name>a</Name><Value>1</Value></Item></Items></Root>";
const std::string kAdded = "<Item><Name>b</Name><Value>2</Value></Item>";

class SharedXMLAppended : public SharedXML, public ::testing::WithParamInterface<AppendedText> {};

// Leaves kWritten in the block as this object's own last write.
void StoreWritten(TQvSharedXMLList& shared, TQvXMLDocList& list) {
  ASSERT_NE(nullptr, shared.AcquireForWriting(1000));
  ASSERT_TRUE(list.LoadFromString(kWritten));
  shared.Release();
}

// Whichever way the text is taken, the document is the one a load of the whole text gives.
TEST_P(SharedXMLAppended, DocumentIsWhatTheWholeTextLoadsTo) {
  TQvXMLDocListOf<Record> list("Root", "Items", "Item");
  TQvSharedXMLList shared(name_, list, kMaxSize);
  ASSERT_NO_FATAL_FAILURE(StoreWritten(shared, list));
  ASSERT_EQ("ok", Ask("raw " + GetParam().after));

  TQvXMLDocListOf<Record> whole("Root", "Items", "Item");
  ASSERT_TRUE(whole.LoadFromString(GetParam().after));
  const uint64_t parses = shared.ParseCount(), appended = shared.AppendedLoadCount();
  ASSERT_EQ(&list, shared.AcquireForWriting(1000));
  EXPECT_EQ(TextOf(whole), TextOf(list));
  ASSERT_EQ(whole.Count(), list.Count());
  EXPECT_EQ(whole.Items(whole.Count() - 1)->GetChildString(0), list.Items(list.Count() - 1)->GetChildString(0));
  EXPECT_EQ(parses + 1, shared.ParseCount());
  EXPECT_EQ(appended + (GetParam().onlyAdditionParsed ? 1 : 0), shared.AppendedLoadCount());
  // What this object writes next is read from the block as the whole text would be.
  list.Items(0)->SetChildInt(1, 7);
  shared.Release();
  whole.Items(0)->SetChildInt(1, 7);
  EXPECT_EQ("ok " + TextOf(whole), Ask("read"));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SharedXMLAppended,
    ::testing::Values(
        AppendedText{"OneItem", "<Root><Items><Item><Name>a</Name><Value>1</Value></Item>" + kAdded + "</Items></Root>",
                     true},
        AppendedText{"TwoItems",
                     "<Root><Items><Item><Name>a</Name><Value>1</Value></Item>" + kAdded + kAdded + "</Items></Root>",
                     true},
        AppendedText{"ItemChangedAndOneAdded",
                     "<Root><Items><Item><Name>a</Name><Value>5</Value></Item>" + kAdded + "</Items></Root>", false},
        AppendedText{"BlankBeforeTheAddedItem",
                     "<Root><Items><Item><Name>a</Name><Value>1</Value></Item> " + kAdded + "</Items></Root>", false},
        AppendedText{"AddedItemWithBlanks",
                     "<Root><Items><Item><Name>a</Name><Value>1</Value></Item><Item> <Name>b</Name> </Item>"
                     "</Items></Root>",
                     false},
        AppendedText{"OtherElementAdded",
                     "<Root><Items><Item><Name>a</Name><Value>1</Value></Item><Other/></Items></Root>", false},
        AppendedText{"ElementAddedAfterTheList",
                     "<Root><Items><Item><Name>a</Name><Value>1</Value></Item></Items><Items/></Root>", false},
        AppendedText{"ItemReplaced", "<Root><Items>" + kAdded + "</Items></Root>", false}),
    [](const ::testing::TestParamInfo<AppendedText>& row) { return row.param.name; });

// A text edit of this object's own leaves its document what its last write said: items
// appended by the edit and by another process after it are all that is parsed.
TEST_F(SharedXML, ItemsAppendedByATextEditHereAndElsewhereAreAllThatIsParsed) {
  TQvXMLDocListOf<Record> list("Root", "Items", "Item");
  TQvSharedXMLList shared(name_, list, kMaxSize);
  ASSERT_NO_FATAL_FAILURE(StoreWritten(shared, list));
  const std::string end = "</Items></Root>";
  const std::string edited = kWritten.substr(0, kWritten.size() - end.size()) + kAdded + end;
  ASSERT_EQ(TQvSharedXML::TTextEdit::Stored,
            shared.EditText(1000, [&](std::string_view) -> std::optional<std::string> { return edited; }));
  const std::string after = edited.substr(0, edited.size() - end.size()) + kAdded + end;
  ASSERT_EQ("ok", Ask("raw " + after));

  TQvXMLDocListOf<Record> whole("Root", "Items", "Item");
  ASSERT_TRUE(whole.LoadFromString(after));
  ASSERT_EQ(&list, shared.AcquireForWriting(1000));
  EXPECT_EQ(TextOf(whole), TextOf(list));
  EXPECT_EQ(1u, shared.AppendedLoadCount());
  shared.Release();
}

// A text that only adds to this object's but could not be loaded whole is no document either.
TEST_F(SharedXML, AppendedTextThatTheWholeLoadRefusesGivesNone) {
  TQvXMLDocListOf<Record> list("Root", "Items", "Item");
  TQvSharedXMLList shared(name_, list, kMaxSize);
  ASSERT_NO_FATAL_FAILURE(StoreWritten(shared, list));
  std::string deep;
  for (int i = 0; i < xml::kMaxElementDepth; ++i) deep += "<a>";
  deep += "<a/>";
  for (int i = 0; i < xml::kMaxElementDepth; ++i) deep += "</a>";
  ASSERT_EQ("ok", Ask("raw <Root><Items><Item><Name>a</Name><Value>1</Value></Item><Item>" + deep +
                      "</Item></Items></Root>"));
  EXPECT_EQ(nullptr, shared.AcquireForWriting(1000));
  EXPECT_TRUE(shared.Corrupted());
  EXPECT_EQ(0u, shared.AppendedLoadCount());
}

class SharedXMLSmall : public SharedXML {
protected:
  SharedXMLSmall() : SharedXML(64) {}
  const std::string tooLong_ = "<Root><A>" + std::string(80, 'x') + "</A></Root>";
};

TEST_F(SharedXMLSmall, DocumentTooLongForTheBlockIsNeverStored) {
  for (const bool written : {false, true}) {
    SCOPED_TRACE(written ? "block written before" : "block never written");
    if (written) Write("<Root><A>ok</A></Root>");
    const std::string before = written ? "<Root><A>ok</A></Root>" : "<Root/>";
    TQvXMLDoc* document = shared_.AcquireForWriting(1000);
    ASSERT_NE(nullptr, document);
    ASSERT_TRUE(document->LoadFromString(tooLong_));
    EXPECT_THAT(
        [&] { shared_.Release(); },
        ThrowsMessage<EQvSharedMemory>(StrEq("Shared memory " + name_ + ": Requested size " +
                                             std::to_string(tooLong_.size()) + " is greater than maximum size 64")));
    EXPECT_EQ(nullptr, shared_.Document());
    EXPECT_TRUE(LockIsFree());
    EXPECT_EQ("ok " + before, Ask("read"));
    // The rejected change is gone from this object too, and no later release stores it.
    document = shared_.AcquireForWriting(1000);
    ASSERT_NE(nullptr, document);
    EXPECT_EQ(before, TextOf(*document));
    shared_.Release();
    EXPECT_EQ("ok " + before, Ask("read"));
  }
}

TEST_F(SharedXMLSmall, TextTooLongForTheBlockIsNeverStored) {
  Write("<Root><A>ok</A></Root>");
  EXPECT_THAT(
      [&] { shared_.EditText(1000, [&](std::string_view) { return std::optional<std::string>(tooLong_); }); },
      ThrowsMessage<EQvSharedMemory>(StrEq("Shared memory " + name_ + ": Requested size " +
                                           std::to_string(tooLong_.size()) + " is greater than maximum size 64")));
  EXPECT_TRUE(LockIsFree());
  EXPECT_EQ("ok <Root><A>ok</A></Root>", Ask("read"));
  TQvXMLDoc* document = shared_.Read(1000);
  ASSERT_NE(nullptr, document);
  EXPECT_EQ("<Root><A>ok</A></Root>", TextOf(*document));
}

}  // namespace
}  // namespace qv
