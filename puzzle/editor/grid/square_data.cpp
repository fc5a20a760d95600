/*
 * Keeps the shown views in step with the level grid. Notifications and pointer events change the
 * grid first, and the touched cells are then drawn again from it, so the screen objects hold no
 * level data of their own. The names of view, row and cell objects carry the numbers by which a
 * pointer hit is traced back to a cell, so they must match the grid's numbering. Delayed redraws
 * run as routines whose ids are kept, so that a newer request or a clear can stop them.
 */
#include "puzzle/editor/grid/square_data.h"

#include <algorithm>
#include <map>
#include <string>

#include "engine/content/scene_loader.h"
#include "engine/core/log.h"
#include "engine/core/world.h"
#include "puzzle/editor/grid/square_view.h"

namespace lc {

namespace {

// The side of a cell as a float, so that products with row and column numbers are float UI units.
constexpr float kSize = static_cast<float>(GameValue::SQUARE_SIZE);

// Adds the component when it is missing, so callers can place an object whatever its template
// held.
engine::RectTransform* rectOf(engine::GameObject* go) {
  auto* rt = go->GetComponent<engine::RectTransform>();
  return rt ? rt : go->AddComponent<engine::RectTransform>();
}

// Hangs a rectangle from its parent's top-left corner.
void placeTopLeft(engine::GameObject* go, glm::vec2 position, glm::vec2 size) {
  engine::RectTransform* rt = rectOf(go);
  // With both anchors on one point, sizeDelta is the rectangle's real size and anchoredPosition
  // its offset from the parent's corner. The y axis points up, so places further down have a
  // negative y.
  rt->anchorMin = rt->anchorMax = glm::vec2(0.0f, 1.0f);
  rt->pivot = glm::vec2(0.0f, 1.0f);
  rt->anchoredPosition = position;
  rt->sizeDelta = size;
}

// Layer slots are found by child order alone, so the template's children must follow the Slot
// enum. A missing child or one without an Image gives null, which resetLayer skips.
engine::Image* slotImage(engine::GameObject* cell, int slot) {
  engine::Transform* t = cell->transform();
  if (static_cast<std::size_t>(slot) >= t->childCount()) return nullptr;
  return t->GetChild(static_cast<std::size_t>(slot))->gameObject()->GetComponent<engine::Image>();
}

// A copy of the sprite turned by a multiple of 90 degrees (positive: counter-clockwise). UI images
// are drawn upright in their rectangles, so a turned decoration is a turned picture. Copies are kept
// while their sprite lives.
std::shared_ptr<engine::Sprite> turned(const std::shared_ptr<engine::Sprite>& s, int degrees) {
  // Brings the angle to 0..3 counter-clockwise quarter turns. The added 4 is needed because %
  // keeps the sign: -90 gives -1, then 3.
  const int quarter = ((degrees / 90) % 4 + 4) % 4;
  if (!s || quarter == 0) return s;
  struct Entry {
    std::weak_ptr<engine::Sprite> source;
    std::shared_ptr<engine::Sprite> copy;
  };
  static std::map<std::pair<const engine::Sprite*, int>, Entry> cache;
  auto key = std::make_pair(s.get(), quarter);
  if (auto it = cache.find(key); it != cache.end()) {
    // A new sprite can be allocated at the address of a destroyed one and so hit its key. The weak
    // pointer no longer locks to the same sprite then, and the stale entry is replaced.
    if (it->second.source.lock() == s) return it->second.copy;
    cache.erase(it);
  }
  const int w = s->width(), h = s->height();
  // A quarter turn swaps width and height; a half turn keeps them.
  const int nw = quarter == 2 ? w : h, nh = quarter == 2 ? h : w;
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
  const std::vector<std::uint8_t>& src = s->pixels();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int nx = 0, ny = 0;
      // For a 3 by 2 picture, the right end of the first row, (2, 0), goes to (0, 0), and the
      // first pixel, (0, 0), goes to (0, 2).
      if (quarter == 1) {  // counter-clockwise
        nx = y;
        ny = w - 1 - x;
      } else if (quarter == 2) {
        nx = w - 1 - x;
        ny = h - 1 - y;
      } else {  // clockwise
        nx = h - 1 - y;
        ny = x;
      }
      // Each pixel is four bytes, and both buffers are stored row by row, the target with its own
      // width nw.
      std::copy_n(&src[(static_cast<std::size_t>(y) * w + x) * 4], 4, &px[(static_cast<std::size_t>(ny) * nw + nx) * 4]);
    }
  auto copy = engine::Sprite::create(s->name() + "@" + std::to_string(quarter * 90), nw, nh, std::move(px));
  cache[key] = Entry{s, copy};
  return copy;
}

// The degrees a decoration id turns its picture by.
int decorationTurn(int id) {
  switch (id) {
    case 24: case 28: return -90;
    case 25: case 29: return 180;
    case 26: case 30: return 90;
    default: return 0;
  }
}

// One slot from (kind, id): the item's sprite in white, or, without one, the item's colour over
// whatever sprite the slot has (transparent for an item without a colour).
void resetLayer(ChangeType ct, int id, engine::Image* slot) {
  if (!slot) return;
  std::shared_ptr<engine::Sprite> sprite = GameValue::GetIcon(ct, id);
  if (!sprite) {
    // The slot's previous sprite stays in place here, so for an emptied layer it is the colour
    // that has to hide it.
    slot->color = GameValue::GetColor(ct, id);
    return;
  }
  if (ct == ChangeType::decoration) sprite = turned(sprite, decorationTurn(id));
  slot->setSprite(std::move(sprite));
  slot->color = engine::Color{1, 1, 1, 1};
}

// The group's number doubles as the icon id of its layer. A cell listed in two groups shows the
// lower number, and -1 stands for no group.
int firstGroupWith(const std::vector<std::vector<CellPos>>& groups, const CellPos& p) {
  for (std::size_t g = 0; g < groups.size(); ++g)
    if (std::find(groups[g].begin(), groups[g].end(), p) != groups[g].end()) return static_cast<int>(g);
  return -1;
}

// The grid can be destroyed during the wait, so it is held by a Ref and looked up again
// afterwards. The action is a plain function pointer, so it cannot capture anything and gets the
// grid as its argument.
engine::Routine after(engine::Ref<SquareData> grid, double seconds, void (*then)(SquareData&)) {
  co_await engine::WaitSeconds{seconds};
  if (SquareData* g = grid.get()) then(*g);
}

}  // namespace

