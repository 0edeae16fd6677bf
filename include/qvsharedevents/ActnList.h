// Actions: a command with its hint and enabled state, executed by the controls linked to
// it, which follow its state; and the list stored around them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qvsharedevents/Components.h"

namespace forms {

class TAction;
class TSpeedButton;

// Groups actions in the stored form. It does not own them (their owner does); destroyed,
// it leaves them on their own.
class TActionList : public vcl::TComponent {
public:
  // An empty list.
  explicit TActionList(vcl::TComponent* owner);
  ~TActionList() override;

  // The name its stored form uses.
  std::string ClassName() const override { return "TActionList"; }

  // The actions that joined the list, in the order they joined.
  int32_t ActionCount() const { return static_cast<int32_t>(actions_.size()); }
  TAction& Actions(int32_t index) const { return *actions_.at(static_cast<size_t>(index)); }

private:
  friend class TAction;
  std::vector<TAction*> actions_;
};

// OnUpdate runs whenever the application goes idle (it typically sets Enabled); Execute
// updates first and runs OnExecute only while enabled.
class TAction : public vcl::TComponent {
public:
  // Registers the action with the application until it is destroyed.
  explicit TAction(vcl::TComponent* owner);
  ~TAction() override;

  // The name its stored form uses.
  std::string ClassName() const override { return "TAction"; }
  const vcl::TPropertyTable& Properties() const override;

  // Stored with the action; no linked control shows it.
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& value) { caption_ = value; }
  // A linked control whose hint is the action's (or empty when linked) follows it.
  const std::string& Hint() const { return hint_; }
  void SetHint(const std::string& value);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);

  // The handlers Execute and Update run; without one they return false.
  const vcl::TNotifyEvent& OnExecute() const { return onExecute_; }
  void SetOnExecute(vcl::TNotifyEvent handler) { onExecute_ = std::move(handler); }
  const vcl::TNotifyEvent& OnUpdate() const { return onUpdate_; }
  void SetOnUpdate(vcl::TNotifyEvent handler) { onUpdate_ = std::move(handler); }

  // True when OnExecute ran. Exceptions go to the caller.
  bool Execute();
  // True when OnUpdate ran.
  bool Update();

  // The list the action belongs to, or none; setting it leaves the previous one.
  TActionList* ActionList() const { return list_; }
  void SetActionList(TActionList* list);
  vcl::TComponent* ParentComponent() const override;
  // Inside a TActionList the action joins it; anything else leaves it on its own.
  void SetParentComponent(vcl::TComponent* parent) override;

private:
  friend class TActionList;
  friend class TSpeedButton;
  void Link(TSpeedButton& client);
  void Unlink(TSpeedButton& client);

  std::string caption_;
  std::string hint_;
  bool enabled_ = true;
  vcl::TNotifyEvent onExecute_;
  vcl::TNotifyEvent onUpdate_;
  TActionList* list_ = nullptr;
  std::vector<TSpeedButton*> clients_;
};

}  // namespace forms
