// An input field that refuses emoji: every typed unit is tested, as a one-unit text, against a list
// of regular expressions, and refused when any matches. It starts with the patterns for halves of
// surrogate pairs (emoji outside the basic plane) and for the dingbat range.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/type_registry.h"
#include "ui/input_field.h"

namespace ui {

class InputFiledController : public InputField {
 public:
  InputFiledController();
  ~InputFiledController() override;

  // The patterns' texts, in the order they are tested.
  std::vector<std::string> patterns;

  // Appends a pattern; a pattern that does not compile is logged and not added (false).
  bool AddPatterns(const std::string& s);
  // Empties the list, so every unit is accepted (the argument is not used).
  void ClearPatterns(const std::string& s = {});

  // True when the unit matches a pattern.
  bool refuses(char16_t unit) const;

  static void bind(engine::TypeRegistry::Builder<InputFiledController>& c);

 private:
  struct Compiled;
  // Compiled once per pattern text; the list itself may be replaced from content or scripts.
  mutable std::vector<std::unique_ptr<Compiled>> compiled_;
};

}  // namespace ui