void SquareData::Awake() {
  // The handlers capture this, so their subscriptions are stored and must not outlive the object;
  // OnDestroy drops them.
  subscriptions_.push_back(GameValue::onCreateView.subscribe([this](int h, int w, int y, int x) { addView(h, w, y, x); }));
  subscriptions_.push_back(GameValue::onScrollSceneView.subscribe(
      [this](bool isDel, int index, int num) { changeScrollSceneView(isDel, index, num); }));
  subscriptions_.push_back(GameValue::onClickIcon.subscribe([this](ChangeType ct, int id) { OnClickIcon(ct, id); }));
  subscriptions_.push_back(
      GameValue::onPointEnter.subscribe([this](int index, int y, int x, int t) { OnPointEnter(index, y, x, t); }));
  subscriptions_.push_back(GameValue::onCreateIcon.subscribe([this](ChangeType ct, int id) { OnCreateIcon(ct, id); }));
  subscriptions_.push_back(GameValue::onDeleteView.subscribe([this](int index) { OnDeleteView(index); }));
}

void SquareData::OnDestroy() { subscriptions_.clear(); }

void SquareData::OnEnable() { handlerEnabled(); }

void SquareData::OnDisable() {
  handlerDisabled();
  // The release may go unnoticed while the grid is disabled. With the flag left set, merely
  // hovering over cells would paint after it is enabled again.
  _isMouseDown = false;
}

// ---- notifications ----

void SquareData::addView(int h, int w, int y, int x) {
  if (h < 1 || w < 1) {
    engine::log::warn("SquareData: a view of {} rows and {} columns is not added", h, w);
    return;
  }
  // The grid gives the new view its number, so it is changed before the notifications go out and
  // before buildView, which reads the size from it.
  const int v = grid.addView(h, w, y, x);
  GameValue::index = v;
  GameValue::onCreateIcon(ChangeType::view, v);
  GameValue::onChangeView(v);
  buildView(v);
  resizeContent();
}

