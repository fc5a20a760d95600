// The panels beside the grid that write level settings: the other settings (moves, level type,
// grade, side), the level targets per view, and the drop-out weights. Only whole numbers the editor
// parsed itself and the integer names of its own toggles reach the level file, so nothing typed
// into a field can become Lua code in it; a field that does not hold a whole number stops the save
// with a message naming the field.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/type_registry.h"
#include "engine/ui/toggle.h"
#include "engine/ui/ui.h"
#include "puzzle/editor/change_type.h"
#include "puzzle/editor/data_view.h"
#include "puzzle/editor/game_value.h"
#include "puzzle/editor/notification.h"
#include "ui/event_system.h"
#include "ui/input_field.h"

namespace lc {

// A save that cannot be made from what the panels hold (the message says which field).
class LevelWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Moves, level type, grade and the side switch. The level type and grade are the names (whole
// numbers) of the toggle that is on in their groups.
class OtherView : public DataView {
 public:
  engine::Ref<engine::ToggleGroup> _levelType, _grade;
  engine::Ref<ui::InputField> _numberIF;
  engine::Ref<engine::Toggle> _sideToggle;

  void wairt(std::string& str) override;
  void read(const engine::Value& lt) override;
  void clear() override {}
  static void bind(engine::TypeRegistry::Builder<OtherView>& c);
};

// One target: `count` items of (kind, id) to clear.
struct TargetEntry {
  ChangeType kind = ChangeType::empty;
  int id = 0;
  int count = 0;
  bool operator==(const TargetEntry&) const = default;
};

// The targets of each view. Its children are the target slots: each has an image as its first child
// and a count field. A click on a slot with a tool adds that item there (or takes it away again).
class TargetView : public DataView, public ui::PointerHandler {
 public:
  TargetView() : DataView(NoFrameHooks) {}
  std::vector<std::vector<TargetEntry>> _targetData;
  int _index = 0;

  void Awake() override;
  void OnDestroy() override;
  void OnEnable() override { handlerEnabled(); }
  void OnDisable() override { handlerDisabled(); }

  void addGroup();
  void OnChangeView(int index);
  // Shows the group of the current view in the slots.
  void showGroup();
  // Slot k was clicked with the current tool.
  void clickSlot(int k);
  // The count field of slot k now holds `text`.
  void setCount(int k, const std::string& text);

  unsigned pointerEvents() const override { return Click; }
  void OnPointerClick(ui::PointerEventData& ev) override;

  void wairt(std::string& str) override;
  void read(const engine::Value& lt) override;
  void clear() override { _targetData.clear(); }
  static void bind(engine::TypeRegistry::Builder<TargetView>& c);

 private:
  std::vector<engine::GameObject*> slots() const;
  Subscriptions subscriptions_;
};

// The drop-out weights: the level's weight teams (item id -> weight), the current and global drop
// counts per item, and, while a weighted door is opened, that door's weights. A field's item id is
// the name of the field's parent object.
class WeightView : public DataView, public ui::PointerHandler {
 public:
  WeightView() : DataView(NoFrameHooks) {}
  engine::Ref<engine::GameObject> _weightGO, _teamGO, _currentGO, _globalGO;
  engine::Ref<engine::Button> _addButton, _saveButton, _cancelButton;
  std::vector<std::map<int, int>> _weightData;
  std::map<int, int> _currentData, _globalData;
  WeightTablePtr _enderWeightDoor;
  int _index = -1;

  void Awake() override;
  void Start() override;
  void OnDestroy() override;
  void OnEnable() override { handlerEnabled(); }
  void OnDisable() override { handlerDisabled(); }

  void showWeightView(WeightTablePtr table);
  // Shows the selected team's weights (zeros without one) and the counts.
  void showTeam();
  void addTeam();
  // Stores the fields: the weights in the opened door's table, else in the selected team; the
  // counts. False (with the field named on the status line) when a field is not a whole number.
  bool save();
  void hide();
  bool shown() const;

  unsigned pointerEvents() const override { return Click; }
  void OnPointerClick(ui::PointerEventData& ev) override;

  void wairt(std::string& str) override;
  void read(const engine::Value& lt) override;
  void clear() override;
  static void bind(engine::TypeRegistry::Builder<WeightView>& c);

 private:
  // (item id, field) of each field under a group.
  static std::vector<std::pair<int, ui::InputField*>> fields(const engine::Ref<engine::GameObject>& group);
  // Moves the panel by `offset` from where the scene put it.
  void moveTo(glm::vec2 offset);
  Subscriptions subscriptions_;
  glm::vec2 home_{0.0f};
  bool away_ = false;
};

}  // namespace lc
