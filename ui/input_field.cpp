#include "ui/input_field.h"

#include "ui/utf16.h"

namespace ui {

void InputField::Type(const std::string& input) {
  if (!interactable || !isActiveAndEnabled()) return;
  std::u16string units = toUtf16(text);
  for (char16_t c : toUtf16(input)) {
    if (characterLimit > 0 && static_cast<int>(units.size()) >= characterLimit) break;
    const char16_t accepted = onValidateInput ? onValidateInput(units, static_cast<int>(units.size()), c) : c;
    if (accepted != 0) units.push_back(accepted);
  }
  text = toUtf8(units);
}

void InputField::bind(engine::TypeRegistry::Builder<InputField>& c) {
  c.base<engine::Behaviour>().script();
  c.field("text", &InputField::text);
  c.field("characterLimit", &InputField::characterLimit);
  c.field("interactable", &InputField::interactable);
  c.method("Type", &InputField::Type);
}

}  // namespace ui
