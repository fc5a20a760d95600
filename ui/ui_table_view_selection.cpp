// The table view's selection, cell states and touch notifications.
#include <algorithm>

#include "frame/scheduler.h"
#include "ui/ui_table_view.h"

namespace ui {

// ---- states ----

void UITableView::SetItemState(int index, State state, bool fire) {
  if (index < 0 || index >= dataCount()) return;
  // Stored even when no cell shows the item.
  m_Datas[static_cast<std::size_t>(index)].state = state;
  // A looping list may show one item in several cells.
  forActiveCells([&](UITableViewCell* c) {
    // ApplyState may notify a handler that changes the items, so the bound is checked again for
    // each cell, and the next line reads the stored state rather than the argument.
    if (index >= dataCount()) return false;
    if (c->dataIndex == index) ApplyState(c, m_Datas[static_cast<std::size_t>(index)].state, fire);
    return true;
  });
}

// Dimmed is worked out for display and is not written back to the item. With a limit of 3 and 3
// items selected, a Normal item shows Dimmed; with 2 selected it shows Normal. A limit of 0 means
// no limit, so nothing is dimmed.
void UITableView::ApplyState(UITableViewCell* cell, State state, bool fire) {
  if (!cell) return;
  State shown = state;
  if (state == State::Normal && m_MaxSelection != 0)
    shown = selectedCount() >= m_MaxSelection ? State::Dimmed : State::Normal;
  // A cell that already shows this state sends no notification.
  if (!cell->SwitchState(shown)) return;
  if (fire) notify(onCellStateChanged, {engine::Value(id()), engine::Value(cell->id()), GetData(cell)});
}

void UITableView::reapplyStates(bool fire) {
  forActiveCells([&](UITableViewCell* c) {
    if (c->dataIndex >= 0 && c->dataIndex < dataCount())
      ApplyState(c, m_Datas[static_cast<std::size_t>(c->dataIndex)].state, fire);
    return true;
  });
}

bool UITableView::IsSelected(int index) const {
  return index >= 0 && index < dataCount() && m_Datas[static_cast<std::size_t>(index)].state == State::Selected;
}

bool UITableView::IsDisabled(int index) const {
  return index >= 0 && index < dataCount() && m_Datas[static_cast<std::size_t>(index)].state == State::Disabled;
}

bool UITableView::IsDimmed(int index) const {
  // Answers from the item's state and the selection count, not from a cell, so it also works for
  // items without one. Limits of 0 and 1 give false.
  return index >= 0 && index < dataCount() && m_Datas[static_cast<std::size_t>(index)].state == State::Normal &&
         m_MaxSelection >= 2 && selectedCount() >= m_MaxSelection;
}

void UITableView::setMaxSelection(int value) {
  // Negative values are ignored. Present selections and shown states stay as they are.
  if (value >= 0) m_MaxSelection = value;
}

// The front is the item that was selected earliest among those still selected.
engine::Value UITableView::selectedItem() const { return m_SelectedIndices.empty() ? engine::Value() : GetDataAt(m_SelectedIndices.front()); }

// Items come in the order they were selected, not by index: selecting 5 and then 2 gives item 5
// first.
engine::ValueList UITableView::selectedItems() const {
  engine::ValueList out;
  out.reserve(m_SelectedIndices.size());
  for (int i : m_SelectedIndices) out.push_back(GetDataAt(i));
  return out;
}

// ---- selection ----

void UITableView::SetSelectAt(int index, bool selected, bool fireEvent) {
  if (index < 0 || index >= dataCount()) return;
  const bool now = std::find(m_SelectedIndices.begin(), m_SelectedIndices.end(), index) != m_SelectedIndices.end();
  // ChangeSelection toggles, so it is called only when the item is not yet as wanted. Forcing it
  // lets code clear a single selection that a tap may not cancel; a disabled item is still
  // refused.
  if (now != selected) ChangeSelection(index, fireEvent, true);
}

void UITableView::SetSelect(const engine::Value& data, bool selected, bool fireEvent) {
  SetSelectAt(GetDataIndex(data), selected, fireEvent);
}

void UITableView::SetDisableAt(int index, bool disabled, bool fireEvent) {
  if (index < 0 || index >= dataCount()) return;
  const State current = m_Datas[static_cast<std::size_t>(index)].state;
  // A selected item has to be deselected first; otherwise its index would stay in
  // m_SelectedIndices under another state.
  if (current == State::Selected) return;
  const State wanted = disabled ? State::Disabled : State::Normal;
  if (wanted != current) SetItemState(index, wanted, fireEvent);
}

void UITableView::SetDisable(const engine::Value& data, bool disabled, bool fireEvent) {
  SetDisableAt(GetDataIndex(data), disabled, fireEvent);
}

// Toggles one item. The index list is updated first, then the item states, then listeners are
// told. With a limit of 1, item 4 selected and index 7 given, deselect becomes 4, select becomes 7
// and the list holds only 7. With a higher limit a full selection refuses new items instead of
// replacing one.
void UITableView::ChangeSelection(int index, bool fireEvent, bool force) {
  if (index < 0 || index >= dataCount()) return;
  // Kept to notice when the selection becomes full or stops being full. With a limit of 3, going
  // from 2 to 3 or back re-shows the cells; going from 1 to 2 does not.
  const int before = selectedCount();
  int deselect = -1, select = -1;
  const auto at = std::find(m_SelectedIndices.begin(), m_SelectedIndices.end(), index);
  if (at == m_SelectedIndices.end()) {
    if (m_Datas[static_cast<std::size_t>(index)].state == State::Disabled) return;
    if (m_MaxSelection == 1) {
      if (!m_SelectedIndices.empty()) deselect = m_SelectedIndices.front();
      m_SelectedIndices.clear();
      m_SelectedIndices.push_back(index);
    } else if (m_MaxSelection > 1) {
      if (before >= m_MaxSelection) return;  // full
      m_SelectedIndices.push_back(index);
    } else {
      m_SelectedIndices.push_back(index);
    }
    select = index;
  } else {
    // A tap cannot take back a single selection unless it may be cancelled.
    if (!force && !m_Cancelable && m_MaxSelection == 1) return;
    m_SelectedIndices.erase(at);
    deselect = index;
  }
  // Values are read before the notifications, which may change the items.
  const engine::Value deselected = GetDataAt(deselect);
  // An index of -1 marks a side that did not change; its value is not used below.
  const engine::Value selectedValue = GetDataAt(select);
  if (deselect >= 0) {
    // The cell state notification is sent even when fireEvent is false; that flag governs only the
    // selection notifications.
    SetItemState(deselect, State::Normal, true);
    if (fireEvent) notify(onDeselected, {engine::Value(id()), deselected});
  }
  if (select >= 0) {
    SetItemState(select, State::Selected, true);
    if (fireEvent) notify(onSelected, {engine::Value(id()), selectedValue});
  }
  // Unselected cells show dimmed while the selection is full; re-show them when that answer changes.
  if (m_MaxSelection != 0 && (before < m_MaxSelection) != (selectedCount() < m_MaxSelection)) reapplyStates(true);
  // Sent last, when item states and dimming already match the new selection.
  if (fireEvent) notify(onSelectionChanged, {engine::Value(id())});
}

// ---- touches ----

void UITableView::CancelLongPress() {
  if (m_LongPressHandle != 0) frame::Scheduler::Remove(&m_LongPressHandle);
  m_LongPressHandle = 0;
}

void UITableView::CellPress(bool pressed, UITableViewCell* cell, engine::GameObject* target) {
  // A press and a release both stop the running timer, so a new press does not leave an older one
  // ticking.
  CancelLongPress();
  if (!pressed || !cell) return;
  // The timer callbacks take no arguments, so the press is kept in members. The data is read now,
  // so later long-press reports name the item pressed even if the cell shows another by then.
  m_PressCell = cell;
  m_PressTarget = target;
  m_PressData = GetData(cell);
  const engine::Value targetValue = target ? engine::Value(target->id()) : engine::Value();
  notify(onCellPress, {engine::Value(id()), engine::Value(cell->id()), targetValue, m_PressData});
  if ((onCellDelayPress || onCellLongPress) && isActiveAndEnabled())
    m_LongPressHandle = frame::Scheduler::Timeout(frame::Action::bind<&UITableView::LongPressDelayElapsed>(this),
                                                  m_LongPressDelay, true);
}

void UITableView::LongPressDelayElapsed() {
  // The timeout has fired, so its handle is cleared. A nonzero handle after a notification below
  // therefore means that the handler began a new press.
  m_LongPressHandle = 0;
  const auto args = [this] {
    // The cell or target may be gone by now; it is then reported as an empty value.
    const engine::GameObject* target = m_PressTarget.get();
    const UITableViewCell* cell = m_PressCell.get();
    return std::array<engine::Value, 4>{engine::Value(id()), cell ? engine::Value(cell->id()) : engine::Value(),
                                        target ? engine::Value(target->id()) : engine::Value(), m_PressData};
  }();
  if (onCellDelayPress) notify(onCellDelayPress, {args[0], args[1], args[2], args[3]});
  // The delayed press may have released the pointer's press or started a new one.
  if (m_LongPressHandle != 0 || !onCellLongPress || !isActiveAndEnabled()) return;
  // The first long press is reported as soon as the delay ends; the interval timer only brings the
  // repeats.
  notify(onCellLongPress, {args[0], args[1], args[2], args[3]});
  // Checked again because this handler too may start a press, remove itself or disable the table
  // view. Going on regardless would overwrite the handle of a newer timer, which could then no
  // longer be cancelled.
  if (m_LongPressHandle != 0 || !onCellLongPress || !isActiveAndEnabled()) return;
  m_LongPressHandle = frame::Scheduler::Interval(frame::Action::bind<&UITableView::LongPressTick>(this),
                                                 m_LongPressInterval, true);
}

void UITableView::LongPressTick() {
  // With no listener left, the repeating timer stops itself.
  if (!onCellLongPress) {
    CancelLongPress();
    return;
  }
  const engine::GameObject* target = m_PressTarget.get();
  const UITableViewCell* cell = m_PressCell.get();
  notify(onCellLongPress, {engine::Value(id()), cell ? engine::Value(cell->id()) : engine::Value(),
                           target ? engine::Value(target->id()) : engine::Value(), m_PressData});
}

void UITableView::CellClick(UITableViewCell* cell, engine::GameObject* target) {
  if (!cell) return;
  TrySnap();
  const engine::Value targetValue = target ? engine::Value(target->id()) : engine::Value();
  // Clicks on disabled items are reported too; only the selection step below leaves them out.
  notify(onCellClick, {engine::Value(id()), engine::Value(cell->id()), targetValue, GetData(cell)});
  const engine::Ref<UITableViewCell> alive(cell);
  if (!alive || !cell->active) return;
  // Read after the notification, since the handler may have given the cell another item.
  const int index = cell->dataIndex;
  if (index >= 0 && index < dataCount() && m_Datas[static_cast<std::size_t>(index)].state != State::Disabled)
    ChangeSelection(index, true, false);
}

}  // namespace ui
