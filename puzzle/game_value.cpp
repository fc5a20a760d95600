/*
 * Keeps one puzzle board as static state and lets scripts load it, query it, change it and animate
 * moves on it. initLevelData reads and checks a whole script table before it replaces the layer
 * grids; the cell operations then work on those grids. On a whole-map level rows are global, while
 * on other levels most operations take rows counted from the top of GAME_SIZE and add its y before
 * touching a grid. Loading leaves GAME_SIZE and MOVE_SIZE as they were, so they must be set to
 * suit the level before view-relative calls give useful answers. The bind functions at the end
 * expose all this to scripts.
 */
#include "puzzle/game_value.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/motion/tweens.h"
#include "engine/render/camera.h"
#include "puzzle/script_table.h"
#include "engine/ui/ui.h"
#include "frame/event_manager.h"
#include "frame/lua_util.h"
#include "puzzle/pebble_main.h"

namespace puzzle {

namespace {

engine::Ref<PebbleMain>& emainRef() {
  static engine::Ref<PebbleMain> ref;
  return ref;
}

// Empty until COLOR_LIST() is first called, and emptied again by reset().
std::unique_ptr<ColorList>& colorListSlot() {
  static std::unique_ptr<ColorList> list;
  return list;
}

// Being noreturn, it lets integer() end in a catch block without a return value.
[[noreturn]] void fail(const std::string& what) { throw std::invalid_argument("initLevelData: " + what); }


// A level number: the text of the script value as a decimal integer.
int integer(const engine::Value* v, const std::string& where) {
  // Takes a pointer so that callers can pass a lookup result straight in. This test stays outside
  // the try block, or its message would be caught and replaced by the one below.
  if (!v) fail(where + " is missing");
  try {
    return frame::LuaUtil::GetIntByLua(*v);
  } catch (const std::exception&) {
    fail(where + " is not a whole number (" + v->describe() + ")");
  }
}

// Script tables count from 1 and the grid from 0, so the second value of the third row lands in
// at(2, 1). Rows or values beyond height and width are ignored, while a short table throws. In
// messages the layer number counts from 0, like the Layer enum, but rows and values count from 1.
LayerGrid readLayer(const engine::Value& table, std::size_t layer, int height, int width) {
  const std::string name = "layer " + std::to_string(layer);
  if (!isTable(table)) fail(name + " is not a table (" + table.describe() + ")");
  LayerGrid g;
  g.height = height;
  g.width = width;
  g.cells.resize(static_cast<std::size_t>(height) * width);
  for (int r = 0; r < height; ++r) {
    const engine::Value* row = entry(table, static_cast<std::size_t>(r) + 1);
    const std::string rowName = name + " row " + std::to_string(r + 1);
    if (!row) fail(rowName + " is missing (the level has " + std::to_string(height) + " rows)");
    if (!isTable(*row)) fail(rowName + " is not a table (" + row->describe() + ")");
    for (int c = 0; c < width; ++c)
      g.at(r, c) = integer(entry(*row, static_cast<std::size_t>(c) + 1), rowName + " value " + std::to_string(c + 1));
  }
  return g;
}

const char* truth(bool b) { return b ? "True" : "False"; }

// Accepts a game object or a component of one. It gives null for other values, for an object that
// is no longer found and for a component without a game object; DOMovePath then does nothing.
engine::Transform* transformOf(const engine::Value& v) {
  if (v.kind() != engine::ValueKind::Object) return nullptr;
  engine::Object* o = engine::ObjectTable::find(v.asObject());
  if (auto* go = dynamic_cast<engine::GameObject*>(o)) return go->transform();
  if (auto* c = dynamic_cast<engine::Component*>(o)) return c->gameObject() ? c->transform() : nullptr;
  return nullptr;
}

// Accepts three shapes: an engine Rect of floats, the board's own Rect, or a list whose first four
// entries are x, y, width and height. Further list entries are ignored. The board's Rect already
// holds ints, so it skips the whole-number test.
CellRect cellRectFrom(const engine::Value& v, const char* name) {
  auto whole = [name](double d) {
    // Fractions, infinities and NaN are refused, so 2.5 throws instead of becoming 2. The bound of
    // 1e9 keeps the cast below within the range of int.
    if (!std::isfinite(d) || std::floor(d) != d || std::abs(d) > 1e9)
      throw engine::BindingError(std::string("GameValue.") + name + ": " + std::to_string(d) + " is not a whole number");
    return static_cast<int>(d);
  };
  if (v.kind() == engine::ValueKind::Rect) {
    const engine::Rect r = v.asRect();
    return {whole(r.x), whole(r.y), whole(r.width), whole(r.height)};
  }
  if (v.kind() == engine::ValueKind::Object)
    if (auto* r = dynamic_cast<Rect*>(engine::ObjectTable::find(v.asObject()))) return {r->x, r->y, r->width, r->height};
  if (v.kind() == engine::ValueKind::List && v.asList().size() >= 4) {
    const auto& l = v.asList();
    // All four types are checked before any conversion, so that the error can name the entry,
    // counted from 1.
    for (std::size_t i = 0; i < 4; ++i)
      if (!l[i].isNumber())
        throw engine::BindingError(std::string("GameValue.") + name + ": entry " + std::to_string(i + 1) + " is not a number");
    return {whole(l[0].asNumber()), whole(l[1].asNumber()), whole(l[2].asNumber()), whole(l[3].asNumber())};
  }
  throw engine::BindingError(std::string("GameValue.") + name + " takes a Rect, a board Rect or {x, y, width, height}, not " +
                             v.describe());
}

// Scripts get a copy in floats, so changing it does not move the board's rectangle; they must
// assign the property. Floats hold whole numbers exactly up to 16,777,216.
engine::Value rectValue(const CellRect& r) {
  return engine::Value(engine::Rect{static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.width),
                                    static_cast<float>(r.height)});
}

}  // namespace

