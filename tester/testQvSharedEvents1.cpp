/*
 * Runs the tester window, which publishes, monitors and broadcasts shared events and logs the
 * results in list boxes. The constructor registers component classes and handlers by name, then
 * reads a stored form that refers to them; Loaded looks up the components, and FormCreate numbers
 * the window from a counter in shared memory. After that, clicks and actions call the producer or
 * listener and refresh the lists, while notifications from those two arrive in the Update and
 * QvSharedEvent handlers. BroadcastTimes joins the two ends of a broadcast by mapping its send
 * handle to its sending time.
 */
#include "tester/testQvSharedEvents1.h"

#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <algorithm>
#include <chrono>
#include <functional>
#include <utility>

#include "platform/xml/XmlNodeOps.h"
#include "qvsharedevents/Application.h"
#include "qvsharedevents/Exceptions.h"
#include "qvsharedevents/FormClasses.h"
#include "qvsharedevents/QvRegisterComponents.h"
#include "qvsharedevents/QvSharedEvents.h"
#include "qvsharedevents/QvSharedMemoryComp.h"
#include "qvsharedevents/SysUtils.h"
#include "tester/Glyphs.h"
#include "tester/testQvSharedEvents1_form.h"
#include "xml_data/QvXMLValues.h"

namespace tester {
namespace {

// Event names with a meaning of their own on receipt: Hello is logged as a greeting and Shutdown
// closes the window.
const char kHello[] = "Hello";
const char kShutdown[] = "Shutdown";

// The selected line of a list box, empty without a selection.
std::string SelectedItem(const forms::TListBox& list) {
  int32_t index = list.ItemIndex();
  return index < 0 ? std::string() : list.Items().Strings(index);
}

// Without a selection in source this looks for the empty string, so callers test source's
// ItemIndex first.
bool HoldsSelectionOf(const forms::TListBox& list, const forms::TListBox& source) {
  return list.FindStringExact(SelectedItem(source)) >= 0;
}

void AddAndSelect(forms::TListBox& list, const std::string& line) { list.SetItemIndex(list.Items().Add(line)); }

// The same for a line that shows less than all: the whole line stays with it.
void AddAndSelect(forms::TListBox& list, const std::string& line, const std::string& wholeLine) {
  list.SetItemIndex(line == wholeLine ? list.Items().Add(line) : list.AddWithWholeText(line, wholeLine));
}

// 1023 gives "1023 bytes" and 1536 gives "1.5 KB". The limits are tested before rounding, so one
// byte short of a megabyte reads "1024.0 KB".
std::string SizeText(size_t bytes) {
  if (bytes < 1024) return rtl::Format("%d bytes", static_cast<int32_t>(bytes));
  if (bytes < 1024 * 1024) return rtl::Format("%1.1f KB", static_cast<double>(bytes) / 1024);
  return rtl::Format("%1.1f MB", static_cast<double>(bytes) / (1024 * 1024));
}

// The classes the stored form names.
void RegisterStoredFormClasses() {
  forms::RegisterFormClasses();
  qv::RegisterQvComponents();
}

}  // namespace

// Call it once the application is initialised, as QPixmap needs a running GUI application. The
// desktop file name is also the base name of the icon files that TesterIconFiles writes.
void PrepareForDesktop() {
  QGuiApplication::setDesktopFileName("testQvSharedEvents");
  QIcon icon;
  // Each size is drawn afresh, so small icons are not shrunken large ones.
  for (int size : {16, 32, 48, 64, 128, 256}) icon.addPixmap(QPixmap::fromImage(TesterIcon(size)));
  QApplication::setWindowIcon(icon);
}

// Gives a one-line form of event data for a list box. Up to 40 bytes without control characters
// come back unchanged; 100 plain bytes become the first 40 and "... (100 bytes)". Short data with
// a line break also gets the suffix: "a", newline, "b" becomes "a b... (3 bytes)", which shows
// that the text was altered.
std::string ShownData(const std::string& data) {
  constexpr size_t kShown = 40;
  // The cast matters where char is signed: the bytes of a UTF-8 sequence would be negative there
  // and pass for control characters.
  const bool oneLine =
      std::none_of(data.begin(), data.end(), [](char c) { return static_cast<unsigned char>(c) < ' '; });
  if (data.size() <= kShown && oneLine) return data;
  // Cut where a character starts, never inside one of UTF-8's sequences.
  size_t cut = std::min(kShown, data.size());
  while (cut > 0 && cut < data.size() && (static_cast<unsigned char>(data[cut]) & 0xC0) == 0x80) --cut;
  // If a three-byte character starts at byte 39, byte 40 is a continuation byte, so the cut has
  // moved back to 39 and the character is left out whole.
  std::string shown = data.substr(0, cut);
  std::replace_if(
      shown.begin(), shown.end(), [](char c) { return static_cast<unsigned char>(c) < ' '; }, ' ');
  return shown + "... (" + SizeText(data.size()) + ")";
}

// sentAt is a day count written as text, so the difference is in days: 0.00002 days * 86400 =
// 1.728, shown as "1.7 s".
std::string AllSentLine(const std::string& sentAt, rtl::TDateTime now) {
  // The clock counts milliseconds and the text keeps 15 digits of the day count, which
  // can put the moment kept a few microseconds after an acknowledgment in the same
  // millisecond: no time at all, which must not read as "-0.0".
  const double seconds = std::max(0.0, (now - rtl::StrToFloat(sentAt)) * rtl::SecsPerDay);
  return rtl::Format("All sent. Total time = %1.1f s", seconds);
}

// The order matters: the stored form names classes and handlers, so both must be registered before
// it is read.
TForm1::TForm1(vcl::TComponent* owner) : TForm(owner) {
  RegisterStoredFormClasses();
  AddHandlers();
  ReadStoredForm(kTForm1StoredForm);
}

TForm1::~TForm1() {
  // The subjects' last notifications run handlers that use the list boxes: destroy the
  // components while this window's members still exist.
  DestroyComponents();
}

// Ties the handler names used by the stored form to this window's methods, each with the name of
// its event type. The lambdas hold a plain this, so they must not be called once the window is
// gone.
void TForm1::AddHandlers() {
  using Notify = void(vcl::TComponent&);
  // The string is the name under which a handler is found and the pointer is what runs; renaming a
  // method here does not change the name the form uses.
  const std::pair<const char*, void (TForm1::*)()> notifyHandlers[] = {
      {"FormCreate", &TForm1::FormCreate},
      {"btnNewEventClick", &TForm1::btnNewEventClick},
      {"btnCloseAllClick", &TForm1::btnCloseAllClick},
      {"actPublishEventExecute", &TForm1::actPublishEventExecute},
      {"actPublishEventUpdate", &TForm1::actPublishEventUpdate},
      {"actUnpublishEventExecute", &TForm1::actUnpublishEventExecute},
      {"actUnpublishEventUpdate", &TForm1::actUnpublishEventUpdate},
      {"actMonitorEventExecute", &TForm1::actMonitorEventExecute},
      {"actMonitorEventUpdate", &TForm1::actMonitorEventUpdate},
      {"actIgnoreEventExecute", &TForm1::actIgnoreEventExecute},
      {"actIgnoreEventUpdate", &TForm1::actIgnoreEventUpdate},
      {"actBroadcastEventExecute", &TForm1::actBroadcastEventExecute},
      {"actBroadcastEventUpdate", &TForm1::actBroadcastEventUpdate},
      {"actBroadcastManyExecute", &TForm1::actBroadcastManyExecute},
      {"actBroadcastManyUpdate", &TForm1::actBroadcastManyUpdate},
  };
  // The lambda copies the method pointer, because this table is gone by the time a handler runs.
  // The sender is dropped, as these methods take no arguments.
  for (const auto& [name, method] : notifyHandlers)
    handlers_.Add(name, "TNotifyEvent", std::function<Notify>([this, method](vcl::TComponent&) { (this->*method)(); }));

  handlers_.Add(
      "SharedEventError", "TQvSharedEventErrorEvent",
      qv::TQvSharedEventErrorEvent([this](vcl::TComponent& sender, qv::TQvSharedEventError error,
                                          std::string description) { SharedEventError(sender, error, description); }));
  handlers_.Add("UpdateEvents", "TQvSEEventChangeProducerNotify",
                qv::TQvSEEventChangeProducerNotify([this](vcl::TComponent&, qv::TQvSEHandle, const std::string&,
                                                          qv::TQvSEHandle, const std::string&) { UpdateEvents(); }));
  handlers_.Add("UpdateProducers", "TQvSESubjectRegistrationNotify",
                qv::TQvSESubjectRegistrationNotify(
                    [this](vcl::TComponent&, qv::TQvSEHandle, const std::string&) { UpdateProducers(); }));
  // Unlike the two handlers above, this one passes on the handle and name, which UpdateListeners
  // needs to greet the newcomer.
  handlers_.Add("UpdateListeners", "TQvSESubjectRegistrationNotify",
                qv::TQvSESubjectRegistrationNotify(
                    [this](vcl::TComponent&, qv::TQvSEHandle subjectHandle, const std::string& subjectName) {
                      UpdateListeners(subjectHandle, subjectName);
                    }));
  handlers_.Add(
      "QvSharedEventProducer1EventSent", "TQvSEEventSentNotify",
      qv::TQvSEEventSentNotify([this](vcl::TComponent&, qv::TQvSEHandle sendHandle, const std::string& eventName) {
        QvSharedEventProducer1EventSent(sendHandle, eventName);
      }));
  handlers_.Add("QvSharedEventListener1EventReceived", "TQvSEEventReceivedNotify",
                qv::TQvSEEventReceivedNotify([this](vcl::TComponent&, qv::TQvSEHandle producerHandle,
                                                    const std::string& producerName, const std::string& eventName,
                                                    const std::string& eventData) {
                  QvSharedEventListener1EventReceived(producerHandle, producerName, eventName, eventData);
                }));
}

// A missing component and one of another type both end as a null pointer here, so either raises
// the same exception and callers need no null check.
template <class T>
T* TForm1::Find(const char* name) const {
  T* component = dynamic_cast<T*>(FindComponent(name));
  if (component == nullptr)
    throw rtl::Exception(rtl::Format("TForm1.FindComponents: the stored form holds no %s", name));
  return component;
}

// Sets the pointers that the other methods use without checking. A name missing from the stored
// form stops the window here rather than at a later click.
void TForm1::FindComponents() {
  lbProducers = Find<forms::TListBox>("lbProducers");
  lbListeners = Find<forms::TListBox>("lbListeners");
  lbEvents = Find<forms::TListBox>("lbEvents");
  lbPublishedEvents = Find<forms::TListBox>("lbPublishedEvents");
  lbMonitoredEvents = Find<forms::TListBox>("lbMonitoredEvents");
  lbBroadcastedEvents = Find<forms::TListBox>("lbBroadcastedEvents");
  lbReceivedEvents = Find<forms::TListBox>("lbReceivedEvents");
  lbErrorLog = Find<forms::TListBox>("lbErrorLog");
  actPublishEvent = Find<forms::TAction>("actPublishEvent");
  actUnpublishEvent = Find<forms::TAction>("actUnpublishEvent");
  actMonitorEvent = Find<forms::TAction>("actMonitorEvent");
  actIgnoreEvent = Find<forms::TAction>("actIgnoreEvent");
  actBroadcastEvent = Find<forms::TAction>("actBroadcastEvent");
  actBroadcastMany = Find<forms::TAction>("actBroadcastMany");
  QvSharedEventProducer1 = Find<qv::TQvSharedEventProducer>("QvSharedEventProducer1");
  QvSharedEventListener1 = Find<qv::TQvSharedEventListener>("QvSharedEventListener1");
  QvSharedMemoryComp1 = Find<qv::TQvSharedMemoryComp>("QvSharedMemoryComp1");
}

// The base class goes first, then the lookups. Monitor and Ignore share the glyphs of Publish and
// Unpublish.
void TForm1::Loaded() {
  TForm::Loaded();
  FindComponents();
  const std::pair<const char*, QImage (*)()> glyphs[] = {
      {"btnPublishEvent", &PublishGlyph},     {"btnUnpublishEvent", &UnpublishGlyph},
      {"btnMonitorEvent", &PublishGlyph},     {"btnIgnoreEvent", &UnpublishGlyph},
      {"btnBroadcastEvent", &BroadcastGlyph}, {"btnBroadcastMany", &BroadcastManyGlyph},
  };
  for (const auto& [name, glyph] : glyphs) Find<forms::TSpeedButton>(name)->SetGlyph(glyph());
}

// The shared memory must be active before a number can be drawn from it, and the number is needed
// for the names: instance 3 adds " #3" to the caption and becomes "Producer 3" and "Listener 3".
void TForm1::FormCreate() {
  random_.seed(static_cast<std::mt19937::result_type>(std::chrono::system_clock::now().time_since_epoch().count()));
  forms::Application().SetHintHidePause(10000);
  QvSharedMemoryComp1->SetActive(true);
  int32_t n = NextInstanceNumber();
  SetCaption(rtl::Format("%s #%d", Caption(), n));
  QvSharedEventProducer1->SetPublicName(rtl::Format("Producer %d", n));
  RefreshProducers();
  QvSharedEventListener1->SetPublicName(rtl::Format("Listener %d", n));
  CreateNewEvent();
}

// Adds one to a named counter, kept as XML text in the shared memory block, and returns the new
// value. A counter that does not exist yet reads as 0, so its first caller gets 1. The whole
// document is written back, so raising Instance from 2 to 3 leaves CustomEvent as it was.
int32_t TForm1::IncrementCounter(const std::string& counterName) {
  xml::Document document = xml::NewDocument();
  // Write access is taken before the text is read and held until the new text is stored. Otherwise
  // two testers could read the same value and end up with the same number.
  QvSharedMemoryComp1->SetAccess(qv::accWrite);
  // Whatever leaves here, the block goes back: another tester waits for it.
  struct AccessReset {
    qv::TQvSharedMemoryComp& block;
    ~AccessReset() { block.SetAccess(qv::accNone); }
  } accessReset{*QvSharedMemoryComp1};
  // Silent failure: a block whose text does not parse counts on from an empty document.
  (void)xml::DocumentFromText(document, QvSharedMemoryComp1->AsString());
  xml::Node counters = xml::FindOrAddChild(document.documentNode(), "Counters");
  int32_t value = qv::ReadChildInt(counters, counterName, 0) + 1;
  qv::WriteChildInt(counters, counterName, value);
  // Must come before the return, where accessReset gives the block up.
  QvSharedMemoryComp1->SetAsString(xml::DocumentToText(document, xml::ofRaw));
  return value;
}

int32_t TForm1::NextInstanceNumber() { return IncrementCounter("Instance"); }

// The counter is separate from the instance number but shared by the testers in the same way, so
// two of them do not both create "Event 4".
int32_t TForm1::NextEventNumber() { return IncrementCounter("CustomEvent"); }

// The new event is both published and monitored by this window, so all three event lists are
// refreshed.
void TForm1::CreateNewEvent() {
  std::string name = rtl::Format("Event %d", NextEventNumber());
  QvSharedEventProducer1->PublishEvent(name);
  QvSharedEventListener1->MonitorEvent(name);
  RefreshEvents();
  RefreshMonitoredEvents();
  RefreshPublishedEvents();
}

void TForm1::btnNewEventClick() { CreateNewEvent(); }

// Nothing closes here: a window closes when its own listener receives Shutdown.
void TForm1::btnCloseAllClick() { QvSharedEventProducer1->BroadcastEvent(kShutdown, ""); }

// Sends the selected published event count times, each with a fresh random number from 0 to 999.
// The name is read once, so the whole run uses the same event.
void TForm1::BroadcastSelectedEvent(int32_t count) {
  std::string eventName = SelectedItem(*lbPublishedEvents);
  std::uniform_int_distribution<int32_t> randomNumber(0, 999);
  for (int32_t i = 0; i < count; ++i) {
    std::string data = rtl::Format("Random number %d", randomNumber(random_));
    // Cleared before each send because the EventSent handler can set it while BroadcastEvent is
    // still running; the test below then speaks for this send alone.
    sentToNobody_ = false;
    qv::TQvSEHandle sendHandle = QvSharedEventProducer1->BroadcastEvent(eventName, data);
    // Stored as "handle=time", such as "12=45000.5", so that the EventSent handler can look the
    // time up by handle.
    BroadcastTimes.Add(rtl::Format("%d=%g", sendHandle, rtl::Now()));
    AddAndSelect(*lbBroadcastedEvents, rtl::Format("Broadcasted %s (data = %s)", eventName, data));
    // Otherwise a click would leave no trace at all: no recipient, no "All sent".
    if (sentToNobody_) AddAndSelect(*lbBroadcastedEvents, rtl::Format("Nobody monitors %s", eventName));
  }
}

void TForm1::QvSharedEventProducer1EventSent(qv::TQvSEHandle sendHandle, const std::string& /*eventName*/) {
  // Send handle 0 is a send that queued nothing; it reports before its broadcast line is
  // recorded, so a lookup would find an older send that also queued nothing.
  if (sendHandle == 0) {
    sentToNobody_ = true;
    return;
  }
  // The time is taken before the lookup, so the lookup does not count towards the total.
  rtl::TDateTime now = rtl::Now();
  std::string sentAt = BroadcastTimes.Values(rtl::IntToStr(sendHandle));
  // Sends that were not recorded in BroadcastTimes, such as a Hello or a Shutdown, get no "All
  // sent" line.
  if (sentAt.empty()) return;
  AddAndSelect(*lbBroadcastedEvents, AllSentLine(sentAt, now));
}

void TForm1::QvSharedEventListener1EventReceived(qv::TQvSEHandle /*producerHandle*/, const std::string& producerName,
                                                 const std::string& eventName, const std::string& eventData) {
  if (eventName == kShutdown) {
    // The manager that delivers this is still inside its message handling: the window
    // and its components go once that has returned.
    Close();
    Release();
  } else if (eventName == kHello) {
    AddAndSelect(*lbReceivedEvents, rtl::Format("Greetings from %s", producerName));
  } else {
    // The first text is shown and the second kept whole. For short data such as "Random number
    // 512" the two are equal and the line is added plainly.
    AddAndSelect(*lbReceivedEvents,
                 rtl::Format("%s (data = %s) from %s", eventName, ShownData(eventData), producerName),
                 rtl::Format("%s (data = %s) from %s", eventName, eventData, producerName));
  }
}

void TForm1::SharedEventError(vcl::TComponent& sender, qv::TQvSharedEventError /*error*/,
                              const std::string& errorDescription) {
  // A subject that fails to activate reports while the form is still being read.
  if (lbErrorLog == nullptr) lbErrorLog = Find<forms::TListBox>("lbErrorLog");
  // A cast to a reference throws std::bad_cast if the sender is not a subject. The subject's
  // public name tells producer errors from listener errors in the log.
  const auto& subject = dynamic_cast<const qv::TQvSharedEventSubject&>(sender);
  AddAndSelect(*lbErrorLog, rtl::Format("%s: %s", subject.PublicName(), errorDescription));
}

void TForm1::UpdateEvents() { RefreshEvents(); }

void TForm1::UpdateProducers() { RefreshProducers(); }

// Refreshes the list, then greets the listener that the notification names. Hello goes to that one
// handle with SendEvent, so other listeners do not get it again.
void TForm1::UpdateListeners(qv::TQvSEHandle subjectHandle, const std::string& subjectName) {
  RefreshListeners();
  // The window's own listener is recognised by its public name and not greeted.
  if (subjectName == QvSharedEventListener1->PublicName()) return;
  // Unpublishing Hello in the window therefore turns the greetings off.
  if (QvSharedEventProducer1->PublishedEvents().IndexOf(kHello) >= 0)
    QvSharedEventProducer1->SendEvent(subjectHandle, kHello, "");
}

// Producers, listeners and events are read from the producer component; of these five lists, only
// the monitored events come from the listener.
void TForm1::RefreshProducers() { lbProducers->SetItems(QvSharedEventProducer1->Producers()); }
void TForm1::RefreshListeners() { lbListeners->SetItems(QvSharedEventProducer1->Listeners()); }
void TForm1::RefreshEvents() { lbEvents->SetItems(QvSharedEventProducer1->Events()); }
void TForm1::RefreshPublishedEvents() { lbPublishedEvents->SetItems(QvSharedEventProducer1->PublishedEvents()); }
void TForm1::RefreshMonitoredEvents() { lbMonitoredEvents->SetItems(QvSharedEventListener1->MonitoredEvents()); }

void TForm1::actPublishEventUpdate() {
  // With "Event 3" selected, the action is enabled until "Event 3" is also in the published list.
  actPublishEvent->SetEnabled(lbEvents->ItemIndex() >= 0 && !HoldsSelectionOf(*lbPublishedEvents, *lbEvents));
}

// Relies on the update handler for a selection, since SelectedItem would otherwise pass an empty
// name. The published list is refreshed here because the UpdateEvents notification rebuilds only
// lbEvents.
void TForm1::actPublishEventExecute() {
  QvSharedEventProducer1->PublishEvent(SelectedItem(*lbEvents));
  RefreshPublishedEvents();
}

void TForm1::actUnpublishEventUpdate() { actUnpublishEvent->SetEnabled(lbPublishedEvents->ItemIndex() >= 0); }

// Works on the selection in the published list, not on the one in lbEvents that publishing uses.
void TForm1::actUnpublishEventExecute() {
  QvSharedEventProducer1->UnpublishEvent(SelectedItem(*lbPublishedEvents));
  RefreshPublishedEvents();
}

void TForm1::actMonitorEventUpdate() {
  // The same rule as for publishing, tested against the monitored list.
  actMonitorEvent->SetEnabled(lbEvents->ItemIndex() >= 0 && !HoldsSelectionOf(*lbMonitoredEvents, *lbEvents));
}

void TForm1::actMonitorEventExecute() {
  QvSharedEventListener1->MonitorEvent(SelectedItem(*lbEvents));
  RefreshMonitoredEvents();
}

void TForm1::actIgnoreEventUpdate() { actIgnoreEvent->SetEnabled(lbMonitoredEvents->ItemIndex() >= 0); }

// Takes its event from the monitored list, the same list whose selection enables the action.
void TForm1::actIgnoreEventExecute() {
  QvSharedEventListener1->IgnoreEvent(SelectedItem(*lbMonitoredEvents));
  RefreshMonitoredEvents();
}

void TForm1::actBroadcastEventUpdate() { actBroadcastEvent->SetEnabled(lbPublishedEvents->ItemIndex() >= 0); }

void TForm1::actBroadcastEventExecute() { BroadcastSelectedEvent(1); }

void TForm1::actBroadcastManyUpdate() { actBroadcastMany->SetEnabled(lbPublishedEvents->ItemIndex() >= 0); }

// Ten separate sends, each with its own data and its own line in the broadcast list.
void TForm1::actBroadcastManyExecute() { BroadcastSelectedEvent(10); }

}  // namespace tester
