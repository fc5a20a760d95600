/*
 * Edits a line of text at its end and tracks whether the field holds the keyboard.
 * OnUpdateSelected feeds the frame's text and keys to Type, deleteLast and endEdit, which change
 * the text or close the edit and then call the events. focused_ is tied to the event system's
 * selection: OnSelect sets it, and OnDeselect ends the edit if it is still set. Listeners may
 * destroy the field or end the edit, so the code checks again after calling them.
 */
#include "ui/input_field.h"

#include "engine/core/input.h"
#include "ui/utf16.h"

namespace ui {

InputField::InputField()
    : onValueChanged_(std::make_unique<engine::TextEvent>()),
      onEndEdit_(std::make_unique<engine::TextEvent>()),
      onSubmit_(std::make_unique<engine::TextEvent>()) {}

InputField::~InputField() = default;

void InputField::Type(const std::string& input) {
  if (!IsInteractable()) return;
  std::u16string units = toUtf16(text);
  const std::size_t before = units.size();
  for (char16_t c : toUtf16(input)) {
    // One line: Return and Backspace arrive as keys, not as text.
    if (c < 0x20 || c == 0x7F) continue;
    // Checked before each unit against what has been accepted so far: with a limit of 5 and 4
    // units held, one more goes in. Units dropped by validation use up none of the limit.
    if (characterLimit > 0 && static_cast<int>(units.size()) >= characterLimit) break;
    // Validation sees the units accepted earlier in this same call, and the position it gets is
    // the end of the text.
    const char16_t accepted = onValidateInput ? onValidateInput(units, static_cast<int>(units.size()), c) : c;
    if (accepted != 0) units.push_back(accepted);
  }
  // Units are only appended here, so an equal size means nothing was accepted and no event is due.
  if (units.size() == before) return;
  text = toUtf8(units);
  onValueChanged_->Invoke(text);
}

void InputField::deleteLast() {
  std::u16string units = toUtf16(text);
  if (units.empty()) return;
  // A character outside the basic plane is two units; it goes whole.
  const bool pair = units.size() >= 2 && units.back() >= 0xDC00 && units.back() <= 0xDFFF &&
                    units[units.size() - 2] >= 0xD800 && units[units.size() - 2] <= 0xDBFF;
  units.resize(units.size() - (pair ? 2 : 1));
  text = toUtf8(units);
  onValueChanged_->Invoke(text);
}

bool InputField::Press() {
  if (!IsInteractable()) return false;
  ActivateInputField();
  return true;
}

void InputField::ActivateInputField() {
  if (!IsInteractable()) return;
  // A field that is already the selection takes focus directly; otherwise focus is left to
  // OnSelect.
  if (EventSystem::currentSelectedGameObject() == gameObject()) focused_ = true;
  else EventSystem::SetSelectedGameObject(gameObject());
}

void InputField::DeactivateInputField() {
  if (focused_) endEdit(false);
  else if (EventSystem::currentSelectedGameObject() == gameObject()) EventSystem::SetSelectedGameObject(nullptr);
}

void InputField::endEdit(bool submitted) {
  // Cleared before the selection is given up, so an OnDeselect caused by that finds focused_ false
  // and does not end the edit a second time.
  focused_ = false;
  if (EventSystem::currentSelectedGameObject() == gameObject()) EventSystem::SetSelectedGameObject(nullptr);
  // A listener may destroy the field: the text is copied and the field looked up again.
  const std::string now = text;
  const engine::Ref<InputField> self(this);
  if (submitted) {
    onSubmit_->Invoke(now);
    if (!self) return;
  }
  onEndEdit_->Invoke(now);
}

void InputField::OnSelect(BaseEventData&) {
  if (IsInteractable()) focused_ = true;
}

void InputField::OnDeselect(BaseEventData&) {
  if (focused_) endEdit(false);
}

void InputField::OnUpdateSelected(BaseEventData&) {
  if (!isFocused()) return;
  // Typing and deleting both call onValueChanged, whose listeners may destroy or unfocus the
  // field, so both conditions are tested before each next step. Text comes before Backspace: when
  // both arrive in one frame, Backspace removes the character just typed.
  const engine::Ref<InputField> self(this);
  if (const std::string& typed = engine::Input::inputString(); !typed.empty()) Type(typed);
  if (!self || !isFocused()) return;
  if (engine::Input::GetKeyDown(engine::KeyCode::Backspace)) deleteLast();
  if (!self || !isFocused()) return;
  // Return wins when both keys go down in one frame. Escape keeps the text as typed and skips
  // onSubmit.
  if (engine::Input::GetKeyDown(engine::KeyCode::Return)) endEdit(true);
  else if (engine::Input::GetKeyDown(engine::KeyCode::Escape)) endEdit(false);
}

void InputField::OnEnable() {
  Selectable::OnEnable();
  handlerEnabled();
}

void InputField::OnDisable() {
  Selectable::OnDisable();
  handlerDisabled();
  // Leaves quietly: no end-of-edit call from a field that is going away or hidden.
  focused_ = false;
}

void InputField::bind(engine::TypeRegistry::Builder<InputField>& c) {
  c.base<engine::Selectable>().script();
  c.field("text", &InputField::text);
  c.field("characterLimit", &InputField::characterLimit);
  c.property("onValueChanged", [](const InputField* f) { return f->onValueChanged_.get(); });
  c.property("onEndEdit", [](const InputField* f) { return f->onEndEdit_.get(); });
  c.property("onSubmit", [](const InputField* f) { return f->onSubmit_.get(); });
  c.property("isFocused", &InputField::isFocused);
  c.method("ActivateInputField", &InputField::ActivateInputField);
  c.method("DeactivateInputField", &InputField::DeactivateInputField);
  c.method("Type", &InputField::Type);
}

}  // namespace ui
