/*
 * Passes pointer events on a cell, or on a control inside it, to the table view and keeps the
 * display object of the cell's current state visible. Setup copies the cell's table reference into
 * the triggers it places, so tableView has to be assigned before Setup runs. From then on a press
 * on an inner button reaches the table view as a press of the cell, and SwitchState swaps what the
 * cell shows.
 */
#include "ui/ui_table_view_cell.h"

#include "engine/ui/ui.h"
#include "ui/ui_table_view.h"

namespace ui {

// ---- UITableViewCellTrigger ----

void UITableViewCellTrigger::OnPointerDown(PointerEventData& e) {
  if (UITableView* table = tableView.get()) table->CellPress(true, tableViewCell.get(), e.pointerEnter.get());
}

void UITableViewCellTrigger::OnPointerUp(PointerEventData& e) {
  if (UITableView* table = tableView.get()) table->CellPress(false, tableViewCell.get(), e.pointerEnter.get());
}

void UITableViewCellTrigger::OnPointerClick(PointerEventData& e) {
  engine::GameObject* hit = e.pointerEnter.get();
  UITableView* table = tableView.get();
  // Unlike a press, which is forwarded even with a null target, a click with nothing under the
  // pointer is dropped.
  if (!hit || !table) return;
  engine::GameObject* target = hit;
  // The pressed-look images of a cell stand for their twins under the cell's "vistiRoot".
  if (hit->name() == "ImageUp" || hit->name() == "ImageDown") {
    engine::Transform* twin = transform()->Find("vistiRoot/" + hit->name());
    // A missing twin gives a null target; the click is still reported for the cell.
    target = twin ? twin->gameObject() : nullptr;
  }
  table->CellClick(tableViewCell.get(), target);
}

void UITableViewCellTrigger::bind(engine::TypeRegistry::Builder<UITableViewCellTrigger>& c) {
  c.base<engine::Behaviour>().script();
  c.field("tableView", &UITableViewCellTrigger::tableView);
  c.field("tableViewCell", &UITableViewCellTrigger::tableViewCell);
}

// ---- UITableViewCell ----

void UITableViewCell::gatherStates() {
  // The order must follow the values of State, which index this array: Selected is 2, so
  // m_SelectedState comes third.
  states_ = {m_NormalState, m_DimmedState, m_SelectedState, m_DisabledState};
}

void UITableViewCell::Awake() { gatherStates(); }

void UITableViewCell::Start() { Setup(); }

void UITableViewCell::Setup() {
  // Start calls this again after the table view has done so; the flag makes the second call do
  // nothing.
  if (setUp_) return;
  setUp_ = true;
  gatherStates();
  tableViewCell = this;
  // Every control a finger presses: buttons, toggles, input fields.
  const engine::TypeInfo* control = engine::registry().find<engine::Selectable>();
  if (control) {
    for (engine::Component* c : gameObject()->GetComponentsInChildren(*control, true)) {
      engine::GameObject* go = c->gameObject();
      if (go == gameObject()) continue;  // the cell is its own trigger
      auto* trigger = go->GetComponent<UITableViewCellTrigger>();
      // An existing trigger is reused and pointed at this cell, since a second one would report
      // the same touch twice.
      if (!trigger) trigger = go->AddComponent<UITableViewCellTrigger>();
      trigger->tableView = tableView;
      trigger->tableViewCell = this;
    }
  }
  // All are hidden before one is shown, so an object shared by two states ends up visible.
  for (const auto& s : states_)
    if (engine::GameObject* go = s.get()) go->SetActive(false);
  if (engine::GameObject* shown = states_[static_cast<std::size_t>(m_State)].get()) shown->SetActive(true);
}

bool UITableViewCell::SwitchState(State state) {
  if (state == m_State) return false;
  const auto index = [](State s) { return static_cast<std::size_t>(s); };
  // The old object is found through m_State, so it is hidden before m_State changes.
  if (engine::GameObject* old = states_[index(m_State)].get()) old->SetActive(false);
  m_State = state;
  if (engine::GameObject* now = states_[index(m_State)].get()) now->SetActive(true);
  return true;
}

void UITableViewCell::bind(engine::TypeRegistry::Builder<UITableViewCell>& c) {
  using engine::ReadOnly;
  using engine::Script;
  using engine::Serialized;
  c.base<UITableViewCellTrigger>().script();
  c.field("identifier", &UITableViewCell::identifier);
  c.field("mode", &UITableViewCell::mode);
  c.field("dataIndex", &UITableViewCell::dataIndex, Script | ReadOnly);
  c.field("cellIndex", &UITableViewCell::cellIndex, Script | ReadOnly);
  c.field("active", &UITableViewCell::active, Script | ReadOnly);
  c.field("m_NormalState", &UITableViewCell::m_NormalState);
  c.field("m_DimmedState", &UITableViewCell::m_DimmedState);
  c.field("m_SelectedState", &UITableViewCell::m_SelectedState);
  c.field("m_DisabledState", &UITableViewCell::m_DisabledState);
  c.field("m_State", &UITableViewCell::m_State, Script | ReadOnly);
  c.method("getIndex", &UITableViewCell::getIndex);
}

}  // namespace ui
