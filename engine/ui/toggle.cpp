/*
 * Keeps a toggle's state, its check mark and its group in step. State changes run through set,
 * which asks the group whether a toggle may go off, stores the state, shows the mark, lets the
 * group switch the others off and then calls the listeners. The group switches those others off by
 * calling set on them in turn, so the two classes call into each other and the order inside set
 * matters. Toggles join the group's list when enabled or when given a group while enabled, and
 * leave it when disabled or destroyed.
 */
#include "engine/ui/toggle.h"

#include <algorithm>

namespace engine {

// ---- Toggle ----

Toggle::Toggle() : onValueChanged_(std::make_unique<BoolEvent>()) {}

Toggle::~Toggle() {
  if (ToggleGroup* g = group_.get()) g->UnregisterToggle(this);
}

void Toggle::set(bool on, bool notify) {
  // Setting the state it already has ends here, so listeners hear real changes and the calls
  // between group and toggles come to an end.
  if (on == isOn_) return;
  ToggleGroup* g = group_.get();
  const bool grouped = notify && g && g->isActiveAndEnabled() && isActiveAndEnabled();
  // Refuses to switch off the last one. With only A on, ActiveToggles holds A alone, no other is
  // found and A stays on; with A and B on, A may go off.
  if (grouped && !on && !g->allowSwitchOff) {
    const auto others = g->ActiveToggles();
    if (std::none_of(others.begin(), others.end(), [this](const Toggle* t) { return t != this; })) return;
  }
  // Stored before the group is told: the others going off ask the group whether some other toggle
  // is on, and this one must already count.
  isOn_ = on;
  showGraphic();
  if (!notify) return;
  // The others go off first: with A on and B pressed, A's listeners hear false before B's hear
  // true.
  if (grouped && on) g->NotifyToggleOn(this, true);
  // Last: a listener may destroy this toggle.
  onValueChanged_->Invoke(isOn_);
}

void Toggle::setIsOn(bool on) { set(on, true); }

void Toggle::SetIsOnWithoutNotify(bool on) { set(on, false); }

void Toggle::setGroup(ToggleGroup* group) {
  if (group_.get() == group) return;
  if (ToggleGroup* old = group_.get()) old->UnregisterToggle(this);
  group_ = group;
  // A toggle that is not active only remembers the group; OnEnable joins it later.
  if (!group || !isActiveAndEnabled()) return;
  group->RegisterToggle(this);
  if (isOn_) group->NotifyToggleOn(this, true);
}

bool Toggle::Press() {
  if (!IsInteractable()) return false;
  setIsOn(!isOn_);
  // True means the click was taken, even when the group kept the state as it was.
  return true;
}

void Toggle::setGraphic(Graphic* graphic) {
  graphic_ = graphic;
  showGraphic();
}

void Toggle::showGraphic() {
  if (Graphic* g = graphic_.get()) g->setEnabled(isOn_);
}

void Toggle::OnEnable() {
  Selectable::OnEnable();
  showGraphic();
  ToggleGroup* g = group_.get();
  if (!g) return;
  // Joins before notifying. A toggle enabled while on turns off those already in the list, so of
  // two that start on, the one enabled later stays on.
  g->RegisterToggle(this);
  if (isOn_) g->NotifyToggleOn(this, true);
}

void Toggle::OnDisable() {
  Selectable::OnDisable();
  // isOn_ is kept, so the toggle claims its place again when enabled. Nothing here turns another
  // on in its stead.
  if (ToggleGroup* g = group_.get()) g->UnregisterToggle(this);
}

void Toggle::bind(TypeRegistry::Builder<Toggle>& c) {
  c.base<Selectable>().script();
  // The group and the check mark first, so a loaded toggle that is on shows it.
  c.property("group", &Toggle::group, &Toggle::setGroup, Serialized | Script);
  c.property("graphic", &Toggle::graphic, &Toggle::setGraphic, Serialized | Script);
  c.property("isOn", &Toggle::isOn, &Toggle::setIsOn, Serialized | Script);
  c.property("onValueChanged", &Toggle::onValueChangedEvent);
  c.method("SetIsOnWithoutNotify", &Toggle::SetIsOnWithoutNotify);
}

// ---- ToggleGroup ----

std::vector<Toggle*> ToggleGroup::toggles() const {
  std::vector<Toggle*> out;
  for (const Ref<Toggle>& r : toggles_)
    if (Toggle* t = r.get()) out.push_back(t);
  return out;
}

void ToggleGroup::RegisterToggle(Toggle* toggle) {
  // setGroup and OnEnable can both register the same toggle; the search keeps one entry and its
  // place in the join order.
  if (toggle && std::find(toggles_.begin(), toggles_.end(), toggle) == toggles_.end()) toggles_.emplace_back(toggle);
}

void ToggleGroup::UnregisterToggle(Toggle* toggle) {
  // Also sweeps out handles whose toggles are gone.
  std::erase_if(toggles_, [toggle](const Ref<Toggle>& r) { return !r || r == toggle; });
}

void ToggleGroup::NotifyToggleOn(Toggle* toggle, bool sendCallback) {
  // Copied as handles: a listener may join, leave or destroy toggles.
  const std::vector<Ref<Toggle>> now = toggles_;
  for (const Ref<Toggle>& r : now) {
    Toggle* t = r.get();
    // Read again for each handle, since an earlier listener may have destroyed this toggle or
    // turned it off.
    if (!t || t == toggle || !t->isOn()) continue;
    if (sendCallback) t->set(false, true);
    else t->SetIsOnWithoutNotify(false);
  }
}

bool ToggleGroup::AnyTogglesOn() const { return GetFirstActiveToggle() != nullptr; }

std::vector<Toggle*> ToggleGroup::ActiveToggles() const {
  std::vector<Toggle*> out = toggles();
  std::erase_if(out, [](const Toggle* t) { return !t->isOn(); });
  return out;
}

Toggle* ToggleGroup::GetFirstActiveToggle() const {
  for (const Ref<Toggle>& r : toggles_)
    if (Toggle* t = r.get(); t && t->isOn()) return t;
  return nullptr;
}

void ToggleGroup::SetAllTogglesOff(bool sendCallback) {
  const bool allowed = allowSwitchOff;
  // Without this, set would refuse to switch off the last toggle when callbacks are sent.
  allowSwitchOff = true;
  // A listener may destroy the group, so the old value is written back only while this handle
  // still holds.
  const Ref<ToggleGroup> self(this);
  const std::vector<Ref<Toggle>> now = toggles_;
  for (const Ref<Toggle>& r : now) {
    Toggle* t = r.get();
    if (!t) continue;
    if (sendCallback) t->set(false, true);
    else t->SetIsOnWithoutNotify(false);
  }
  if (self) allowSwitchOff = allowed;
}

void ToggleGroup::EnsureValidState() {
  const std::vector<Toggle*> on = ActiveToggles();
  if (on.empty()) {
    const std::vector<Toggle*> all = toggles();
    // Goes through the notifying path, so the first toggle's listeners hear that it was turned on.
    if (!allowSwitchOff && !all.empty()) all.front()->setIsOn(true);
    return;
  }
  // Content may start with several on: the first keeps its state.
  if (on.size() > 1) NotifyToggleOn(on.front(), true);
}

void ToggleGroup::bind(TypeRegistry::Builder<ToggleGroup>& c) {
  c.base<Behaviour>().script();
  c.field("allowSwitchOff", &ToggleGroup::allowSwitchOff);
  // The casts choose one overload each; both are bound under the same name.
  c.method("NotifyToggleOn", static_cast<void (ToggleGroup::*)(Toggle*)>(&ToggleGroup::NotifyToggleOn));
  c.method("NotifyToggleOn", static_cast<void (ToggleGroup::*)(Toggle*, bool)>(&ToggleGroup::NotifyToggleOn));
  c.method("AnyTogglesOn", &ToggleGroup::AnyTogglesOn);
  c.method("ActiveToggles", &ToggleGroup::ActiveToggles);
  c.method("GetFirstActiveToggle", &ToggleGroup::GetFirstActiveToggle);
  c.method("SetAllTogglesOff", static_cast<void (ToggleGroup::*)()>(&ToggleGroup::SetAllTogglesOff));
  c.method("SetAllTogglesOff", static_cast<void (ToggleGroup::*)(bool)>(&ToggleGroup::SetAllTogglesOff));
  c.method("EnsureValidState", &ToggleGroup::EnsureValidState);
}

void registerToggleTypes() {
  TypeRegistry& r = registry();
  r.add<BoolEvent>("BoolEvent");
  r.add<TextEvent>("TextEvent");
  r.add<ToggleGroup>("ToggleGroup");
  r.add<Toggle>("Toggle");
}

}  // namespace engine
