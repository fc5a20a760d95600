// Toggles (a check box or a tab: on or off, with listeners) and toggle groups (at most one toggle of
// the group on: radio buttons, tabs).
#pragma once

#include <memory>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/object.h"
#include "engine/core/type_registry.h"
#include "engine/ui/ui.h"
#include "engine/ui/value_event.h"

namespace engine {

class ToggleGroup;

// On or off. A click flips it; a change tells its group and then its onValueChanged listeners. Its
// `graphic` (the check mark) is enabled while it is on.
class Toggle : public Selectable {
 public:
  Toggle();
  ~Toggle() override;

  bool isOn() const { return isOn_; }
  // Changes the state and tells the group and the listeners. Turning off the last toggle that is on
  // in a group that does not allow that changes nothing.
  void setIsOn(bool on);
  // Changes the state without telling anyone (the group's other toggles stay as they are).
  void SetIsOnWithoutNotify(bool on);

  ToggleGroup* group() const { return group_.get(); }
  // Leaves the old group and joins `group` (null: none); joining on turns the group's others off.
  void setGroup(ToggleGroup* group);

  // The check mark: enabled while the toggle is on (set at once when it is given).
  Graphic* graphic() const { return graphic_.get(); }
  void setGraphic(Graphic* graphic);
  BoolEvent& onValueChanged() { return *onValueChanged_; }
  BoolEvent* onValueChangedEvent() const { return onValueChanged_.get(); }

  // A click: flips the state while interactable.
  bool Press() override;

  void OnEnable() override;
  void OnDisable() override;
  static void bind(TypeRegistry::Builder<Toggle>& c);

 private:
  friend class ToggleGroup;
  // Sets the state; `notify` tells the group and the listeners.
  void set(bool on, bool notify);
  void showGraphic();

  bool isOn_ = false;
  Ref<Graphic> graphic_;
  Ref<ToggleGroup> group_;
  std::unique_ptr<BoolEvent> onValueChanged_;
};

// The toggles that name this group (while they are active and enabled) switch each other off: turning
// one on turns the others off. Unless allowSwitchOff, one of them stays on: the group turns its first
// toggle on when it starts with none on, and the last toggle on cannot be switched off.
class ToggleGroup : public Behaviour {
 public:
  ToggleGroup() : Behaviour(NoFrameHooks) {}
  bool allowSwitchOff = false;

  // Turns every toggle of the group but `toggle` off (telling their listeners when sendCallback).
  void NotifyToggleOn(Toggle* toggle) { NotifyToggleOn(toggle, true); }
  void NotifyToggleOn(Toggle* toggle, bool sendCallback);
  bool AnyTogglesOn() const;
  // The toggles that are on, in the order they joined.
  std::vector<Toggle*> ActiveToggles() const;
  Toggle* GetFirstActiveToggle() const;
  // Turns every toggle off, even without allowSwitchOff (telling their listeners when sendCallback).
  void SetAllTogglesOff() { SetAllTogglesOff(true); }
  void SetAllTogglesOff(bool sendCallback);
  // Without allowSwitchOff and with no toggle on, turns the first one on.
  void EnsureValidState();
  // The toggles of the group now, in the order they joined.
  std::vector<Toggle*> toggles() const;

  void RegisterToggle(Toggle* toggle);
  void UnregisterToggle(Toggle* toggle);

  void Start() override { EnsureValidState(); }
  static void bind(TypeRegistry::Builder<ToggleGroup>& c);

 private:
  std::vector<Ref<Toggle>> toggles_;
};

// Registers Toggle, ToggleGroup and the value events (called by registerUiTypes).
void registerToggleTypes();

}  // namespace engine
