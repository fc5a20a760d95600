// A text entry field. A click focuses it (it becomes the event system's selection); while focused it
// takes the frame's typed text (engine::Input::inputString), Backspace deletes the last character,
// Return submits and Escape ends the editing. Typed text arrives one 16-bit text unit at a time; each
// unit goes through the field's validation, which may return it, another unit, or 0 to drop it. The
// text is kept in the host's UTF-8 form; new text goes at its end.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/core/game_object.h"
#include "engine/core/type_registry.h"
#include "engine/ui/ui.h"
#include "engine/ui/value_event.h"
#include "ui/event_system.h"

namespace ui {

class InputField : public engine::Selectable, public PointerHandler {
 public:
  // (text so far, position, unit typed) -> unit to insert, or 0 to drop it.
  using Validation = std::function<char16_t(const std::u16string& text, int charIndex, char16_t addedChar)>;

  InputField();
  ~InputField() override;

  std::string text;
  // Most 16-bit units the text may hold; 0 means no limit.
  int characterLimit = 0;
  Validation onValidateInput;

  // The text changed by typing or deleting (not by setting `text`).
  engine::TextEvent& onValueChanged() { return *onValueChanged_; }
  // The editing ended: Return, Escape, a click elsewhere, DeactivateInputField.
  engine::TextEvent& onEndEdit() { return *onEndEdit_; }
  // Return was pressed; onEndEdit follows.
  engine::TextEvent& onSubmit() { return *onSubmit_; }

  // Takes the keyboard: focused while interactable, until the editing ends.
  bool isFocused() const { return focused_ && IsInteractable(); }
  // Focuses the field, as a click does (it becomes the selection).
  void ActivateInputField();
  // Ends the editing (onEndEdit) when focused, and gives up the selection.
  void DeactivateInputField();

  // Types `input` at the end of the text, unit by unit, dropping control characters; nothing while
  // not interactable and enabled. A change tells onValueChanged.
  void Type(const std::string& input);
  // A click: focuses the field.
  bool Press() override;

  unsigned pointerEvents() const override { return Click | Select | Deselect | UpdateSelected; }
  void OnPointerClick(PointerEventData&) override { Press(); }
  void OnSelect(BaseEventData&) override;
  void OnDeselect(BaseEventData&) override;
  // While focused: the frame's text and keys.
  void OnUpdateSelected(BaseEventData&) override;

  void OnEnable() override;
  void OnDisable() override;
  static void bind(engine::TypeRegistry::Builder<InputField>& c);

 private:
  void deleteLast();
  // Ends the editing; `submitted` tells onSubmit first.
  void endEdit(bool submitted);

  bool focused_ = false;
  std::unique_ptr<engine::TextEvent> onValueChanged_, onEndEdit_, onSubmit_;
};

}  // namespace ui
