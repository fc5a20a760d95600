// The process-wide registry of effect objects still playing. A skipped plot that must wait for its
// effects registers a function here; the removal of the last effect calls it.
#pragma once

#include <optional>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/type_registry.h"
#include "engine/core/value.h"

namespace story {

class EffTimeLineManager : public engine::Object {
 public:
  // Absent while no effect has been added since the last emptying.
  static inline std::optional<std::vector<engine::Ref<engine::GameObject>>> efflist;
  static inline engine::CallablePtr _fun;
  static inline bool IsSkip = false;

  static void AddEffTL(engine::GameObject* go);
  // Removes `go`; when that empties the list, a waiting skip's function runs (only after SkipTL),
  // and the function and the skip flag are dropped either way.
  static void RemoveEffTL(engine::GameObject* go);
  static void toBuildingFinishBack(engine::CallablePtr fun) { _fun = std::move(fun); }
  static void SkipTL() { IsSkip = true; }
  static void ResetAll();
  static bool HaveEfftl() { return efflist && !efflist->empty(); }
  // Runs the function whatever the skip flag, then forgets everything.
  static void ResetList();

  static void bind(engine::TypeRegistry::Builder<EffTimeLineManager>& c);
};

}  // namespace story