void SquareData::changeScrollSceneView(bool, int index, int num) {
  // The first parameter has no effect: index and num alone decide, and when the grid reports no
  // change the display is left as it is.
  if (!grid.changeScrollSceneView(index, num)) return;
  // The map's view is built again for its new size a second later.
  if (!views_.empty()) {
    if (engine::GameObject* go = views_.front().object.get()) engine::DestroyImmediate(go);
    // The entry is blanked rather than erased, so the later views keep their indices. With 0 rows
    // and columns, cellObject finds no cell in it until the rebuild.
    views_.front() = ViewDisplay{};
  }
  engine::World& w = engine::World::current();
  // Stopping the pending rebuild makes a quick series of size changes end in a single one, a
  // second after the last change.
  w.routines().stop(rebuild_);
  rebuild_ = w.routines().start(
      after(engine::Ref<SquareData>(this), 1.0,
            +[](SquareData& self) {
              // The views may have been removed during the wait.
              if (self.grid.views() == 0) return;
              self.buildView(0);
              self.resizeContent();
            }),
      engine::Ref<engine::Object>(this));
}

void SquareData::OnClickIcon(ChangeType ct, int id) {
  // For a view icon the id is the view's index. Other kinds are ignored.
  if (ct == ChangeType::view && id >= 0 && id < static_cast<int>(grid._posData.size())) {
    const ViewRect& r = grid._posData[static_cast<std::size_t>(id)];
    GameValue::onClickViewIcon(r.x, r.y, r.width, r.height);
  }
}

void SquareData::OnPointEnter(int index, int y, int x, int) {
  // The view under the pointer becomes the current one even when nothing is painted.
  changeView(index);
  if (GameValue::type == ChangeType::empty || !_isMouseDown) return;
  // CellPos takes x first, while the notification passes view, row, column. The call reaches this
  // point from entering a cell with the button held and from OnPointerDown for the first cell.
  const LevelGrid::Paint result = grid.paint(CellPos{x, y, index}, GameValue::type, GameValue::id, GameValue::isSpecial);
  if (result.painted) resetSquareView(index, y, x);
  if (result.openWeights) GameValue::showWeightView(result.openWeights);
}

void SquareData::OnPointEnterDoorData(int index, int y, int x) {
  // Neither the pressed button nor the current tool type is checked here, and the current view
  // stays as it was.
  const LevelGrid::Paint result = grid.doorTool(CellPos{x, y, index}, GameValue::id);
  if (result.painted) resetSquareView(index, y, x);
  if (result.openWeights) GameValue::showWeightView(result.openWeights);
}

void SquareData::OnCreateIcon(ChangeType ct, int) {
  // A new transmit or road icon gets an empty group, numbered by its place in the list; the id
  // passed in is not used. Reading a level relies on this too, as its groupWanted hook raises the
  // same notification.
  if (ct == ChangeType::transmit) grid._transmitData.emplace_back();
  else if (ct == ChangeType::road) grid._roadData.emplace_back();
}

void SquareData::OnDeleteView(int index) {
  // The grid decides first; if it refuses the index, the display stays untouched.
  if (!grid.deleteView(index)) return;
  // The display can hold fewer views than the grid, for instance when templates are not set, so
  // the index is checked again.
  if (static_cast<std::size_t>(index) < views_.size()) {
    if (engine::GameObject* go = views_[static_cast<std::size_t>(index)].object.get()) engine::DestroyImmediate(go);
    views_.erase(views_.begin() + index);
  }
  // The later views take the numbers one lower and move up into the freed rows.
  for (std::size_t v = 0; v < views_.size(); ++v)
    if (engine::GameObject* go = views_[v].object.get()) go->setName(std::to_string(v));
  // Positions, content size and cells are all taken from the grid after the deletion, where the
  // remaining views already have their new numbers.
  placeViews();
  resizeContent();
  redrawAll();
  // The last view becomes current: 3 views left give 2, and none left gives 0.
  GameValue::index = std::max(0, grid.views() - 1);
}

