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

#include "engine/game_object.h"
#include "engine/type_registry.h"
#include "engine/value.h"
#include "frame/base.h"

namespace frame {

// The click listeners of a scene object. It stands in for the UI button until the engine has one:
// whatever raises a click calls Click().
class ClickActions : public engine::Component {
 public:
  using Action = std::function<void()>;
  // Returns the token that removes the listener; an empty action adds nothing (token 0).
  std::uint64_t AddListener(Action action);
  void RemoveListener(std::uint64_t token);
  void RemoveAllListeners();
  // Calls the listeners in the order they were added. Listeners added meanwhile wait for the next
  // click; one removed meanwhile is not called. A listener that throws is logged.
  void Click();
  std::size_t listenerCount() const { return listeners_.size(); }
  static void bind(engine::TypeRegistry::Builder<ClickActions>& c);

 private:
  std::vector<std::pair<std::uint64_t, std::shared_ptr<Action>>> listeners_;
  std::uint64_t next_ = 1;
};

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
  // func(go); go gets a ClickActions when it has none. A missing go or func is ignored.
  void AddClick(engine::GameObject* go, engine::CallablePtr func);
  // Releases the function filed under go's name: its clicks call nothing any more.
  void RemoveClick(engine::GameObject* go);
  void ClearClick();
  std::size_t buttonCount() const { return buttons_.size(); }

  static void bind(engine::TypeRegistry::Builder<LuaBehaviour>& c);

 private:
  struct Filed {
    engine::CallablePtr func;
    engine::Ref<ClickActions> button;
    std::uint64_t token = 0;
  };
  void release(Filed& filed);
  std::string tableName() const;

  std::map<std::string, Filed> buttons_;
};

}  // namespace frame
