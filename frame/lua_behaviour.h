// The script side of a UI panel: a component whose script table is the global table named like its
// scene object, and the click listeners it files per button object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/type_registry.h"
#include "engine/core/value.h"
#include "engine/ui/ui.h"
#include "frame/base.h"

namespace frame {

// The former name of the click component, still listed by the frame's type registration; the engine
// registers Button first, so that entry adds nothing.
using ClickActions = engine::Button;

class LuaBehaviour : public View {
 public:
  // Free for scripts.
  std::string data;

  // Call the script functions of the table named like the object, through Util.CallMethod:
  // "Awake" with the object, "Start", and on destruction (after releasing every click function)
  // "OnDestroy".
  void Awake() override;
  void Start() override;
  void OnDestroy() override;
  // Both call the script's "OnClick": without values, or with `go`.
  void OnClick();
  void OnClickEvent(engine::GameObject* go);

  // Files `func` under go's name (releasing one filed there before) and makes a click on go call
  // func(go); go gets a Button when it has none. A missing go or func is ignored.
  void AddClick(engine::GameObject* go, engine::CallablePtr func);
  // Releases the function filed under go's name: its clicks call nothing any more.
  void RemoveClick(engine::GameObject* go);
  void ClearClick();
  std::size_t buttonCount() const { return buttons_.size(); }

  static void bind(engine::TypeRegistry::Builder<LuaBehaviour>& c);

 private:
  struct Filed {
    engine::CallablePtr func;
    engine::Ref<engine::Button> button;
    std::uint64_t token = 0;
  };
  void release(Filed& filed);
  std::string tableName() const;

  std::map<std::string, Filed> buttons_;
};

}  // namespace frame
