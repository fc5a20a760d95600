// A text entry field. Typed text arrives one 16-bit text unit at a time; each unit goes through the
// field's validation, which may return it, another unit, or 0 to drop it. The text is kept in the
// host's UTF-8 form.
#pragma once

#include <functional>
#include <string>

#include "engine/core/game_object.h"
#include "engine/core/type_registry.h"

namespace ui {

class InputField : public engine::Behaviour {
 public:
  // (text so far, position, unit typed) -> unit to insert, or 0 to drop it.
  using Validation = std::function<char16_t(const std::u16string& text, int charIndex, char16_t addedChar)>;

  InputField() : engine::Behaviour(NoFrameHooks) {}

  std::string text;
  // Most 16-bit units the text may hold; 0 means no limit.
  int characterLimit = 0;
  bool interactable = true;
  Validation onValidateInput;

  // Types `input` at the end of the text, unit by unit; nothing while not interactable and enabled.
  void Type(const std::string& input);

  static void bind(engine::TypeRegistry::Builder<InputField>& c);
};

}  // namespace ui