// ---- ColorList ----

engine::Color ColorList::Get(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= colors.size()) return {0, 0, 0, 0};
  return colors[static_cast<std::size_t>(index)];
}

bool ColorList::Set(int index, engine::Color color) {
  if (index < 0 || static_cast<std::size_t>(index) >= colors.size()) return false;
  colors[static_cast<std::size_t>(index)] = color;
  return true;
}

engine::Color ColorList::at(int index) const {
  // The size is made signed before 1 is taken off, so an empty list reports its last index as -1
  // and not as a huge unsigned number.
  if (index < 0 || static_cast<std::size_t>(index) >= colors.size())
    throw std::out_of_range("index " + std::to_string(index) + " is outside the colour list (0 to " +
                            std::to_string(static_cast<long long>(colors.size()) - 1) + ")");
  return colors[static_cast<std::size_t>(index)];
}

void ColorList::put(int index, engine::Color color) {
  // Called only for its range check: it throws before anything is written.
  at(index);
  colors[static_cast<std::size_t>(index)] = color;
}

void ColorList::Resize(int count) {
  // The old colours are not kept: resizing 10 entries to 5 leaves 5 transparent black ones. A
  // negative count gives an empty list.
  colors.assign(static_cast<std::size_t>(std::clamp(count, 0, kMaxEntries)), engine::Color{0, 0, 0, 0});
}

std::unique_ptr<ColorList> ColorList::make(std::size_t count) {
  auto l = std::make_unique<ColorList>(count);
  l->setType(engine::registry().find<ColorList>());
  return l;
}

void ColorList::bind(engine::TypeRegistry::Builder<ColorList>& c) {
  c.script();
  c.property("Length", &ColorList::Length);
  c.method("Get", &ColorList::Get);
  c.method("Set", &ColorList::Set);
  c.method("Resize", &ColorList::Resize);
  c.method("[]", &ColorList::at);
  c.method("[]=", &ColorList::put);
}

