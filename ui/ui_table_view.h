// The UI's recycling list and grid: scripts give it data items, and it shows each item in a cell made
// from a cell template, only for the items inside the visible window, reusing cells that scroll out.
// Items sit in lines along the scroll axis, up to maxPerLine per line; the view can snap to lines,
// jump to an item, loop endlessly, keep a selection and report touches on cells. See
// docs/table_view.md.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "engine/core/game_object.h"
#include "engine/core/object.h"
#include "engine/core/type_registry.h"
#include "engine/core/value.h"
#include "engine/ui/ui.h"
#include "ui/ui_scroller.h"
#include "ui/ui_table_view_cell.h"

namespace ui {

class UITableView : public UIScroller {
 public:
  using State = UITableViewCell::State;

  // One data item.
  struct Data {
    bool dirty = true;         // added or replaced: its size is measured again
    engine::Rect rect{};       // cell rectangle: left and top edge relative to the cell's pivot, size
    std::string ident;         // cell template identifier
    engine::Value userData;    // the script's value
    State state = State::Normal;
    bool ani = false;          // cleared when a cell first shows the item
  };
  // One column or row: its offset from the content start and its size.
  struct LineRect {
    float offset = 0;
    float size = 0;
  };
  struct Padding {
    int left = 0, right = 0, top = 0, bottom = 0;
  };

  UITableView();
  ~UITableView() override;

  // ---- settings ----
  std::vector<engine::Ref<UITableViewCell>> m_CellList;
  int m_Alignment = 0;       // anchor code 0..8 in reading order: where content smaller than the view sits
  int m_ChildAlignment = 0;  // the same for a cell smaller than its line and slot
  Padding m_Padding;
  glm::vec2 m_Spacing{0.0f};  // x between columns, y between rows
  int m_MaxPerLine = 1;
  bool m_Cancelable = false;
  int m_MaxSelection = 1;  // 0: no limit
  bool m_Snapping = false;
  bool m_SnapCellCenter = false;
  float m_SnapVelocityThreshold = 5.0f;
  bool m_Loop = false;
  int m_DelayFrames = 1;
  float m_LongPressDelay = 0.5f;
  float m_LongPressInterval = 0.2f;

  // ---- notifications (script functions; each may be empty) ----
  engine::CallablePtr onCellInit;          // (table, cell, data)
  engine::CallablePtr onCellShown;         // never raised
  engine::CallablePtr onSnapCompleted;     // (table, line index)
  engine::CallablePtr onCellStateChanged;  // (table, cell, data)
  engine::CallablePtr onCellClick;         // (table, cell, target, data)
  engine::CallablePtr onCellPress;         // (table, cell, target, data)
  engine::CallablePtr onCellDelayPress;    // (table, cell, target, data)
  engine::CallablePtr onCellLongPress;     // (table, cell, target, data)
  engine::CallablePtr onSelected;          // (table, data)
  engine::CallablePtr onDeselected;        // (table, data)
  engine::CallablePtr onSelectionChanged;  // (table)

  // ---- data ----
  void AddData(const engine::Value& data);
  void AddData(const engine::Value& data, const std::string& identifier, bool ani);
  void AddDataAt(int index, const engine::Value& data, bool ani);
  void AddDataAt(int index, const engine::Value& data, const std::string& identifier, bool ani);
  void SetDataAt(int index, const engine::Value& data);
  void SetDataAt(int index, const engine::Value& data, const std::string& identifier);
  void SetData(const engine::Value& oldData, const engine::Value& newData);
  void SetData(const engine::Value& oldData, const engine::Value& newData, const std::string& identifier);
  void RemoveDataAt(int index);
  void RemoveData(const engine::Value& data);
  void Clear(bool keepPosition);
  void ClearDelay(bool keepPosition);
  void Refresh();
  void JumpTo(int dataIndex);
  void JumpTo(int dataIndex, float interval);
  engine::Value GetData(const UITableViewCell* cell) const;
  engine::Value GetDataAt(int index) const;
  std::optional<std::string> GetIdentifierAt(int index) const;
  int GetDataIndex(const engine::Value& data) const;
  int GetDataIndex(const UITableViewCell* cell) const;
  UITableViewCell* GetCell(const engine::Value& data) const;
  UITableViewCell* GetCellAt(int dataIndex) const;
  int maxPerLine() const { return m_MaxPerLine; }
  void setMaxPerLine(int value);
  int dataCount() const { return static_cast<int>(m_Datas.size()); }

