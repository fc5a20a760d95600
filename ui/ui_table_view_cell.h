// A table view's cell (a component on each cell template and each cell made from one) and the trigger
// that reports pointer down, up and click on a cell or on a control inside it to its table view.
#pragma once

#include <array>
#include <string>

#include "engine/core/game_object.h"
#include "engine/core/object.h"
#include "engine/core/type_registry.h"
#include "ui/ui_scroller.h"

namespace ui {

class UITableView;
class UITableViewCell;

class UITableViewCellTrigger : public engine::Behaviour, public PointerHandler {
 public:
  UITableViewCellTrigger() : Behaviour(NoFrameHooks) {}

  engine::Ref<UITableView> tableView;
  engine::Ref<UITableViewCell> tableViewCell;

  unsigned pointerEvents() const override { return Down | Up | Click; }
  void OnPointerDown(PointerEventData& e) override;
  void OnPointerUp(PointerEventData& e) override;
  void OnPointerClick(PointerEventData& e) override;
  void OnEnable() override { handlerEnabled(); }
  void OnDisable() override { handlerDisabled(); }

  static void bind(engine::TypeRegistry::Builder<UITableViewCellTrigger>& c);
};

class UITableViewCell : public UITableViewCellTrigger {
 public:
  // Fixed: every cell of the template has the template's size; the others are measured per item.
  enum class Mode : int { Fixed = 0, CalcOnce = 1, CalcEvery = 2 };
  enum class State : int { Normal = 0, Dimmed = 1, Selected = 2, Disabled = 3 };

  std::string identifier;
  Mode mode = Mode::Fixed;
  int dataIndex = -1;
  int cellIndex = -1;
  bool active = false;

  // What each state shows (optional objects inside the cell).
  engine::Ref<engine::GameObject> m_NormalState, m_DimmedState, m_SelectedState, m_DisabledState;
  State m_State = State::Normal;

  int getIndex() const { return cellIndex; }

  void Awake() override;
  void Start() override;
  // Makes the cell its own trigger, gives every button inside it (inactive ones too) a trigger for
  // this cell and shows the display object of the current state. Runs once; the table view calls it
  // for a cell it makes, so the cell answers touches before its first frame.
  void Setup();
  // Hides the old state's display object and shows the new one; false when `state` is shown already.
  bool SwitchState(State state);

  static void bind(engine::TypeRegistry::Builder<UITableViewCell>& c);

 private:
  void gatherStates();
  std::array<engine::Ref<engine::GameObject>, 4> states_;
  bool setUp_ = false;
};

}  // namespace ui