// ---- GameValue state ----

PebbleMain* GameValue::emain() { return emainRef().get(); }
void GameValue::setEmain(PebbleMain* main) { emainRef() = engine::Ref<PebbleMain>(main); }

ColorList& GameValue::COLOR_LIST() {
  auto& slot = colorListSlot();
  // The full-size list is allocated here once. The reference stays good until reset() destroys the
  // list, because setColorList changes the contents and not the object.
  if (!slot) slot = ColorList::make(kColorListSize);
  return *slot;
}

// Copies the colours and does not adopt the object, so later changes to the caller's list do not
// reach the board, and pointers to the board's list stay valid.
void GameValue::setColorList(const ColorList* list) {
  ColorList& mine = COLOR_LIST();
  if (list == &mine) return;
  if (list) mine.colors = list->colors;
  else mine.colors.clear();
}

// Works on local variables up to the last three assignments, so a failure in any check or in the
// script function leaves the previous level in place. New checks belong before that point.
void GameValue::initLevelData(const engine::Value& lv) {
  if (lv.kind() != engine::ValueKind::Map) fail("the level is not a table with named entries (" + lv.describe() + ")");
  const int type = integer(field(lv, "levelType"), "levelType");
  const engine::Value* dataList = field(lv, "dataList");
  if (!dataList) fail("dataList is missing");
  if (dataList->kind() != engine::ValueKind::Function) fail("dataList is not a function (" + dataList->describe() + ")");
  const int width = integer(field(lv, "width"), "width");
  const int height = integer(field(lv, "height"), "height");
  // Both the sides and the area are limited: 4096 by 256 is exactly kMaxCells and passes, 4096 by
  // 257 does not. This must come before readLayer, which allocates from these sizes.
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide ||
      static_cast<long long>(width) * height > kMaxCells)
    fail("a board of " + std::to_string(height) + " rows and " + std::to_string(width) + " columns is out of range");
  const engine::CallablePtr& fn = dataList->asFunction();
  if (!fn || !fn->alive()) fail("dataList cannot be called");
  // The results must outlive the loop below, since layers refers into this vector.
  const std::vector<engine::Value> results = fn->call({});
  if (results.empty() || !isTable(results.front())) fail("dataList() did not return a list of layers");
  const engine::Value& layers = results.front();
  std::vector<LayerGrid> grids;
  // Layers are read from entry 1 up to the first missing one, so a gap ends the list: with entries
  // 1, 2 and 4, only two layers are loaded.
  for (std::size_t k = 1;; ++k) {
    const engine::Value* layer = entry(layers, k);
    if (!layer) break;
    if (k > kMaxLayers) fail("dataList() returned more than " + std::to_string(kMaxLayers) + " layers");
    grids.push_back(readLayer(*layer, k - 1, height, width));
  }
  if (grids.empty()) fail("dataList() returned no layers");
  // Everything was read: only now does the board change.
  _type = type;
  GameData_ = std::move(grids);
  // All marks start at 0. The size must equal that of the layers, because cellTest uses one index
  // for both without a second bounds check.
  _isFixedState = LayerGrid{height, width, std::vector<int>(static_cast<std::size_t>(height) * width, 0)};
}

// ---- cells ----

bool GameValue::isEffectivePosition(int y, int x) { return GAME_SIZE.contains(y, x); }

bool GameValue::isInCurrentView(int y, int x) { return wholeMap() ? isEffectivePosition(y, x) : inView(y, x); }

// On a view-by-view level only the row is shifted: with GAME_SIZE.y at 9, row 2 reads global row
// 11, while x is already a global column. Outside the area the answer is 0, although IsFixed
// reports a cell outside the view as fixed.
int GameValue::GetFixed(int y, int x) {
  if (wholeMap()) return GAME_SIZE.contains(y, x) ? fixedAt(y, x) : 0;
  return inView(y, x) ? fixedAt(y + GAME_SIZE.y, x) : 0;
}