  // ---- selection and cell states ----
  void SetSelectAt(int index, bool selected, bool fireEvent = true);
  void SetSelect(const engine::Value& data, bool selected, bool fireEvent = true);
  void SetDisableAt(int index, bool disabled, bool fireEvent = true);
  void SetDisable(const engine::Value& data, bool disabled, bool fireEvent = true);
  bool IsSelected(int index) const;
  bool IsDisabled(int index) const;
  bool IsDimmed(int index) const;
  int selectedCount() const { return static_cast<int>(m_SelectedIndices.size()); }
  int selectedIndex() const { return m_SelectedIndices.empty() ? -1 : m_SelectedIndices.front(); }
  std::vector<int> selectedIndices() const { return m_SelectedIndices; }
  engine::Value selectedItem() const;
  engine::ValueList selectedItems() const;
  int maxSelection() const { return m_MaxSelection; }
  void setMaxSelection(int value);
  bool cancelable() const { return m_Cancelable; }
  void setCancelable(bool value) { m_Cancelable = value; }

  // A trigger's pointer went down (pressed) or up on `cell`; `target` is the object under the pointer.
  void CellPress(bool pressed, UITableViewCell* cell, engine::GameObject* target);
  // A trigger was clicked.
  void CellClick(UITableViewCell* cell, engine::GameObject* target);

  // ---- layout state (read by tools and tests) ----
  float scrollPosition() const { return m_ScrollPosition; }
  void setScrollPosition(float position);
  float ScrollPositionOfLine(int line) const;
  int LineAtPosition(float position) const;
  int activeCellsStartIndex() const { return m_ActiveCellsStartIndex; }
  int activeCellsEndIndex() const { return m_ActiveCellsEndIndex; }
  int cellCount() const { return m_CellCount; }
  int lineCount() const { return m_LineCount; }
  float maxScrollPosition() const { return m_StoredMaxScrollPosition; }
  const std::vector<engine::Ref<UITableViewCell>>& activeCells() const { return m_ActiveCells; }
  const std::vector<engine::Ref<UITableViewCell>>& recycledCells() const { return m_RecycledCells; }
  const std::vector<Data>& datas() const { return m_Datas; }
  engine::GameObject* container() const { return m_Container.get(); }
  // The axis array: rows of a vertical list, columns of a horizontal one (m_LineCount entries).
  const LineRect& lineRect(int line) const;
  bool animating() const { return m_Animation.running; }
  bool longPressPending() const { return m_LongPressHandle != 0; }
  // Cells made from templates so far (they are never destroyed by the view).
  int cellsMade() const { return m_CellsMade; }

  // ---- hooks ----
  void OnPositionChanged(float normalizedPosition) override;
  unsigned pointerEvents() const override { return UIScroller::pointerEvents() | Click; }
  void OnBeginDrag(PointerEventData& e) override;
  void OnEndDrag(PointerEventData& e) override;
  void OnPointerClick(PointerEventData& e) override;

  void Awake() override;
  void Start() override;
  void OnEnable() override;
  void OnDisable() override;
  void Update() override;

  static void bind(engine::TypeRegistry::Builder<UITableView>& c);

 private:
  struct Animation {
    bool running = false;
    float from = 0, to = 0, duration = 0, elapsed = 0;
    int line = 0;
  };

  int perLine() const { return m_MaxPerLine < 1 ? 1 : m_MaxPerLine; }
  bool vertical() const { return m_Direction == Direction::Vertical; }
  float viewLength() const;
  float leadingPadding() const { return static_cast<float>(vertical() ? m_Padding.top : m_Padding.left); }
  float trailingPadding() const { return static_cast<float>(vertical() ? m_Padding.bottom : m_Padding.right); }
  std::vector<LineRect>& axisArray() { return vertical() ? m_RowRects : m_ColRects; }
  const std::vector<LineRect>& axisArray() const { return vertical() ? m_RowRects : m_ColRects; }
  int columnCount() const { return vertical() ? perLine() : m_LineCount; }
  int rowCount() const { return vertical() ? m_LineCount : perLine(); }

  void makeContainers();
  void applyContainerAnchors();
  UITableViewCell* templateFor(const std::string& ident);
  void insert(int index, const engine::Value& data, std::string identifier, bool ani);
  void changed();

  // Layout.
  void rebuild();
  bool measureCells();
  void growLines(int cells, bool reset);
  void widen(int cell, const engine::Rect& r);
  void computeOffsets();
  void sizeContainer();
  void updateActiveCells();
  void activeRange(int& first, int& last) const;
  UITableViewCell* takeCell(int dataIndex);
  void showCell(int cellIndex, int dataIndex);
  void placeCell(UITableViewCell* cell, int cellIndex, const Data& item);
  void recycleCell(UITableViewCell* cell);
  void recycleAll();
  // Starts a snap to the nearest line when the view has settled; `moved`: asked by a position change.
  void TrySnap(bool moved = false);
  void startAnimation(float to, float duration, int line);
  void stepAnimation(float dt);
  void stopAnimation() { m_Animation.running = false; }

  // Selection and states.
  void SetItemState(int index, State state, bool fire);
  void ApplyState(UITableViewCell* cell, State state, bool fire);
  void ChangeSelection(int index, bool fireEvent, bool force);
  void reapplyStates(bool fire);
  void CancelLongPress();
  void LongPressDelayElapsed();
  void LongPressTick();