void SquareData::changeView(int index) {
  GameValue::index = index;
  GameValue::onChangeView(index);
}

void SquareData::showView(int index) {
  if (index >= 0 && static_cast<std::size_t>(index) < views_.size()) GameValue::onChangeView(index);
}

// With t = 5 the slots up to the piece stay visible and the obstacle, lock, map and door slots are
// hidden; t = -1 hides all ten.
void SquareData::hideMask(int t) {
  for (const ViewDisplay& v : views_)
    for (const auto& cell : v.cells)
      if (engine::GameObject* c = cell.get())
        for (int k = 0; k < kSlots && static_cast<std::size_t>(k) < c->transform()->childCount(); ++k)
          c->transform()->GetChild(static_cast<std::size_t>(k))->gameObject()->SetActive(k <= t);
}

// ---- display ----

engine::GameObject* SquareData::cellObject(int index, int y, int x) const {
  if (index < 0 || static_cast<std::size_t>(index) >= views_.size()) return nullptr;
  const ViewDisplay& v = views_[static_cast<std::size_t>(index)];
  if (y < 0 || x < 0 || y >= v.rows || x >= v.columns) return nullptr;
  // Cells lie row by row: in a view of 4 columns, row 2, column 3 is entry 2 * 4 + 3 = 11.
  return v.cells[static_cast<std::size_t>(y) * static_cast<std::size_t>(v.columns) + static_cast<std::size_t>(x)].get();
}

// Builds or replaces the display of one view. The grid must already contain the view, since rows
// and columns come from its map; without container, template or such a view nothing happens.
void SquareData::buildView(int v) {
  engine::GameObject* content = _content.get();
  engine::GameObject* viewTemplate = _squareView.get();
  if (!content || !viewTemplate || v >= grid.views()) return;
  const Grid& g = grid._mapData[static_cast<std::size_t>(v)];
  const int rows = static_cast<int>(g.height), columns = static_cast<int>(g.width);
  // The list is grown before the reference below is taken, because resizing can move its entries.
  if (static_cast<std::size_t>(v) >= views_.size()) views_.resize(static_cast<std::size_t>(v) + 1);
  ViewDisplay& d = views_[static_cast<std::size_t>(v)];
  if (engine::GameObject* old = d.object.get()) engine::DestroyImmediate(old);
  d = ViewDisplay{};
  engine::GameObject* view = engine::Instantiate(viewTemplate, content);
  view->setName(std::to_string(v));
  view->SetActive(true);
  // The corner is only a provisional place; placeViews moves the view to its real position once
  // the rows are built.
  placeTopLeft(view, glm::vec2(0.0f), glm::vec2(columns * kSize, rows * kSize));
  d.object = engine::Ref<engine::GameObject>(view);
  d.rows = rows;
  d.columns = columns;
  d.cells.reserve(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns));
  for (int i = 0; i < rows; ++i) {
    engine::GameObject* rowTemplate = (i % 2 == 0 ? _row1 : _row2).get();
    // Without an odd-row template the even one serves for every row. Without either, a bare row is
    // created, which has no cell to copy and ends in the error below.
    if (!rowTemplate) rowTemplate = _row1.get();
    engine::GameObject* row = rowTemplate ? engine::Instantiate(rowTemplate, view) : engine::GameObject::create("", view);
    row->setName(std::to_string(i));
    row->SetActive(true);
    // Rows go downwards, so their y is negative: with cells of 45 units, row 2 sits at -90.
    placeTopLeft(row, glm::vec2(0.0f, -i * kSize), glm::vec2(columns * kSize, kSize));
    engine::Transform* rt = row->transform();
    for (int j = 0; j < columns; ++j) {
      engine::GameObject* cell = nullptr;
      // Cells that came with the row template are used first; a wider view gets copies of the
      // first one. A template of 9 cells and a view of 12 columns makes 3 copies.
      if (static_cast<std::size_t>(j) < rt->childCount()) cell = rt->GetChild(static_cast<std::size_t>(j))->gameObject();
      else if (rt->childCount() > 0) cell = engine::Instantiate(rt->GetChild(0)->gameObject(), row);
      if (!cell) {
        engine::log::error("SquareData: the row template has no cell to copy");
        break;
      }
      cell->setName(std::to_string(j));
      cell->SetActive(true);
      placeTopLeft(cell, glm::vec2(j * kSize, 0.0f), glm::vec2(kSize, kSize));
      d.cells.emplace_back(cell);
    }
    // Cells of the template beyond this view's columns are not part of it.
    for (std::size_t j = static_cast<std::size_t>(columns); j < rt->childCount(); ++j)
      rt->GetChild(j)->gameObject()->SetActive(false);
  }
  if (d.cells.size() != static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns)) d.cells.resize(0);
  placeViews();
  redrawView(v);
}

