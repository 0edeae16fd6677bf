/*
 * Holds actions, which carry a hint, an enabled state and handlers shared by several speed
 * buttons. A change of hint or enabled state is pushed at once to the linked clients, while a
 * click comes back through Execute. An action is also known to the application object from
 * constructor to destructor, and to at most one action list. These links are raw pointers, so each
 * destructor here clears the far side.
 */
#include "qvsharedevents/ActnList.h"

#include <algorithm>

#include "qvsharedevents/Application.h"
#include "qvsharedevents/Buttons.h"

namespace forms {

TActionList::TActionList(vcl::TComponent* owner) : vcl::TComponent(owner) {}

TActionList::~TActionList() {
  // Writes list_ directly: SetActionList would erase from actions_ while this loop walks it.
  for (TAction* action : actions_) action->list_ = nullptr;
}

TAction::TAction(vcl::TComponent* owner) : vcl::TComponent(owner) { Application().AddAction(*this); }

TAction::~TAction() {
  Application().RemoveAction(*this);
  SetActionList(nullptr);
  // ActionDestroyed does not call Unlink, so clients_ keeps its shape during the loop.
  for (TSpeedButton* client : clients_) client->ActionDestroyed();
}

const vcl::TPropertyTable& TAction::Properties() const {
  using C = TAction;
  static const vcl::TPropertyTable table(
      vcl::TComponent::Properties(),
      {
          vcl::StringProperty<C>(
              "Caption", [](const C& c) { return c.Caption(); }, [](C& c, const std::string& v) { c.SetCaption(v); }),
          vcl::BoolProperty<C>(
              "Enabled", [](const C& c) { return c.Enabled(); }, [](C& c, bool v) { c.SetEnabled(v); }, true),
          vcl::StringProperty<C>(
              "Hint", [](const C& c) { return c.Hint(); }, [](C& c, const std::string& v) { c.SetHint(v); }),
          vcl::EventProperty<C, void(vcl::TComponent&)>(
              "OnExecute", "TNotifyEvent", [](const C& c) { return static_cast<bool>(c.OnExecute()); },
              [](C& c, vcl::TNotifyEvent handler) { c.SetOnExecute(std::move(handler)); }),
          vcl::EventProperty<C, void(vcl::TComponent&)>(
              "OnUpdate", "TNotifyEvent", [](const C& c) { return static_cast<bool>(c.OnUpdate()); },
              [](C& c, vcl::TNotifyEvent handler) { c.SetOnUpdate(std::move(handler)); }),
      });
  return table;
}

void TAction::SetHint(const std::string& value) {
  // Buttons compare against the old hint, yet read the new one from the action, so hint_ must
  // change before the loop.
  std::string oldHint = std::exchange(hint_, value);
  for (TSpeedButton* client : clients_) client->FollowActionHint(oldHint);
}

void TAction::SetEnabled(bool value) {
  enabled_ = value;
  for (TSpeedButton* client : clients_) client->SetEnabled(value);
}

bool TAction::Execute() {
  // OnUpdate may switch the action on or off, so enabled_ is tested after it has run.
  Update();
  if (!enabled_ || !onExecute_) return false;
  onExecute_(*this);
  return true;
}

bool TAction::Update() {
  if (!onUpdate_) return false;
  onUpdate_(*this);
  return true;
}

void TAction::SetActionList(TActionList* list) {
  if (list == list_) return;
  if (list_ != nullptr) {
    auto& actions = list_->actions_;
    actions.erase(std::remove(actions.begin(), actions.end(), this), actions.end());
  }
  list_ = list;
  if (list_ != nullptr) list_->actions_.push_back(this);
}

vcl::TComponent* TAction::ParentComponent() const { return list_; }

// Null or a parent that is no action list takes the action out of its current list.
void TAction::SetParentComponent(vcl::TComponent* parent) { SetActionList(dynamic_cast<TActionList*>(parent)); }

void TAction::Link(TSpeedButton& client) { clients_.push_back(&client); }

void TAction::Unlink(TSpeedButton& client) {
  clients_.erase(std::remove(clients_.begin(), clients_.end(), &client), clients_.end());
}

}  // namespace forms
