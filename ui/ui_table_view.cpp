/*
 * Shows a long list or grid with cell objects only for the lines in or near view. Edits to m_Datas
 * merely mark it dirty; the next Update rebuilds: measureCells sizes the lines, computeOffsets
 * places them, sizeContainer fits the content and updateActiveCells takes cells from the recycled
 * ones or copies a template. Scrolling arrives from UIScroller through OnPositionChanged, which
 * sets m_ScrollPosition, wraps a looping list, may start a snap and updates the cells.
 * m_ScrollPosition counts from the list's start. Callbacks may edit the items, so code that runs
 * scripts compares m_Changes afterwards and stops if it moved.
 */
#include "ui/ui_table_view.h"

#include <algorithm>
#include <cmath>

#include "engine/content/scene_loader.h"
#include "engine/core/log.h"
#include "engine/core/world.h"

namespace ui {

namespace {

// Adds the rectangle when the object has none, so the result is null only for a null object or if
// adding fails.
engine::RectTransform* rectOf(engine::GameObject* go) {
  if (!go) return nullptr;
  if (auto* rt = go->GetComponent<engine::RectTransform>()) return rt;
  return go->AddComponent<engine::RectTransform>();
}

// Grows the box (lo, hi) by the screen rectangles of `go` and its descendants that are shown when
// `go` is (their own active flags set); `go` itself always counts.
void addBounds(const engine::GameObject* go, bool root, glm::vec2& lo, glm::vec2& hi, bool& any) {
  // The root is exempt because templates are switched off and still have to be measured. A child
  // that is off takes its whole subtree out.
  if (!root && !go->activeSelf()) return;
  if (const auto* rt = go->GetComponent<engine::RectTransform>()) {
    const engine::Rect r = rt->screenRect();
    const glm::vec2 a(r.x, r.y), b(r.x + r.width, r.y + r.height);
    // The first rectangle starts the box; merging it with the initial zeros would stretch the box
    // to the screen origin.
    lo = any ? glm::min(lo, a) : a;
    hi = any ? glm::max(hi, b) : b;
    any = true;
  }
  const engine::Transform* t = go->transform();
  for (std::size_t i = 0; i < t->childCount(); ++i) addBounds(t->GetChild(i)->gameObject(), false, lo, hi, any);
}

// The rectangle of an object and its descendants relative to its own pivot: x the left edge, y the
// top edge, then the size. Empty when nothing has a rectangle.
engine::Rect measure(const engine::GameObject* go) {
  // A cell of 100 by 40 gives x = 0, y = 0 with its pivot at the top left, and x = -50, y = 20
  // with the pivot in the centre. placeCell subtracts these to line up edges instead of pivots.
  const auto* rt = go ? go->GetComponent<engine::RectTransform>() : nullptr;
  if (!rt) return {};
  glm::vec2 lo(0.0f), hi(0.0f);
  bool any = false;
  addBounds(go, true, lo, hi, any);
  const engine::Rect own = rt->screenRect();
  const glm::vec2 pivot = glm::vec2(own.x, own.y) + glm::vec2(own.width, own.height) * rt->pivot;
  lo -= pivot;
  hi -= pivot;
  return engine::Rect{lo.x, hi.y, hi.x - lo.x, hi.y - lo.y};
}

// Places the pivot of `rt` at `p` relative to its parent's pivot, on the axes asked for.
void setLocalPosition(engine::RectTransform& rt, const engine::RectTransform& parent, glm::vec2 p, bool setX, bool setY) {
  const engine::Rect pr = parent.rect();
  const glm::vec2 size(pr.width, pr.height);
  // The point that anchoredPosition is counted from. In a parent of 300 by 500 with its pivot at
  // the top left, anchors at (0.5, 0.5) give (150, -250), so a wanted place of (10, -20) is stored
  // as (-140, 230).
  const glm::vec2 anchorAt = glm::vec2(pr.x, pr.y) + size * (rt.anchorMin + (rt.anchorMax - rt.anchorMin) * rt.pivot);
  const glm::vec2 anchored = p - anchorAt;
  if (setX) rt.anchoredPosition.x = anchored.x;
  if (setY) rt.anchoredPosition.y = anchored.y;
}

}  // namespace

UITableView::UITableView() : UIScroller(UpdateHook | LateUpdateHook) {}

UITableView::~UITableView() = default;

// ---- set-up ----

void UITableView::Awake() {
  // The base goes first: it finds m_RectTransform, which the containers and viewLength need.
  UIScroller::Awake();
  makeContainers();
  m_StoredScrollRectSize = viewLength();
}

// Creates only what is absent, so containers already assigned are kept. Shown cells live under
// one, spare cells under the other.
void UITableView::makeContainers() {
  if (!m_RectTransform) m_RectTransform = rectOf(gameObject());
  if (!m_Container) {
    engine::GameObject* container = engine::GameObject::create("Container", gameObject());
    rectOf(container);
    m_Container = container;
  }
  if (!m_RecycledContainer) {
    engine::GameObject* recycled = engine::GameObject::create("RecycledContainer", gameObject());
    engine::RectTransform* rt = rectOf(recycled);
    rt->anchorMin = {0, 0};
    rt->anchorMax = {1, 1};
    rt->pivot = {0, 1};
    rt->sizeDelta = {0, 0};
    rt->anchoredPosition = {0, 0};
    // Cells parked under an inactive parent stay hidden without having their own active flags
    // changed.
    recycled->SetActive(false);
    m_RecycledContainer = recycled;
  }
  applyContainerAnchors();
}

void UITableView::applyContainerAnchors() {
  engine::GameObject* container = m_Container.get();
  if (!container) return;
  engine::RectTransform* rt = rectOf(container);
  // Across the list the container stretches with the view, so its size there is 0. Its length
  // along the list, set by sizeContainer, is carried over.
  const glm::vec2 keep = rt->sizeDelta;
  rt->pivot = {0, 1};
  rt->anchoredPosition = {0, 0};
  if (vertical()) {
    rt->anchorMin = {0, 1};
    rt->anchorMax = {1, 1};
    rt->sizeDelta = {0, keep.y};
  } else {
    rt->anchorMin = {0, 0};
    rt->anchorMax = {0, 1};
    rt->sizeDelta = {keep.x, 0};
  }
  container->transform()->setLocalScale(glm::vec3(1.0f));
  // This makes the container the content that the base class scrolls.
  m_Content = rt;
}

void UITableView::Start() {
  // The direction may have been set after the component was made; the container follows it.
  if (!m_Started) applyContainerAnchors();
  m_Started = true;
  m_Templates.clear();
  for (const auto& ref : m_CellList) {
    UITableViewCell* t = ref.get();
    if (!t) continue;
    auto it = std::find_if(m_Templates.begin(), m_Templates.end(), [&](const auto& e) { return e.first == t->identifier; });
    // If two templates share an identifier, the later one in m_CellList wins.
    if (it != m_Templates.end()) it->second = t;
    else m_Templates.emplace_back(t->identifier, t);
    t->gameObject()->SetActive(false);
  }
  m_StoredScrollRectSize = viewLength();
}

// Looks among the known templates first and skips destroyed ones. Returns null when no live
// template has the identifier; takeCell then logs a warning.
UITableViewCell* UITableView::templateFor(const std::string& ident) {
  for (const auto& [name, t] : m_Templates)
    if (name == ident && t) return t.get();
  // A template listed after the first frame is found in the list itself.
  for (const auto& ref : m_CellList)
    if (UITableViewCell* t = ref.get(); t && t->identifier == ident) {
      m_Templates.emplace_back(ident, t);
      t->gameObject()->SetActive(false);
      return t;
    }
  return nullptr;
}

void UITableView::OnEnable() {
  UIScroller::OnEnable();
  TrySnap();
}

// Animation and long press end before the base clears speed and drag, so nothing goes on moving a
// disabled view.
void UITableView::OnDisable() {
  stopAnimation();
  CancelLongPress();
  UIScroller::OnDisable();
}

float UITableView::viewLength() const {
  const engine::RectTransform* view = m_RectTransform.get();
  if (!view) return 0;
  const engine::Rect r = view->rect();
  return vertical() ? r.height : r.width;
}

void UITableView::setMaxPerLine(int value) {
  if (value < 0 || value == m_MaxPerLine) return;
  m_MaxPerLine = value;
  changed();
}

// ---- data ----

void UITableView::changed() {
  // The flag asks the next Update for a rebuild and is cleared there. The counter only goes up, so
  // code that calls a script can compare it before and after to learn whether the items were
  // edited.
  m_DataDirty = true;
  ++m_Changes;
}

// An index equal to the count appends; one outside that range is ignored.
void UITableView::insert(int index, const engine::Value& data, std::string identifier, bool ani) {
  const int count = dataCount();
  if (index < 0 || index > count) return;
  Data item;
  item.ident = std::move(identifier);
  item.userData = data;
  item.ani = ani;
  m_Datas.insert(m_Datas.begin() + index, std::move(item));
  // Everything that refers to later items by index moves up with them: after an insert at 2, a
  // selection of 3 becomes 4. cellIndex is left alone, since the rebuild hands it out anew.
  if (index < count) {
    for (int& s : m_SelectedIndices)
      if (s >= index) ++s;
    for (const auto& ref : m_ActiveCells)
      if (UITableViewCell* c = ref.get(); c && c->dataIndex >= index) ++c->dataIndex;
  }
  changed();
}

void UITableView::AddData(const engine::Value& data) {
  std::string ident;
  // Without an identifier given, the item takes that of the first live template in the list.
  for (const auto& ref : m_CellList)
    if (ref) {
      ident = ref->identifier;
      break;
    }
  insert(dataCount(), data, std::move(ident), false);
}

void UITableView::AddData(const engine::Value& data, const std::string& identifier, bool ani) {
  insert(dataCount(), data, identifier, ani);
}

void UITableView::AddDataAt(int index, const engine::Value& data, bool ani) {
  std::string ident;
  for (const auto& ref : m_CellList)
    if (ref) {
      ident = ref->identifier;
      break;
    }
  insert(index, data, std::move(ident), ani);
}

void UITableView::AddDataAt(int index, const engine::Value& data, const std::string& identifier, bool ani) {
  insert(index, data, identifier, ani);
}

void UITableView::SetDataAt(int index, const engine::Value& data) {
  if (index < 0 || index >= dataCount()) return;
  SetDataAt(index, data, m_Datas[static_cast<std::size_t>(index)].ident);
}

// The item keeps its state and its place in the selection; only value and identifier are replaced.
// The dirty mark makes measureCells work out its rectangle again.
void UITableView::SetDataAt(int index, const engine::Value& data, const std::string& identifier) {
  if (index < 0 || index >= dataCount()) return;
  Data& item = m_Datas[static_cast<std::size_t>(index)];
  item.userData = data;
  item.ident = identifier;
  item.dirty = true;
  changed();
}

// Replaces only the first item equal to oldData and does nothing when there is none.
void UITableView::SetData(const engine::Value& oldData, const engine::Value& newData) {
  for (std::size_t i = 0; i < m_Datas.size(); ++i)
    if (m_Datas[i].userData == oldData) return SetDataAt(static_cast<int>(i), newData);
}

void UITableView::SetData(const engine::Value& oldData, const engine::Value& newData, const std::string& identifier) {
  for (std::size_t i = 0; i < m_Datas.size(); ++i)
    if (m_Datas[i].userData == oldData) return SetDataAt(static_cast<int>(i), newData, identifier);
}

void UITableView::RemoveDataAt(int index) {
  if (index < 0 || index >= dataCount()) return;
  m_Datas.erase(m_Datas.begin() + index);
  // The index itself has to leave before later ones move down. With {2, 3} selected and item 2
  // removed, 3 becomes 2 and must survive.
  std::erase(m_SelectedIndices, index);
  for (int& s : m_SelectedIndices)
    if (s > index) --s;
  // Cells showing the item leave (a looping list may show it more than once); the others renumber.
  for (std::size_t i = 0; i < m_ActiveCells.size();) {
    UITableViewCell* c = m_ActiveCells[i].get();
    if (c && c->dataIndex == index) {
      // recycleCell takes the entry out of m_ActiveCells, so `i` already points at the next one
      // and is not advanced.
      recycleCell(c);
      continue;
    }
    if (c && c->dataIndex > index) --c->dataIndex;
    ++i;
  }
  changed();
}

void UITableView::RemoveData(const engine::Value& data) {
  for (std::size_t i = 0; i < m_Datas.size(); ++i)
    if (m_Datas[i].userData == data) return RemoveDataAt(static_cast<int>(i));
}

// Unlike ClearDelay alone, this takes the shown cells away at once; ClearDelay leaves them
// standing until the next rebuild.
void UITableView::Clear(bool keepPosition) {
  ClearDelay(keepPosition);
  recycleAll();
  m_ActiveCellsStartIndex = m_ActiveCellsEndIndex = -1;
}

void UITableView::ClearDelay(bool keepPosition) {
  stopAnimation();
  m_Datas.clear();
  m_SelectedIndices.clear();
  changed();
  // Either the rebuild restores the scroll position, limited to the new length, or the list goes
  // back to its start now.
  if (keepPosition) m_ShouldKeepPosition = true;
  else setScrollPosition(0);
}

// Runs onCellInit again for the shown cells without measuring or moving them. With a rebuild
// pending it does nothing, because that rebuild fills the cells anyway.
void UITableView::Refresh() {
  if (m_DataDirty || !onCellInit) return;
  const std::uint64_t changes = m_Changes;
  forActiveCells([&](UITableViewCell* c) {
    notify(onCellInit, {engine::Value(id()), engine::Value(c->id()), GetData(c)});
    return m_Changes == changes;  // the script changed the items: the next rebuild shows them
  });
}

void UITableView::JumpTo(int dataIndex) { JumpTo(dataIndex, 0.0f); }

// Only notes the request, and a later one replaces it. Update carries it out after the rebuild, so
// jumping to an item added in the same frame finds its line. An interval that is not finite means
// an immediate jump.
void UITableView::JumpTo(int dataIndex, float interval) {
  if (dataIndex < 0) return;
  m_JumpToIndex = dataIndex;
  m_JumpToInterval = std::isfinite(interval) ? interval : 0.0f;
}

engine::Value UITableView::GetData(const UITableViewCell* cell) const {
  return cell ? GetDataAt(cell->dataIndex) : engine::Value();
}

engine::Value UITableView::GetDataAt(int index) const {
  if (index < 0 || index >= dataCount()) return {};
  return m_Datas[static_cast<std::size_t>(index)].userData;
}

std::optional<std::string> UITableView::GetIdentifierAt(int index) const {
  if (index < 0 || index >= dataCount()) return std::nullopt;
  return m_Datas[static_cast<std::size_t>(index)].ident;
}

// Shown cells are asked first, so among equal values one in view is preferred to an earlier one
// out of view. -1 means not found.
int UITableView::GetDataIndex(const engine::Value& data) const {
  for (const auto& ref : m_ActiveCells)
    if (const UITableViewCell* c = ref.get(); c && c->dataIndex >= 0 && c->dataIndex < dataCount() &&
                                              m_Datas[static_cast<std::size_t>(c->dataIndex)].userData == data)
      return c->dataIndex;
  for (std::size_t i = 0; i < m_Datas.size(); ++i)
    if (m_Datas[i].userData == data) return static_cast<int>(i);
  return -1;
}

int UITableView::GetDataIndex(const UITableViewCell* cell) const { return cell ? cell->dataIndex : -1; }

// Finds only items that have a cell at the moment; an item scrolled out of view gives null.
UITableViewCell* UITableView::GetCell(const engine::Value& data) const {
  for (const auto& ref : m_ActiveCells)
    if (UITableViewCell* c = ref.get(); c && c->dataIndex >= 0 && c->dataIndex < dataCount() &&
                                        m_Datas[static_cast<std::size_t>(c->dataIndex)].userData == data)
      return c;
  return nullptr;
}

UITableViewCell* UITableView::GetCellAt(int dataIndex) const {
  for (const auto& ref : m_ActiveCells)
    if (UITableViewCell* c = ref.get(); c && c->dataIndex == dataIndex) return c;
  return nullptr;
}

// ---- per frame ----

void UITableView::Update() {
  const float length = viewLength();
  // A change in the view's length alters how many lines fit, so the layout is rebuilt around the
  // same scroll position.
  if (length != m_StoredScrollRectSize) {
    m_StoredScrollRectSize = length;
    m_DataDirty = true;
    m_ShouldKeepPosition = true;
  }
  // While frames are left to wait, rebuild, jump and animation are all held back.
  if (m_DelayFrames > 0) {
    --m_DelayFrames;
    return;
  }
  if (m_DataDirty) rebuild();
  if (m_JumpToIndex >= 0 && m_LineCount > 0) {
    const int line = std::min(m_JumpToIndex / perLine(), m_LineCount - 1);
    const float target = ScrollPositionOfLine(line);
    if (m_JumpToInterval > 0) startAnimation(target, m_JumpToInterval, line);
    else setScrollPosition(target);
  }
  m_JumpToIndex = -1;
  const engine::World* world = engine::World::currentOrNull();
  if (m_Animation.running) stepAnimation(world ? static_cast<float>(world->time().unscaledDeltaTime) : 0.0f);
}

void UITableView::rebuild() {
  m_DataDirty = false;
  stopAnimation();
  CancelLongPress();
  // Read before sizeContainer, which sends a looping list to its starting position.
  const float remembered = m_ScrollPosition;
  // Recycling comes before measuring, so that measuring can borrow these cells instead of copying
  // templates.
  recycleAll();
  m_ActiveCellsStartIndex = m_ActiveCellsEndIndex = -1;
  if (!measureCells()) return;  // a script changed the items while they were measured: next frame
  computeOffsets();
  sizeContainer();
  if (m_ShouldKeepPosition) {
    m_ShouldKeepPosition = false;
    setScrollPosition(remembered);
    // Called directly so that the cells match the restored position in this frame, also when
    // setScrollPosition had nothing to move.
    OnPositionChanged(normalizedPosition());
  }
}

// ---- measuring ----

void UITableView::growLines(int cells, bool reset) {
  const int p = perLine();
  m_CellCount = std::max(0, cells);
  // Rounds up, so seven cells at three per line make three lines.
  m_LineCount = (m_CellCount + p - 1) / p;
  const auto grow = [reset](std::vector<LineRect>& a, int& length, int wanted) {
    // The arrays only grow. The separate lengths tell how many entries are in use, so leftovers
    // from a longer list are not read.
    if (static_cast<int>(a.size()) < wanted) a.resize(static_cast<std::size_t>(wanted));
    // Entries past the old length start empty; a reset empties all that are asked for.
    const int from = reset ? 0 : std::min(length, wanted);
    std::fill(a.begin() + from, a.begin() + wanted, LineRect{});
    length = wanted;
  };
  grow(m_ColRects, m_ColLength, columnCount());
  grow(m_RowRects, m_RowLength, rowCount());
}

// A column becomes as wide as its widest cell and a row as tall as its tallest. In a vertical list
// with three per line, cell 7 belongs to column 1 and row 2.
void UITableView::widen(int cell, const engine::Rect& r) {
  const int p = perLine();
  const int line = cell / p, slot = cell % p;
  const int col = vertical() ? slot : line;
  const int row = vertical() ? line : slot;
  if (col < m_ColLength) m_ColRects[static_cast<std::size_t>(col)].size = std::max(m_ColRects[static_cast<std::size_t>(col)].size, r.width);
  if (row < m_RowLength) m_RowRects[static_cast<std::size_t>(row)].size = std::max(m_RowRects[static_cast<std::size_t>(row)].size, r.height);
}

// Fills the line sizes and, for a looping list, repeats them. Returns false when a callback
// changed the items; m_DataDirty is then set again and the next Update starts over.
bool UITableView::measureCells() {
  const int n = dataCount();
  growLines(n, true);
  const std::uint64_t changes = m_Changes;
  for (int i = 0; i < n; ++i) {
    Data& item = m_Datas[static_cast<std::size_t>(i)];
    if (item.dirty) {
      engine::Rect rect{};
      // A Fixed template is measured once per identifier and the result shared by its items. For
      // other modes a real cell is filled through onCellInit, measured and recycled, item by item.
      auto cached = std::find_if(m_Bounds.begin(), m_Bounds.end(), [&](const auto& b) { return b.first == item.ident; });
      UITableViewCell* t = cached == m_Bounds.end() ? templateFor(item.ident) : nullptr;
      if (cached != m_Bounds.end()) {
        rect = cached->second;
      } else if (t && t->mode == UITableViewCell::Mode::Fixed) {
        rect = measure(t->gameObject());
        m_Bounds.emplace_back(item.ident, rect);
      } else if (t && onCellInit) {
        UITableViewCell* cell = takeCell(i);
        // Making a cell runs its components' hooks, which may reach the items.
        if (cell && m_Changes != changes) {
          recycleCell(cell);
          m_DataDirty = true;
          return false;
        }
        if (cell) {
          cell->dataIndex = i;
          cell->cellIndex = i;
          notify(onCellInit, {engine::Value(id()), engine::Value(cell->id()), m_Datas[static_cast<std::size_t>(i)].userData});
          // After an edit, index `i` may belong to another item or to none, so the pass ends
          // before anything is written back.
          if (m_Changes != changes) {
            recycleCell(cell);
            m_DataDirty = true;
            return false;
          }
          rect = measure(cell->gameObject());
          recycleCell(cell);
        }
      }
      Data& again = m_Datas[static_cast<std::size_t>(i)];
      again.rect = rect;
      again.dirty = false;
    }
    widen(i, m_Datas[static_cast<std::size_t>(i)].rect);
  }
  if (!m_Loop || n == 0) return true;

  const int p = perLine();
  // A looping grid must end on a full line, or the next copy would begin in the middle of one.
  // Four items at three per line are repeated three times, which gives twelve cells on four full
  // lines.
  if (p > 1 && n % p > 0) {
    int k = 2;
    while (k < p && (k * n) % p != 0) ++k;
    growLines(k * n, false);
    for (int j = n; j < k * n; ++j) widen(j, m_Datas[static_cast<std::size_t>(j % n)].rect);
  }
  computeOffsets();
  const float length = vertical() ? m_ContentSize.y : m_ContentSize.x;
  const float view = viewLength();
  int copies = 3;
  if (length > 0 && length < view) copies = 3 * static_cast<int>(std::ceil(view / length));
  const int block = m_LineCount;
  growLines(copies * m_CellCount, false);
  std::vector<LineRect>& axis = axisArray();
  const int lines = vertical() ? m_RowLength : m_ColLength;
  // Repeated lines take the sizes of the first block, so no cell is measured twice.
  for (int l = block; l < lines; ++l) axis[static_cast<std::size_t>(l)] = axis[static_cast<std::size_t>(l % block)];
  return true;
}

// Each line starts after the one before it plus the spacing, and the last spacing is taken off the
// total. Three lines of 50 with spacing 10 start at 0, 60 and 120 and are 170 long; no lines give
// 0, not a negative length.
void UITableView::computeOffsets() {
  const auto walk = [](std::vector<LineRect>& a, int length, float spacing) {
    float total = 0;
    for (int i = 0; i < length; ++i) {
      LineRect& l = a[static_cast<std::size_t>(i)];
      l.offset = total;
      total += l.size + spacing;
    }
    return total == 0 ? 0.0f : total - spacing;
  };
  m_ContentSize.x = walk(m_ColRects, m_ColLength, m_Spacing.x);
  m_ContentSize.y = walk(m_RowRects, m_RowLength, m_Spacing.y);
}

const UITableView::LineRect& UITableView::lineRect(int line) const {
  static const LineRect none{};
  const std::vector<LineRect>& a = axisArray();
  const int length = vertical() ? m_RowLength : m_ColLength;
  return line >= 0 && line < length && line < m_LineCount ? a[static_cast<std::size_t>(line)] : none;
}

// ---- container and positions ----

void UITableView::sizeContainer() {
  computeOffsets();
  const glm::vec2 content = m_ContentSize + glm::vec2(static_cast<float>(m_Padding.left + m_Padding.right),
                                                      static_cast<float>(m_Padding.top + m_Padding.bottom));
  const int a = axis();
  const float view = viewLength();
  float length = content[a];
  m_SnapOffset = glm::vec2(0.0f);
  if (m_SnapCellCenter && !m_Loop) {
    // Adds room so the first line can stand in the middle at scroll position 0. With a view of
    // 300, a first line of 100 and padding 10, the offset is 90 and the line starts at 100. The
    // next line does the same for the last line at the far end.
    m_SnapOffset[a] = (view - lineRect(0).size) / 2 - leadingPadding();
    if (m_LineCount > 0) length += m_SnapOffset[a] + (view - lineRect(m_LineCount - 1).size) / 2 - trailingPadding();
  }
  if (engine::RectTransform* rt = m_Content.get()) rt->SetSizeWithCurrentAnchors(a, length);
  // Negative when the content is shorter than the view; setScrollPosition and OnPositionChanged
  // then keep the position at 0.
  m_StoredMaxScrollPosition = length - view;

  m_LayoutOffset = glm::vec2(0.0f);
  const engine::RectTransform* viewRect = m_RectTransform.get();
  const engine::Rect vr = viewRect ? viewRect->rect() : engine::Rect{};
  const glm::vec2 viewSize(vr.width, vr.height);
  const int across = 1 - a;
  // The alignment is read as row times three plus column, each 0, 1 or 2 for none, half or all of
  // the spare room. A value of 4 therefore centres both ways.
  const int alongPart = a == 1 ? m_Alignment / 3 : m_Alignment % 3;
  const int acrossPart = across == 0 ? m_Alignment % 3 : m_Alignment / 3;
  if (!m_Loop && content[a] < viewSize[a]) m_LayoutOffset[a] = (viewSize[a] - content[a]) * static_cast<float>(alongPart) / 2;
  m_LayoutOffset[across] = (viewSize[across] - content[across]) * static_cast<float>(acrossPart) / 2;

  if (m_Loop && m_LineCount > 0) {
    const int n = m_LineCount;
    // The list rests in its middle third. With nine lines of 100 and a view of 150, the resting
    // position is 300, and the jumps come below 150 and above 600. Either jump covers 300, one
    // whole third, so the same items appear at the same places.
    m_LoopPosition = lineRect(n / 3).offset;
    m_LoopFirstJumpTrigger = m_LoopPosition - view;
    m_LoopLastJumpTrigger = lineRect((n / 3) * 2).offset;
    float start = m_LoopPosition;
    if (m_SnapCellCenter) start = m_LoopPosition - (view - lineRect(n / 3).size) / 2;
    setScrollPosition(start);
  }
  updateActiveCells();
}

// Clamps to the scrollable range and passes the place on as a normalized position. Vertical lists
// count the other way there: with a maximum of 400, position 100 becomes 0.75, against 0.25 in a
// horizontal list.
void UITableView::setScrollPosition(float position) {
  const float max = std::max(0.0f, m_StoredMaxScrollPosition);
  if (!std::isfinite(position)) return;
  position = std::clamp(position, 0.0f, max);
  if (position == m_ScrollPosition) return;
  m_ScrollPosition = position;
  if (max <= 0) setNormalizedPosition(vertical() ? 1.0f : 0.0f);
  else setNormalizedPosition(vertical() ? 1 - position / max : position / max);
}

// With centred snapping the result puts the middle of the line in the middle of the view,
// otherwise the line's start at the view's. It may lie outside the range; setScrollPosition limits
// it.
float UITableView::ScrollPositionOfLine(int line) const {
  const LineRect& l = lineRect(line);
  if (m_Snapping && m_SnapCellCenter)
    return l.offset + m_SnapOffset[axis()] + leadingPadding() - (viewLength() - l.size) / 2;
  return l.offset;
}

int UITableView::LineAtPosition(float position) const {
  if (m_LineCount <= 0) return 0;
  const std::vector<LineRect>& a = axisArray();
  int lo = 0, hi = m_LineCount - 1, found = m_LineCount - 1;
  while (lo <= hi) {
    const int mid = lo + (hi - lo) / 2;
    const LineRect& l = a[static_cast<std::size_t>(mid)];
    if (l.offset + l.size >= position) {
      found = mid;
      hi = mid - 1;
    } else {
      lo = mid + 1;
    }
  }
  return found;
}

void UITableView::OnPositionChanged(float v) {
  const float max = m_StoredMaxScrollPosition;
  // Straight from the content, unclamped, so the visible cells follow a stretch past either end. A
  // round trip through the normalized value that lands within rounding of the stored position keeps
  // the stored one, so a line's exact start stays exact.
  const float position = max > 0 ? (vertical() ? max * (1 - v) : max * v) : 0.0f;
  if (std::abs(position - m_ScrollPosition) > 0.01f) m_ScrollPosition = position;
  if (m_Loop && m_LineCount > 0) {
    float jump = 0;
    if (m_ScrollPosition < m_LoopFirstJumpTrigger) jump = m_LoopPosition;
    else if (m_ScrollPosition > m_LoopLastJumpTrigger) jump = m_LoopPosition - m_LoopLastJumpTrigger;
    if (jump != 0) {
      // The content moves by whole copies of the lines; along a vertical list a later position is
      // further up.
      m_ScrollPosition += jump;
      ShiftContent(vertical() ? jump : -jump);
      // Without this the next step would see the shift as movement and report it again.
      UpdatePrevData();
    }
  }
  // Snapping is tried before the cells are updated, and both use the position after a loop jump.
  // The listeners below still get `v` as it came in.
  TrySnap(true);
  updateActiveCells();
  onValueChanged().Invoke(v);
}

// ---- active cells ----

void UITableView::activeRange(int& first, int& last) const {
  first = last = -1;
  if (m_Datas.empty() || m_LineCount <= 0) return;
  // Takes padding and centring room off the scroll position, because line offsets start at 0 with
  // the first line.
  const float s = m_ScrollPosition - leadingPadding() - m_SnapOffset[axis()];
  const float e = s + viewLength();
  const int firstLine = LineAtPosition(s);
  // The last line from there on that starts before the window's end.
  const std::vector<LineRect>& a = axisArray();
  int lo = firstLine, hi = m_LineCount - 1, lastLine = firstLine;
  while (lo <= hi) {
    const int mid = lo + (hi - lo) / 2;
    if (a[static_cast<std::size_t>(mid)].offset < e) {
      lastLine = mid;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  const int p = perLine();
  first = firstLine * p;
  last = std::min((lastLine + 1) * p - 1, m_CellCount - 1);
}

void UITableView::updateActiveCells() {
  int first = -1, last = -1;
  activeRange(first, last);
  const int curFirst = m_ActiveCellsStartIndex, curLast = m_ActiveCellsEndIndex;
  // A range inside the current one changes nothing, so cells just out of view stay until the range
  // passes an end. With 3 to 8 shown, 4 to 8 does nothing, while 4 to 9 recycles cell 3 and makes
  // cell 9.
  if (first >= curFirst && last <= curLast && curFirst >= 0) return;
  if (first == -1 && curFirst == -1) return;
  for (std::size_t i = 0; i < m_ActiveCells.size();) {
    UITableViewCell* c = m_ActiveCells[i].get();
    if (!c) {
      m_ActiveCells.erase(m_ActiveCells.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    // For an empty list both ends are -1, so every live cell counts as outside and is recycled.
    if (c->cellIndex < first || c->cellIndex > last) {
      recycleCell(c);
      continue;
    }
    ++i;
  }
  m_ActiveCellsStartIndex = first;
  m_ActiveCellsEndIndex = last;
  if (m_Datas.empty()) return;
  const std::uint64_t changes = m_Changes;
  for (int c = first; c <= last; ++c) {
    if (curFirst >= 0 && c >= curFirst && c <= curLast) continue;
    // The remainder leads repeated cells of a looping list back to their item: with four items,
    // cell 9 shows item 1.
    showCell(c, c % dataCount());
    // A script that changed the items from onCellInit gets a fresh layout on the next frame.
    if (m_Changes != changes || m_Datas.empty()) return;
  }
}

// Prefers a recycled cell with the same identifier and copies the template only when there is
// none. The cell it returns is in neither list, so the caller has to add it to m_ActiveCells or
// give it to recycleCell. Null means no container, no template or a failed copy.
UITableViewCell* UITableView::takeCell(int dataIndex) {
  const std::string& ident = m_Datas[static_cast<std::size_t>(dataIndex)].ident;
  engine::GameObject* container = m_Container.get();
  if (!container) return nullptr;
  for (std::size_t i = 0; i < m_RecycledCells.size(); ++i) {
    UITableViewCell* c = m_RecycledCells[i].get();
    if (!c || c->identifier != ident) continue;
    m_RecycledCells.erase(m_RecycledCells.begin() + static_cast<std::ptrdiff_t>(i));
    c->transform()->SetParent(container->transform(), false);
    return c;
  }
  UITableViewCell* t = templateFor(ident);
  if (!t) {
    engine::log::warn("table view {}: no cell template \"{}\"", gameObject()->name(), ident);
    return nullptr;
  }
  engine::GameObject* copy = engine::Instantiate(t->gameObject(), container);
  UITableViewCell* cell = copy ? copy->GetComponent<UITableViewCell>() : nullptr;
  if (!cell) return nullptr;
  ++m_CellsMade;
  // Templates are switched off, so a copy has to be switched on. The owner is set before Setup,
  // which may then use it.
  copy->SetActive(true);
  cell->tableView = this;
  cell->Setup();
  return cell;
}

void UITableView::showCell(int cellIndex, int dataIndex) {
  const std::uint64_t changes = m_Changes;
  UITableViewCell* cell = takeCell(dataIndex);
  if (!cell) return;
  // Listed before any script can run, so a rebuild or removal that comes first still finds the
  // cell and recycles it.
  m_ActiveCells.emplace_back(cell);
  cell->dataIndex = dataIndex;
  cell->cellIndex = cellIndex;
  cell->active = true;
  // Each step below may run scripts; once they change the items, the next rebuild takes over.
  if (m_Changes != changes) return;
  m_Datas[static_cast<std::size_t>(dataIndex)].ani = false;
  ApplyState(cell, m_Datas[static_cast<std::size_t>(dataIndex)].state, true);
  // A callback may also have recycled this very cell, which clears `active`; placing and filling
  // it would then disturb a spare.
  if (m_Changes != changes || !cell->active) return;
  const Data& item = m_Datas[static_cast<std::size_t>(dataIndex)];
  // Placing comes before onCellInit, so the handler finds the cell already in position and has the
  // last word on it.
  placeCell(cell, cellIndex, item);
  notify(onCellInit, {engine::Value(id()), engine::Value(cell->id()), item.userData});
}

void UITableView::placeCell(UITableViewCell* cell, int cellIndex, const Data& item) {
  engine::RectTransform* rt = rectOf(cell->gameObject());
  const engine::RectTransform* parent = m_Content.get();
  if (!rt || !parent) return;
  cell->transform()->setLocalScale(glm::vec3(1.0f));
  const int p = perLine();
  const int line = cellIndex / p, slot = cellIndex % p;
  const LineRect& col = (vertical() ? slot : line) < m_ColLength ? m_ColRects[static_cast<std::size_t>(vertical() ? slot : line)] : LineRect{};
  const LineRect& row = (vertical() ? line : slot) < m_RowLength ? m_RowRects[static_cast<std::size_t>(vertical() ? line : slot)] : LineRect{};
  const engine::Rect& r = item.rect;
  const int a = m_ChildAlignment;
  // Aligns the cell inside its column and subtracts r.x to get from left edge to pivot. In a
  // column of 100, a centred cell 60 wide with a central pivot has r.x = -30 and lands at 20 + 30
  // = 50, covering 20 to 80.
  const float x = col.offset + m_SnapOffset.x + m_LayoutOffset.x + (col.size - r.width) * static_cast<float>(a % 3) / 2 -
                  r.x + static_cast<float>(m_Padding.left);
  // Negative because the container's pivot is at its top and y points up. A row at 60 holding a
  // cell of equal height, 40 tall with a central pivot, gives -(60 + 20) = -80, so its top is at
  // -60.
  const float y = -(row.offset + m_SnapOffset.y + m_LayoutOffset.y + r.y + (row.size - r.height) * static_cast<float>(a / 3) / 2 +
                    static_cast<float>(m_Padding.top));
  // A cell stretched across the list keeps its place across it.
  const bool stretchedX = rt->anchorMin.x != rt->anchorMax.x;
  const bool stretchedY = rt->anchorMin.y != rt->anchorMax.y;
  setLocalPosition(*rt, *parent, {x, y}, !(vertical() && stretchedX), !(!vertical() && stretchedY));
}

// Also takes cells that are not in m_ActiveCells, such as those borrowed for measuring. The object
// is parked for takeCell, not destroyed, so the pointer stays usable after the call.
void UITableView::recycleCell(UITableViewCell* cell) {
  if (!cell) return;
  std::erase_if(m_ActiveCells, [cell](const auto& r) { return r.get() == cell; });
  m_RecycledCells.emplace_back(cell);
  if (engine::GameObject* recycled = m_RecycledContainer.get()) cell->transform()->SetParent(recycled->transform(), false);
  cell->active = false;
}

void UITableView::recycleAll() {
  // Each pass removes an entry, either here or inside recycleCell, which is what ends the loop.
  while (!m_ActiveCells.empty()) {
    UITableViewCell* c = m_ActiveCells.back().get();
    if (!c) {
      m_ActiveCells.pop_back();
      continue;
    }
    recycleCell(c);
  }
}

// ---- snapping and animation ----

void UITableView::TrySnap(bool moved) {
  // A snap starts only from rest or slow motion, with no drag or animation going on, and strictly
  // between the two ends, where the list would otherwise stop anywhere.
  if (m_Animation.running || !m_Snapping || m_Dragging || m_LineCount <= 0) return;
  if (!(m_ScrollPosition > 0 && m_ScrollPosition < m_StoredMaxScrollPosition)) return;
  if (std::abs(velocity()) > m_SnapVelocityThreshold) return;
  setVelocity(0);
  float p = m_ScrollPosition - leadingPadding();
  // Centred snapping compares the middle of the view with the lines, otherwise the view's start is
  // used.
  if (m_SnapCellCenter) p += viewLength() / 2 - m_SnapOffset[axis()];
  int line = LineAtPosition(p);
  const LineRect& l = lineRect(line);
  const float f = m_SnapCellCenter ? 1.0f : 0.5f;
  if (p > l.offset + l.size * f && line + 1 < m_LineCount) ++line;
  const float target = ScrollPositionOfLine(line);
  // A snap's own last step lands on the line; that move starts no second snap.
  if (moved && std::abs(target - m_ScrollPosition) < 0.01f) return;
  // A call without `moved` starts the animation even if the line is already in place, so
  // onSnapCompleted is still reported.
  startAnimation(target, 0.2f, line);
}

void UITableView::startAnimation(float to, float duration, int line) {
  m_Animation = Animation{true, m_ScrollPosition, to, duration, 0.0f, line};
}

// Places the list by the time elapsed before this frame, so the first step stays at the start.
// With a duration of 0.2 and frames of 0.1, the steps are start, halfway and end. The end is set
// exactly, not interpolated.
void UITableView::stepAnimation(float dt) {
  Animation& a = m_Animation;
  if (a.elapsed < a.duration) {
    setScrollPosition(a.from + (a.to - a.from) * std::clamp(a.elapsed / a.duration, 0.0f, 1.0f));
    a.elapsed += dt;
    return;
  }
  const int line = a.line;
  // Cleared before the handler runs, so that the handler meets a finished animation. Timed jumps
  // end here too and report the same way as snaps.
  a.running = false;
  setScrollPosition(a.to);
  notify(onSnapCompleted, {engine::Value(id()), engine::Value(line)});
}

// ---- pointer hooks ----

void UITableView::OnBeginDrag(PointerEventData& e) {
  // An animation left running would set the position against the finger in each frame.
  stopAnimation();
  UIScroller::OnBeginDrag(e);
}

void UITableView::OnEndDrag(PointerEventData& e) {
  // The base must clear m_Dragging first, because TrySnap refuses to start during a drag.
  UIScroller::OnEndDrag(e);
  TrySnap();
}

void UITableView::OnPointerClick(PointerEventData& e) {
  // A press stops a coasting list, possibly between two lines, and without a drag no OnEndDrag
  // follows. The click then brings it onto a line.
  if (e.button == 0) TrySnap();
}

// Scripts call these without a finger: a record of the primary button stands in for one.
void UITableView::scriptPointerClick() {
  PointerEventData e;
  OnPointerClick(e);
}
void UITableView::scriptPotentialDrag() {
  PointerEventData e;
  OnInitializePotentialDrag(e);
}
void UITableView::scriptEndDrag() {
  PointerEventData e;
  OnEndDrag(e);
}

// ---- notifications ----

void UITableView::notify(const engine::CallablePtr& f, std::initializer_list<engine::Value> args) const {
  // A missing function, or one whose script is gone, is passed over without an error, so callers
  // need not check.
  if (!f || !f->alive()) return;
  // Hold the function: the script may replace the field while it runs.
  const engine::CallablePtr keep = f;
  keep->callInto(std::span<const engine::Value>(args.begin(), args.size()), {});
}

// ---- script forms ----

void UITableView::scriptAddData(const engine::Value& data, std::optional<std::string> identifier, std::optional<bool> ani) {
  if (identifier) AddData(data, *identifier, ani.value_or(false));
  else AddData(data);
}

void UITableView::scriptAddDataAt(int index, const engine::Value& data, std::optional<bool> ani) {
  AddDataAt(index, data, ani.value_or(false));
}

void UITableView::scriptAddDataAtWith(int index, const engine::Value& data, const std::string& identifier,
                                      std::optional<bool> ani) {
  AddDataAt(index, data, identifier, ani.value_or(false));
}

void UITableView::scriptSetDataAt(int index, const engine::Value& data, std::optional<std::string> identifier) {
  if (identifier) SetDataAt(index, data, *identifier);
  else SetDataAt(index, data);
}

void UITableView::scriptSetData(const engine::Value& oldData, const engine::Value& newData,
                                std::optional<std::string> identifier) {
  if (identifier) SetData(oldData, newData, *identifier);
  else SetData(oldData, newData);
}

// A value that refers to a cell gives the index that cell shows; anything else, other objects
// included, is looked up as an item's data.
int UITableView::scriptGetDataIndex(const engine::Value& dataOrCell) const {
  if (dataOrCell.kind() == engine::ValueKind::Object) {
    engine::Object* o = engine::ObjectTable::find(dataOrCell.asObject());
    if (auto* cell = dynamic_cast<UITableViewCell*>(o)) return GetDataIndex(cell);
  }
  return GetDataIndex(dataOrCell);
}

engine::ValueList UITableView::cellListValues() const {
  engine::ValueList out;
  for (const auto& ref : m_CellList) out.push_back(ref ? engine::Value(ref.id()) : engine::Value());
  return out;
}

// Accepts cells or game objects that carry one. Other entries are left out with a warning, so the
// stored list may be shorter than the one passed in.
void UITableView::setCellListValues(const engine::ValueList& list) {
  m_CellList.clear();
  for (const engine::Value& v : list) {
    engine::Object* o = v.kind() == engine::ValueKind::Object ? engine::ObjectTable::find(v.asObject()) : nullptr;
    UITableViewCell* cell = dynamic_cast<UITableViewCell*>(o);
    if (!cell)
      if (auto* go = dynamic_cast<engine::GameObject*>(o)) cell = go->GetComponent<UITableViewCell>();
    if (cell) m_CellList.emplace_back(cell);
    else engine::log::warn("table view: a cell template without a UITableViewCell is left out");
  }
}

void UITableView::bind(engine::TypeRegistry::Builder<UITableView>& c) {
  using engine::ReadOnly;
  using engine::Script;
  using engine::Serialized;
  using engine::Value;
  c.base<UIScroller>().script();
  // Settings, saved with scenes and templates.
  c.property("m_CellList", &UITableView::cellListValues, &UITableView::setCellListValues, Serialized | Script);
  c.field("m_Alignment", &UITableView::m_Alignment);
  c.field("m_ChildAlignment", &UITableView::m_ChildAlignment);
  c.property(
      "m_Padding",
      [](const UITableView* t) { return std::vector<int>{t->m_Padding.left, t->m_Padding.right, t->m_Padding.top, t->m_Padding.bottom}; },
      [](UITableView* t, const std::vector<int>& p) {
        // Padding arrives as left, right, top, bottom; a list of any other length leaves the old
        // padding in place.
        if (p.size() != 4) return;
        t->m_Padding = Padding{p[0], p[1], p[2], p[3]};
      },
      Serialized | Script);
  c.field("m_Spacing", &UITableView::m_Spacing);
  // Bound through its setter, so a new value asks for a rebuild. m_Spacing above is a plain field,
  // which computeOffsets reads when the next rebuild comes.
  c.property("m_MaxPerLine", &UITableView::maxPerLine, &UITableView::setMaxPerLine, Serialized | Script);
  c.property("m_Cancelable", &UITableView::cancelable, &UITableView::setCancelable, Serialized | Script);
  c.property("m_MaxSelection", &UITableView::maxSelection, &UITableView::setMaxSelection, Serialized | Script);
  c.field("m_Snapping", &UITableView::m_Snapping);
  c.field("m_SnapCellCenter", &UITableView::m_SnapCellCenter);
  c.field("m_SnapVelocityThreshold", &UITableView::m_SnapVelocityThreshold);
  c.field("m_Loop", &UITableView::m_Loop);
  c.field("m_DelayFrames", &UITableView::m_DelayFrames);
  c.field("m_LongPressDelay", &UITableView::m_LongPressDelay);
  c.field("m_LongPressInterval", &UITableView::m_LongPressInterval);

  // Notifications.
  c.field("onCellInit", &UITableView::onCellInit, Script);
  c.field("onCellShown", &UITableView::onCellShown, Script);
  c.field("onSnapCompleted", &UITableView::onSnapCompleted, Script);
  c.field("onCellStateChanged", &UITableView::onCellStateChanged, Script);
  c.field("onCellClick", &UITableView::onCellClick, Script);
  c.field("onCellPress", &UITableView::onCellPress, Script);
  c.field("onCellDelayPress", &UITableView::onCellDelayPress, Script);
  c.field("onCellLongPress", &UITableView::onCellLongPress, Script);
  c.field("onSelected", &UITableView::onSelected, Script);
  c.field("onDeselected", &UITableView::onDeselected, Script);
  c.field("onSelectionChanged", &UITableView::onSelectionChanged, Script);

  // Items.
  c.method("AddData", &UITableView::scriptAddData);
  // Two forms share this name; they differ in whether an identifier stands before the optional
  // flag.
  c.method("AddDataAt", &UITableView::scriptAddDataAt);
  c.method("AddDataAt", &UITableView::scriptAddDataAtWith);
  c.method("SetDataAt", &UITableView::scriptSetDataAt);
  c.method("SetData", &UITableView::scriptSetData);
  c.method("RemoveDataAt", &UITableView::RemoveDataAt);
  c.method("RemoveData", &UITableView::RemoveData);
  c.method("Clear", &UITableView::scriptClear);
  c.method("ClearDelay", &UITableView::scriptClearDelay);
  c.method("Refresh", &UITableView::Refresh);
  c.method("JumpTo", &UITableView::scriptJumpTo);
  c.method("GetData", &UITableView::GetData);
  c.method("GetDataAt", &UITableView::GetDataAt);
  c.method("GetIdentifierAt", &UITableView::GetIdentifierAt);
  c.method("GetDataIndex", &UITableView::scriptGetDataIndex);
  c.method("GetCell", &UITableView::GetCell);
  c.method("GetCellAt", &UITableView::GetCellAt);
  c.property("maxPerLine", &UITableView::maxPerLine, &UITableView::setMaxPerLine);
  c.property("dataCount", &UITableView::dataCount);

  // Selection and states.
  c.method("SetSelectAt", &UITableView::scriptSetSelectAt);
  c.method("SetSelect", &UITableView::scriptSetSelect);
  c.method("SetDisableAt", &UITableView::scriptSetDisableAt);
  c.method("SetDisable", &UITableView::scriptSetDisable);
  c.method("IsSelected", &UITableView::IsSelected);
  c.method("IsDisabled", &UITableView::IsDisabled);
  c.method("IsDimmed", &UITableView::IsDimmed);
  c.property("selectedCount", &UITableView::selectedCount);
  c.property("selectedIndex", &UITableView::selectedIndex);
  c.property("selectedIndices", &UITableView::selectedIndices);
  c.property("selectedItem", &UITableView::selectedItem);
  c.property("selectedItems", &UITableView::selectedItems);
  c.property("maxSelection", &UITableView::maxSelection, &UITableView::setMaxSelection);
  c.property("cancelable", &UITableView::cancelable, &UITableView::setCancelable);
  // These three build their own pointer record, so a script can call them without arguments.
  c.method("OnPointerClick", &UITableView::scriptPointerClick);
  c.method("OnInitializePotentialDrag", &UITableView::scriptPotentialDrag);
  c.method("OnEndDrag", &UITableView::scriptEndDrag);
}

}  // namespace ui