void SquareData::placeViews() {
  for (std::size_t v = 0; v < views_.size() && v < grid._posData.size(); ++v)
    if (engine::GameObject* go = views_[v].object.get()) {
      // Grid positions count rows downwards and UI units go up, hence the sign: a view at column
      // 2, row 3 sits at (90, -135) with 45-unit cells.
      const ViewRect& r = grid._posData[v];
      rectOf(go)->anchoredPosition = glm::vec2(r.x * kSize, -r.y * kSize);
    }
}

void SquareData::resizeContent() {
  engine::GameObject* content = _content.get();
  if (!content) return;
  // Starting from 0 keeps the container's corner in the extent and gives an empty container when
  // there are no views.
  int right = 0, bottom = 0;
  for (const ViewRect& r : grid._posData) {
    right = std::max(right, r.x + r.width);
    bottom = std::max(bottom, r.y + r.height);
  }
  engine::RectTransform* rt = rectOf(content);
  rt->sizeDelta = glm::vec2(right * kSize, bottom * kSize);
  // A zero move only applies the limits again, so that content which shrank is not left scrolled
  // past its new end.
  scrollBy(glm::vec2(0.0f));
}

// Removes the display only and leaves the grid as it is. Objects go at once, so views that read
// builds straight afterwards do not share the container with old ones of the same names.
void SquareData::destroyViews() {
  for (ViewDisplay& v : views_) {
    for (const auto& cell : v.cells)
      if (engine::GameObject* c = cell.get())
        for (int k = 0; k < kSlots; ++k)
          if (engine::Image* img = slotImage(c, k)) img->setSprite(nullptr);
    if (engine::GameObject* go = v.object.get()) engine::DestroyImmediate(go);
  }
  views_.clear();
}

