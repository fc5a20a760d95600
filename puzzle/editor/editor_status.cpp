/*
 * Keeps a reference to the scene's current status line so that the static report() and shown() can
 * reach it from anywhere. Awake() sets the reference and OnDestroy() clears it.
 */
#include "puzzle/editor/editor_status.h"

#include "engine/core/log.h"

namespace lc {

namespace {
engine::Ref<EditorStatus>& instance() {
  static engine::Ref<EditorStatus> status;
  return status;
}
}  // namespace

void EditorStatus::Awake() { instance() = engine::Ref<EditorStatus>(this); }

void EditorStatus::OnDestroy() {
  // If a newer status line has already taken over, the old one's destruction must not clear it.
  if (instance().get() == this) instance() = nullptr;
}

void EditorStatus::report(const std::string& message, bool error) {
  // Logging comes first, so the message is kept even when the scene has no status line to show it.
  if (error) engine::log::error("{}", message);
  else engine::log::info("{}", message);
  EditorStatus* s = instance().get();
  if (!s) return;
  engine::Text* t = s->_text.get();
  // An unset _text falls back to the Text on the same object, as in shown().
  if (!t) t = s->gameObject()->GetComponent<engine::Text>();
  if (!t) return;
  t->text = message;
  t->color = error ? s->_errorColor : s->_okColor;
}

std::string EditorStatus::shown() {
  EditorStatus* s = instance().get();
  engine::Text* t = s ? (s->_text ? s->_text.get() : s->gameObject()->GetComponent<engine::Text>()) : nullptr;
  return t ? t->text : std::string();
}

void EditorStatus::bind(engine::TypeRegistry::Builder<EditorStatus>& c) {
  c.base<engine::Behaviour>().script();
  c.field("_text", &EditorStatus::_text);
  c.field("_okColor", &EditorStatus::_okColor);
  c.field("_errorColor", &EditorStatus::_errorColor);
  c.staticMethod("report", &EditorStatus::report);
}

}  // namespace lc