void GameValue::SetFixed(int b, int y, int x) {
  int row = y;
  if (wholeMap()) {
    // A whole-map level limits writes to MOVE_SIZE, while GetFixed reads within GAME_SIZE.
    if (!MOVE_SIZE.contains(y, x)) return;
  } else {
    if (!inView(y, x)) return;
    row = y + GAME_SIZE.y;
  }
  // The rectangles are set apart from the level and may reach past its grid, so the global cell is
  // tested again.
  if (_isFixedState.inside(row, x)) _isFixedState.at(row, x) = b;
}

// Both cells must hold a movable piece; an empty cell fails, since isMoveTo is the test for those.
bool GameValue::canMove(int y, int x, int y1, int x1) { return canMove(y, x) && canMove(y1, x1); }

// Swaps the piece and its lock between two cells; obstacles, ground, the other layers and the
// fixed marks stay where they are. It does not ask canMove, so the caller decides whether the move
// is allowed.
void GameValue::exchange(int originy, int originx, int finishy, int finishx) {
  // Both cells must hold data: swapping with a cell outside the grid or view would store the
  // "outside" answer as a cell value.
  if (wholeMap()) {
    if (GetGlobalData(Pieces, originy, originx) == kOutside || GetGlobalData(Pieces, finishy, finishx) == kOutside) return;
    for (int layer : {int(Pieces), int(Locks)}) {
      // Both values are read before either is written; otherwise the second read would return the
      // value just stored.
      const int a = GetGlobalData(layer, originy, originx);
      const int b = GetGlobalData(layer, finishy, finishx);
      if (a == kOutside || b == kOutside) continue;
      SetGlobalData(layer, a, finishy, finishx);
      SetGlobalData(layer, b, originy, originx);
    }
    return;
  }
  // GetData and SetData take view rows here, so a cell outside the current view reads as kOutside
  // and the exchange does nothing, even if the grid holds that cell.
  if (GetData(Pieces, originy, originx) == kOutside || GetData(Pieces, finishy, finishx) == kOutside) return;
  for (int layer : {int(Pieces), int(Locks)}) {
    const int a = GetData(layer, originy, originx);
    const int b = GetData(layer, finishy, finishx);
    if (a == kOutside || b == kOutside) continue;
    SetData(layer, a, finishy, finishx);
    SetData(layer, b, originy, originx);
  }
}

// Tells whether a cell holds a piece with no obstacle and no lock, and logs the details. It is
// stricter than canMove, which accepts locks up to 2, and it leaves the fixed mark out of the
// answer. Rows are global on every level type. A cell outside the grid reads -10000, which passes
// the obstacle and lock tests but fails the piece test.
bool GameValue::GF(int y, int x) {
  const int piece = GetGlobalData(Pieces, y, x);
  const int obstacle = GetGlobalData(Obstacles, y, x);
  const int lock = GetGlobalData(Locks, y, x);
  // Used only in the log line; it does not affect the result.
  const bool emptyTarget = piece == EMPTY && obstacle <= 0 && lock < 1;
  const int fixed = _isFixedState.inside(y, x) ? _isFixedState.at(y, x) : kOutside;
  engine::log::info("{}>{} >> {} >>  {} >> {}", y, x, truth(MOVE_SIZE.contains(y, x)), fixed, truth(emptyTarget));
  return piece >= 1 && obstacle <= 0 && lock < 1;
}

// ---- positions and motion ----

glm::vec3 GameValue::convertPosition(int y, int x) { return {static_cast<float>(x), static_cast<float>(-y), 0.0f}; }

glm::vec3 GameValue::convertPosition(glm::vec3 pos) {
  return {std::trunc(pos.y), -std::trunc(pos.x), 0.0f};
}