void SquareData::resetSquareView(int index, int y, int x) {
  engine::GameObject* cell = cellObject(index, y, x);
  const CellPos p{x, y, index};
  // The display may lag behind the grid, so both must know the cell.
  if (!cell || !grid.hasCell(p)) return;
  resetLayer(ChangeType::transmit, firstGroupWith(grid._transmitData, p), slotImage(cell, TransmitSlot));
  resetLayer(ChangeType::road, firstGroupWith(grid._roadData, p), slotImage(cell, RoadSlot));
  // The grid's layer numbers differ from the slot numbers: layer 6 is drawn in slot 2, for
  // example, and layer 2 in slot 5. Change both sides with care.
  resetLayer(ChangeType::decoration, grid.at(6, p), slotImage(cell, DecorationSlot));
  resetLayer(ChangeType::Mark, grid.at(5, p), slotImage(cell, MarkSlot));
  resetLayer(ChangeType::Bottom, grid.at(4, p), slotImage(cell, BottomSlot));
  // A random cell shows door icon 2 in its piece slot, in place of the piece stored for it.
  if (grid.isRandom(p)) resetLayer(ChangeType::door, 2, slotImage(cell, PieceSlot));
  else resetLayer(ChangeType::square, grid.at(2, p), slotImage(cell, PieceSlot));
  resetLayer(ChangeType::Obstacle, grid.at(1, p), slotImage(cell, ObstacleSlot));
  resetLayer(ChangeType::locks, grid.at(0, p), slotImage(cell, LockSlot));
  resetLayer(ChangeType::map, grid.at(3, p), slotImage(cell, MapSlot));
  // An entry in _doorData takes precedence over one in _doorEnderData; -1 means the cell has
  // neither.
  int door = -1;
  if (auto it = grid._doorData.find(p); it != grid._doorData.end()) door = it->second;
  else if (auto e = grid._doorEnderData.find(p); e != grid._doorEnderData.end()) door = e->second;
  resetLayer(ChangeType::door, door, slotImage(cell, DoorSlot));
  if (auto* background = cell->GetComponent<engine::Image>()) {
    // A piece value of -1 gives a plain white background. Otherwise row and column of equal parity
    // give C1, as in (1, 1), and unequal parity C2, as in (0, 1).
    if (grid.at(2, p) == -1) background->color = engine::Color{1, 1, 1, 1};
    else background->color = (y % 2 == 0) == (x % 2 == 0) ? C1 : C2;
  }
  if (engine::Image* map = slotImage(cell, MapSlot)) {
    engine::Transform* mt = map->gameObject()->transform();
    // Images of an earlier drawing are removed first, or they would pile up with every redraw.
    // Going from the last child down keeps the remaining indices valid while children vanish.
    for (std::size_t i = mt->childCount(); i-- > 0;) engine::DestroyImmediate(mt->GetChild(i)->gameObject());
    for (const rect& r : grid._specialList) {
      // Several entries may name the same cell; each adds an image, later ones on top.
      if (!(r.index == index && r.y == y && r.x == x)) continue;
      engine::GameObject* item = GameValue::CreateRandomColorImage(map->gameObject());
      item->setName("special");
      engine::RectTransform* rt = rectOf(item);
      // Anchors on opposite corners with a zero sizeDelta stretch the image over the whole map
      // slot.
      rt->anchorMin = glm::vec2(0.0f);
      rt->anchorMax = glm::vec2(1.0f);
      rt->sizeDelta = glm::vec2(0.0f);
      auto* image = item->GetComponent<engine::Image>();
      // The extra image takes no pointer hits, leaving them to the objects beneath.
      image->raycastTarget = false;
      image->setSprite(GameValue::GetIcon(r.ty, r.id));
      image->color = engine::Color{1, 1, 1, 1};
    }
  }
  GameValue::showSquareView(cell);
}

void SquareData::redrawView(int v) {
  if (v < 0 || static_cast<std::size_t>(v) >= views_.size()) return;
  const ViewDisplay& d = views_[static_cast<std::size_t>(v)];
  for (int i = 0; i < d.rows; ++i)
    for (int j = 0; j < d.columns; ++j) resetSquareView(v, i, j);
}

void SquareData::redrawAll() {
  for (std::size_t v = 0; v < views_.size(); ++v) redrawView(static_cast<int>(v));
}

void SquareData::scrollBy(glm::vec2 delta) {
  engine::GameObject* content = _content.get();
  if (!content) return;
  engine::RectTransform* rt = rectOf(content);
  const engine::Transform* parent = content->transform()->parent();
  auto* window = parent ? parent->gameObject()->GetComponent<engine::RectTransform>() : nullptr;
  // Without a window rectangle the content counts as its own window, which leaves no room to
  // scroll and holds it at the corner.
  const engine::Rect view = window ? window->rect() : engine::Rect{0, 0, rt->sizeDelta.x, rt->sizeDelta.y};
  glm::vec2 at = rt->anchoredPosition + delta;
  // Content hangs from the window's top-left corner: it moves left (x < 0) and up (y > 0).
  at.x = std::clamp(at.x, std::min(0.0f, view.width - rt->sizeDelta.x), 0.0f);
  // Content 900 high in a window of 600 can move up by 0 to 300. Content lower than the window
  // gets the range 0 to 0 and stays at the top, which also keeps the clamp bounds in order.
  at.y = std::clamp(at.y, 0.0f, std::max(0.0f, rt->sizeDelta.y - view.height));
  rt->anchoredPosition = at;
}

// ---- saving and loading ----

void SquareData::wairt(std::string& str) { grid.write(str); }

