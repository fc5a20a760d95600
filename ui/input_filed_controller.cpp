/*
 * Screens typed units against regular expressions compiled with ICU. The constructor installs
 * refuses as the field's validation, so Type consults it for each unit that passes its own checks.
 * The public pattern texts are the source: refuses compares them with its compiled copies and
 * rebuilds these when they differ, so changing the list needs no further call.
 */
#include "ui/input_filed_controller.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "engine/core/log.h"

namespace ui {

// A text that does not compile keeps its entry with a null pattern, so the cache still matches the
// list index by index and the warning is not repeated for every typed unit.
struct InputFiledController::Compiled {
  std::string text;
  std::unique_ptr<icu::RegexPattern> pattern;
};

namespace {

std::unique_ptr<icu::RegexPattern> compile(const std::string& text, std::string& error) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError where{};
  std::unique_ptr<icu::RegexPattern> p(
      icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(text), 0, where, status));
  if (U_FAILURE(status)) {
    error = std::string(u_errorName(status)) + " at offset " + std::to_string(where.offset);
    return nullptr;
  }
  return p;
}

}  // namespace

InputFiledController::InputFiledController() {
  patterns = {"\\p{Cs}", "[\\u2702-\\u27B0]"};
  onValidateInput = [this](const std::u16string&, int, char16_t added) -> char16_t { return refuses(added) ? 0 : added; };
}

InputFiledController::~InputFiledController() = default;

bool InputFiledController::AddPatterns(const std::string& s) {
  std::string error;
  // Compiled only as a test; the result is dropped, and refuses compiles the text again when it
  // next runs.
  if (!compile(s, error)) {
    engine::log::warn("InputFiledController: pattern \"{}\" does not compile: {}", s, error);
    return false;
  }
  patterns.push_back(s);
  return true;
}

void InputFiledController::ClearPatterns(const std::string&) { patterns.clear(); }

bool InputFiledController::refuses(char16_t unit) const {
  auto& cache = compiled_;
  bool same = cache.size() == patterns.size();
  // Equal sizes are established first, which keeps cache[i] in range; order counts too, so
  // swapping two patterns causes a rebuild.
  for (std::size_t i = 0; same && i < patterns.size(); ++i) same = cache[i]->text == patterns[i];
  if (!same) {
    cache.clear();
    for (const std::string& text : patterns) {
      auto c = std::make_unique<Compiled>();
      c->text = text;
      std::string error;
      c->pattern = compile(text, error);
      if (!c->pattern) engine::log::warn("InputFiledController: pattern \"{}\" does not compile: {}", text, error);
      cache.push_back(std::move(c));
    }
  }
  // Each half of a surrogate pair is tested alone, so a pattern that needs two units cannot match.
  const icu::UnicodeString one(static_cast<UChar>(unit));
  for (const auto& c : cache) {
    if (!c->pattern) continue;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(c->pattern->matcher(one, status));
    // find looks for a match anywhere rather than of the whole text; an ICU error counts as no
    // match.
    if (U_SUCCESS(status) && m->find(status) && U_SUCCESS(status)) return true;
  }
  return false;
}

void InputFiledController::bind(engine::TypeRegistry::Builder<InputFiledController>& c) {
  c.base<InputField>().script();
  c.field("patterns", &InputFiledController::patterns);
  c.method("AddPatterns", &InputFiledController::AddPatterns);
  c.method("ClearPatterns", &InputFiledController::ClearPatterns);
}

}  // namespace ui