// Turns {row, column} entries into local positions in the same order: {3, 5} becomes (5, -3, 0),
// as rows grow downwards. A missing or empty list gives no value, while one bad entry throws and
// discards the whole path.
std::optional<std::vector<glm::vec3>> GameValue::CreatePosition(const std::optional<engine::ValueList>& data) {
  if (!data || data->empty()) return std::nullopt;
  std::vector<glm::vec3> out;
  out.reserve(data->size());
  for (std::size_t i = 0; i < data->size(); ++i) {
    const engine::Value& e = (*data)[i];
    const engine::Value* row = entry(e, 1);
    const engine::Value* column = entry(e, 2);
    if (!row || !column)
      throw std::invalid_argument("CreatePosition: entry " + std::to_string(i + 1) + " is not {row, column}");
    int r = 0, c = 0;
    try {
      r = frame::LuaUtil::GetIntByLua(*row);
      c = frame::LuaUtil::GetIntByLua(*column);
    } catch (const std::exception&) {
      throw std::invalid_argument("CreatePosition: entry " + std::to_string(i + 1) + " does not hold whole numbers");
    }
    out.push_back(convertPosition(r, c));
  }
  return out;
}

engine::Tween* GameValue::DOMovePath(const engine::Value& t, engine::CallablePtr fun,
                                     const std::optional<engine::ValueList>& posList, double duration) {
  // The object is looked up before the path is read, so a missing object returns null even when
  // the path is bad.
  engine::Transform* tr = transformOf(t);
  if (!tr) return nullptr;
  // The path is built before any running motion is killed, so a bad list throws and leaves the
  // current motion going.
  auto points = CreatePosition(posList);
  if (!points) throw std::invalid_argument("DOMovePath: the path has no cells");
  // A new motion of the piece replaces the one it has; from where the piece is when the motion
  // starts, through the cells at one speed.
  for (engine::Tween* old : engine::Tweens::TweensOf(tr))
    if (old->target() == tr && old->channel() == engine::Tween::Channel::LocalPosition) old->Kill();
  engine::Tween* tween = engine::Tweens::LocalPath(tr, std::move(*points), duration, engine::PathType::Linear, 10);
  if (tween && fun) tween->OnComplete(std::move(fun));
  return tween;
}

void GameValue::InvokeViewTargetComplete(int b) {
  // The callback may clear or replace viewTargetComplete while it runs, for example through GC();
  // the local copy keeps it alive until the call returns.
  if (const engine::CallablePtr f = viewTargetComplete) {
    const engine::Value arg(b);
    f->call(std::span<const engine::Value>(&arg, 1));
  }
}

// Drops the callback and the layers, so loaded() turns false and cell reads answer kOutside. The
// level type, rectangles, fixed marks and colours stay, unlike after reset().
void GameValue::GC() {
  viewTargetComplete.reset();
  GameData_.clear();
}

// Null while no PebbleMain is set, and so are the camera and event manager below; callers must
// test for it.
engine::Canvas* GameValue::pebbleCanvas() {
  PebbleMain* m = emain();
  return m ? m->_eCanvas.get() : nullptr;
}

engine::Camera* GameValue::pebbleCamera() {
  PebbleMain* m = emain();
  return m ? m->_eCamera.get() : nullptr;
}

frame::EventManager* GameValue::PEBBLE_EVENT() {
  PebbleMain* m = emain();
  return m ? m->_pebbleEvent.get() : nullptr;
}

void GameValue::reset() {
  viewTargetComplete.reset();
  gameState_ = GameState::Init;
  GAME_SIZE = {};
  MOVE_SIZE = {};
  VIEW_INDEX = 0;
  GameData_.clear();
  _isFixedState = {};
  _type = 0;
  emainRef() = {};
  // Destroys the list, so references taken from COLOR_LIST() must not be used after this.
  colorListSlot().reset();
}