void SquareData::read(const engine::Value& lt) {
  // The old views go before the grid is read, because the hooks build the new ones during the
  // reading.
  destroyViews();
  LevelGrid::ReadHooks hooks;
  // Runs for a view the grid has just added, following the same order as addView; the content is
  // sized once at the end instead of per view.
  hooks.viewAdded = [this](int v) {
    GameValue::index = v;
    GameValue::onCreateIcon(ChangeType::view, v);
    GameValue::onChangeView(v);
    buildView(v);
  };
  hooks.groupWanted = [](ChangeType kind) { GameValue::onCreateIcon(kind, 0); };
  try {
    grid.read(lt, hooks);
  } catch (...) {
    // Views built before the failure remain, so the content is fitted to them before the error
    // goes on to the caller.
    resizeContent();
    throw;
  }
  resizeContent();
  engine::World& w = engine::World::current();
  w.routines().stop(redraw_);
  // The cells were first drawn by buildView in the middle of the reading, so they are drawn once
  // more when the whole level is in the grid.
  redraw_ = w.routines().start(after(engine::Ref<SquareData>(this), 0.05, +[](SquareData& self) { self.redrawAll(); }),
                               engine::Ref<engine::Object>(this));
}

void SquareData::clear() {
  engine::World& w = engine::World::current();
  // Both delayed jobs are stopped first, so that neither draws into the state that follows the
  // clear.
  w.routines().stop(rebuild_);
  w.routines().stop(redraw_);
  destroyViews();
  grid.clear();
  resizeContent();
  _isMouseDown = false;
}

// ---- pointer input ----

unsigned SquareData::pointerEvents() const {
  // Without a tool a drag scrolls the grid; with one it paints the cells it enters.
  const unsigned scroll = GameValue::type == ChangeType::empty ? (PotentialDrag | BeginDrag | Drag | EndDrag) : 0u;
  return Down | Up | Exit | Click | Scroll | scroll;
}

void SquareData::OnPointerDown(ui::PointerEventData& ev) {
  // Must be set before OnPointEnter, which paints only while the button is down. The pressed cell
  // was entered earlier, so it needs this call to be painted.
  _isMouseDown = true;
  // The object under the pointer may be a layer image inside the cell, so the search climbs to the
  // cell itself.
  engine::GameObject* cell = SquareView::cellObjectOf(ev.pointerEnter.get());
  const auto p = SquareView::cellOf(cell);
  if (!p) return;
  OnPointEnter(p->index, p->y, p->x, 0);
  GameValue::showSquareView(cell);
}

void SquareData::OnPointerUp(ui::PointerEventData&) { _isMouseDown = false; }

// Leaving the grid ends the stroke; coming back with the button still held paints nothing until
// the next press.
void SquareData::OnPointerExit(ui::PointerEventData&) { _isMouseDown = false; }

void SquareData::OnPointerClick(ui::PointerEventData& ev) {
  engine::GameObject* cell = SquareView::cellObjectOf(ev.pointerEnter.get());
  const auto p = SquareView::cellOf(cell);
  if (!p) return;
  changeView(p->index);
  GameValue::showSquareView(cell);
}

void SquareData::OnDrag(ui::PointerEventData& ev) { scrollBy(glm::vec2(ev.delta.x, ev.delta.y)); }

void SquareData::OnScroll(ui::PointerEventData& ev) {
  // The signs work out to (x, -y) times the cell size: a scroll of y = -1 moves the content up by
  // one cell, showing the rows below.
  scrollBy(glm::vec2(-ev.scrollDelta.x, ev.scrollDelta.y) * -kSize);
}

void SquareData::bind(engine::TypeRegistry::Builder<SquareData>& c) {
  c.base<DataView>().script();
  c.field("_squareView", &SquareData::_squareView);
  c.field("_row1", &SquareData::_row1);
  c.field("_row2", &SquareData::_row2);
  c.field("_content", &SquareData::_content);
  c.method("hideMask", &SquareData::hideMask);
  c.method("showView", &SquareData::showView);
  c.staticMethod("changeView", &SquareData::changeView);
}

}  // namespace lc
