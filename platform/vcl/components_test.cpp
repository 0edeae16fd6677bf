#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "qvsharedevents/Components.h"
#include "qvsharedevents/Exceptions.h"

namespace vcl {
namespace {

using V = std::vector<std::string>;

// Writes its name into a log kept outside the owner when destroyed.
class Logged : public TComponent {
public:
  Logged(TComponent* owner, std::string name, V& log) : TComponent(owner), log_(log) { SetName(std::move(name)); }
  ~Logged() override { log_.push_back(Name()); }

private:
  V& log_;
};

TEST(ComponentOwnership, OwnerDestroysWhatItOwnsLastInsertedFirst) {
  V log;
  {
    TComponent owner;
    TComponent::Create<Logged>(owner, "A", log);
    auto& b = TComponent::Create<Logged>(owner, "B", log);
    TComponent::Create<Logged>(b, "B1", log);
    TComponent::Create<Logged>(b, "B2", log);
    TComponent::Create<Logged>(owner, "C", log);
    EXPECT_EQ(owner.ComponentCount(), 3);
    EXPECT_EQ(log, V{});
  }
  EXPECT_EQ(log, (V{"C", "B", "B2", "B1", "A"}));
}

TEST(ComponentOwnership, FreeComponentDestroysOneNowAndKeepsTheOthersInOrder) {
  V log;
  TComponent owner;
  TComponent::Create<Logged>(owner, "A", log);
  auto& b = TComponent::Create<Logged>(owner, "B", log);
  TComponent::Create<Logged>(owner, "C", log);
  owner.FreeComponent(b);
  EXPECT_EQ(log, V{"B"});
  ASSERT_EQ(owner.ComponentCount(), 2);
  EXPECT_EQ(owner.Components(0).Name(), "A");
  EXPECT_EQ(owner.Components(1).Name(), "C");
  EXPECT_THROW(owner.Components(2), std::out_of_range);
  EXPECT_THROW(owner.Components(-1), std::out_of_range);
  EXPECT_EQ(owner.FindComponent("b"), nullptr);

  TComponent other;
  auto& stranger = TComponent::Create<Logged>(other, "S", log);
  EXPECT_THROW(owner.FreeComponent(stranger), rtl::EAssertionFailed);
  EXPECT_THROW(owner.InsertComponent(std::make_unique<TComponent>(&other)), rtl::EAssertionFailed);
  EXPECT_EQ(owner.ComponentCount(), 2);
}

TEST(ComponentOwnership, FindComponentIgnoresCaseAndNeverFindsTheEmptyName) {
  TComponent owner;
  // The nameless component is there so that a search for the empty name has something it could
  // wrongly match.
  TComponent::Create<TComponent>(owner);
  TComponent::Create<TComponent>(owner).SetName("btnOk");
  EXPECT_EQ(owner.FindComponent("BTNOK"), &owner.Components(1));
  EXPECT_EQ(owner.FindComponent(""), nullptr);
}

TEST(ComponentState, DesignModeReachesEveryOwnedComponentNowAndLater) {
  TComponent owner;
  auto& child = TComponent::Create<TComponent>(owner);
  auto& grandchild = TComponent::Create<TComponent>(child);
  owner.SetDesigning(true);
  EXPECT_TRUE(child.IsDesigning());
  EXPECT_TRUE(grandchild.IsDesigning());
  // Created after the switch, it takes design mode from its owner.
  auto& later = TComponent::Create<TComponent>(owner);
  EXPECT_TRUE(later.IsDesigning());
  owner.SetDesigning(false);
  EXPECT_FALSE(child.IsDesigning() || grandchild.IsDesigning() || later.IsDesigning());
  EXPECT_FALSE(owner.IsLoading());
}

}  // namespace
}  // namespace vcl