void GameValue::bind(engine::TypeRegistry::Builder<GameValue>& c) {
  c.script();
  c.staticProperty("viewTargetComplete", [] { return viewTargetComplete; },
                   [](engine::CallablePtr f) { viewTargetComplete = std::move(f); });
  // Bound without a setter: scripts can read the state, and only host code changes it through
  // setGameState.
  c.staticProperty("GAME_STATE", [] { return GAME_STATE(); });
  c.staticProperty("EMPTY", [] { return EMPTY; });
  // The setter takes a plain value so that cellRectFrom can accept each of its shapes. If that
  // throws, the assignment never happens and the old rectangle stays.
  c.staticProperty("GAME_SIZE", [] { return rectValue(GAME_SIZE); },
                   [](const engine::Value& v) { GAME_SIZE = cellRectFrom(v, "GAME_SIZE"); });
  c.staticProperty("MOVE_SIZE", [] { return rectValue(MOVE_SIZE); },
                   [](const engine::Value& v) { MOVE_SIZE = cellRectFrom(v, "MOVE_SIZE"); });
  c.staticProperty("VIEW_INDEX", [] { return VIEW_INDEX; }, [](int v) { VIEW_INDEX = v; });
  c.staticProperty("COLOR_LIST", [] { return &COLOR_LIST(); }, [](ColorList* l) { setColorList(l); });
  c.staticProperty("pebbleCanvas", [] { return pebbleCanvas(); });
  c.staticProperty("pebbleCamera", [] { return pebbleCamera(); });
  c.staticProperty("PEBBLE_EVENT", [] { return PEBBLE_EVENT(); });

  c.staticMethod("initLevelData", &initLevelData);
  c.staticMethod("GetGlobalData", &GetGlobalData);
  c.staticMethod("SetGlobalData", &SetGlobalData);
  c.staticMethod("GetData", &GetData);
  c.staticMethod("SetData", &SetData);
  c.staticMethod("EqualsID", &EqualsID);
  c.staticMethod("isEffectivePosition", &isEffectivePosition);
  c.staticMethod("isInCurrentView", &isInCurrentView);
  c.staticMethod("IsFixed", &IsFixed);
  c.staticMethod("GetFixed", &GetFixed);
  c.staticMethod("SetFixed", &SetFixed);
  // The casts pick one overload each; both are registered under the same script name and differ in
  // their number of arguments.
  c.staticMethod("canMove", static_cast<bool (*)(int, int)>(&canMove));
  c.staticMethod("canMove", static_cast<bool (*)(int, int, int, int)>(&canMove));
  c.staticMethod("isMoveTo", &isMoveTo);
  c.staticMethod("exchange", &exchange);
  c.staticMethod("eliminate", &eliminate);
  c.staticMethod("GF", &GF);
  c.staticMethod("convertPosition", static_cast<glm::vec3 (*)(int, int)>(&convertPosition));
  c.staticMethod("convertPosition", static_cast<glm::vec3 (*)(glm::vec3)>(&convertPosition));
  c.staticMethod("CreatePosition", &CreatePosition);
  c.staticMethod("DOMovePath", &DOMovePath);
  c.staticMethod("InvokeViewTargetComplete", &InvokeViewTargetComplete);
  c.staticMethod("GC", &GC);
}

// ---- Rect ----

void Rect::bind(engine::TypeRegistry::Builder<Rect>& c) {
  c.script();
  // Set takes x before y, while Contains takes the row before the column, so the two orders must
  // not be mixed up in scripts.
  c.constructor(&Rect::Set);
  c.field("x", &Rect::x, engine::Script);
  c.field("y", &Rect::y, engine::Script);
  c.field("width", &Rect::width, engine::Script);
  c.field("height", &Rect::height, engine::Script);
  c.method("Contains", &Rect::Contains);
  c.method("Set", &Rect::Set);
}

}  // namespace puzzle