  // Calls f on each active cell that is still active when its turn comes. It walks a copy, since the
  // scripts that f reaches may change the list.
  template <class F>
  void forActiveCells(F&& f) {
    std::vector<engine::Ref<UITableViewCell>> cells;
    cells.swap(m_Scratch);
    cells.assign(m_ActiveCells.begin(), m_ActiveCells.end());
    for (const auto& ref : cells)
      if (UITableViewCell* c = ref.get(); c && c->active && !f(c)) break;
    cells.clear();
    if (m_Scratch.capacity() < cells.capacity()) m_Scratch.swap(cells);
  }

  // Notification helpers: nothing for an empty or dead function.
  void notify(const engine::CallablePtr& f, std::initializer_list<engine::Value> args) const;

  // Script forms with optional trailing arguments.
  void scriptAddData(const engine::Value& data, std::optional<std::string> identifier, std::optional<bool> ani);
  void scriptAddDataAt(int index, const engine::Value& data, std::optional<bool> ani);
  void scriptAddDataAtWith(int index, const engine::Value& data, const std::string& identifier, std::optional<bool> ani);
  void scriptSetDataAt(int index, const engine::Value& data, std::optional<std::string> identifier);
  void scriptSetData(const engine::Value& oldData, const engine::Value& newData, std::optional<std::string> identifier);
  void scriptClear(std::optional<bool> keepPosition) { Clear(keepPosition.value_or(false)); }
  void scriptClearDelay(std::optional<bool> keepPosition) { ClearDelay(keepPosition.value_or(false)); }
  void scriptJumpTo(int dataIndex, std::optional<float> interval) { JumpTo(dataIndex, interval.value_or(0.0f)); }
  int scriptGetDataIndex(const engine::Value& dataOrCell) const;
  void scriptSetSelectAt(int index, bool selected, std::optional<bool> fire) { SetSelectAt(index, selected, fire.value_or(true)); }
  void scriptSetSelect(const engine::Value& data, bool selected, std::optional<bool> fire) { SetSelect(data, selected, fire.value_or(true)); }
  void scriptSetDisableAt(int index, bool disabled, std::optional<bool> fire) { SetDisableAt(index, disabled, fire.value_or(true)); }
  void scriptSetDisable(const engine::Value& data, bool disabled, std::optional<bool> fire) { SetDisable(data, disabled, fire.value_or(true)); }
  void scriptPointerClick();
  void scriptPotentialDrag();
  void scriptEndDrag();
  engine::ValueList cellListValues() const;
  void setCellListValues(const engine::ValueList& list);

  // ---- run-time state ----
  std::vector<std::pair<std::string, engine::Ref<UITableViewCell>>> m_Templates;  // identifier -> template
  std::vector<std::pair<std::string, engine::Rect>> m_Bounds;  // identifier -> measured fixed-size bounds
  glm::vec2 m_SnapOffset{0.0f};
  glm::vec2 m_LayoutOffset{0.0f};
  engine::Ref<engine::GameObject> m_Container;
  engine::Ref<engine::GameObject> m_RecycledContainer;
  std::vector<Data> m_Datas;
  std::vector<engine::Ref<UITableViewCell>> m_ActiveCells;
  std::vector<engine::Ref<UITableViewCell>> m_RecycledCells;
  int m_ActiveCellsStartIndex = -1;
  int m_ActiveCellsEndIndex = -1;
  float m_ScrollPosition = 0;
  std::vector<int> m_SelectedIndices;
  bool m_DataDirty = false;
  bool m_ShouldKeepPosition = false;
  int m_JumpToIndex = -1;
  float m_JumpToInterval = 0;
  float m_StoredScrollRectSize = 0;
  float m_StoredMaxScrollPosition = 0;
  Animation m_Animation;
  int m_CellCount = 0;
  int m_LineCount = 0;
  std::vector<LineRect> m_RowRects;
  std::vector<LineRect> m_ColRects;
  int m_RowLength = 0;  // entries of m_RowRects in use
  int m_ColLength = 0;  // entries of m_ColRects in use
  float m_LoopPosition = 0;
  float m_LoopFirstJumpTrigger = 0;
  float m_LoopLastJumpTrigger = 0;
  glm::vec2 m_ContentSize{0.0f};
  std::int32_t m_LongPressHandle = 0;
  engine::Ref<UITableViewCell> m_PressCell;
  engine::Ref<engine::GameObject> m_PressTarget;
  engine::Value m_PressData;
  bool m_Started = false;
  int m_CellsMade = 0;
  // Counts changes to the items, so a loop that calls a script can tell that the script changed them.
  std::uint64_t m_Changes = 0;
  std::vector<engine::Ref<UITableViewCell>> m_Scratch;  // storage reused by forActiveCells
};

}  // namespace ui
