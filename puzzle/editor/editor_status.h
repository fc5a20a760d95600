// The editor's status line: what the last save, load or test start did, and the error when one
// failed (a level file that does not load, a file that cannot be written). Everything it shows also
// goes to the log.
#pragma once

#include <string>

#include "engine/core/game_object.h"
#include "engine/core/type_registry.h"
#include "engine/ui/ui.h"

namespace lc {

class EditorStatus : public engine::Behaviour {
 public:
  EditorStatus() : engine::Behaviour(NoFrameHooks) {}
  engine::Ref<engine::Text> _text;
  engine::Color _okColor{0.15f, 0.45f, 0.15f, 1.0f};
  engine::Color _errorColor{0.75f, 0.1f, 0.1f, 1.0f};

  // Shows `message` on the status line of the scene (when it has one) and logs it.
  static void report(const std::string& message, bool error);
  // The text shown now ("" without a status line).
  static std::string shown();

  void Awake() override;
  void OnDestroy() override;
  static void bind(engine::TypeRegistry::Builder<EditorStatus>& c);
};

}  // namespace lc
