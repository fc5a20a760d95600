// The puzzle board's data: one board at a time, held as process-wide state. The scripts hand over a
// level table; the host keeps its layer grids and answers the board queries and moves on them (read
// and write cells, move tests, exchanges, eliminations, fixed marks, cell positions, path motions).
// The rules themselves live in the scripts. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "engine/core/object.h"
#include "engine/core/type_registry.h"
#include "engine/core/value.h"

namespace engine {
class Camera;
class Canvas;
class Transform;
class Tween;
}  // namespace engine

namespace frame {
class EventManager;
}

namespace puzzle {

class PebbleMain;

// What the board is doing; scripts read it, host code sets it.
enum class GameState : int { Init = 0, Nome = 1, Puse = 2, PlayEffect = 3 };

// A rectangle of whole cells: columns x .. x + width - 1, rows y .. y + height - 1. 64-bit, like the
// grid sizes, so stores to cells cannot be taken to change it.
struct CellRect {
  std::int64_t x = 0, y = 0, width = 0, height = 0;
  bool contains(int row, int column) const {
    return x <= column && column < x + width && y <= row && row < y + height;
  }
  bool operator==(const CellRect&) const = default;
};

// One layer of the board: height rows of width values, row 0 at the top. The sizes are 64-bit so a
// store to a cell (an int) cannot be taken to change them, and a pass over the board keeps them in
// registers.
struct LayerGrid {
  std::int64_t height = 0;
  std::int64_t width = 0;
  std::vector<int> cells;
  // One unsigned compare per axis: a negative row or column wraps to beyond any size.
  bool inside(std::int64_t row, std::int64_t column) const {
    return static_cast<std::uint64_t>(row) < static_cast<std::uint64_t>(height) &&
           static_cast<std::uint64_t>(column) < static_cast<std::uint64_t>(width);
  }
  int& at(int row, int column) { return cells[static_cast<std::size_t>(row * width + column)]; }
  int at(int row, int column) const { return cells[static_cast<std::size_t>(row * width + column)]; }
};

// The colour table the scripts keep on the board (the host never reads its elements).
class ColorList : public engine::Object {
 public:
  ColorList() = default;
  explicit ColorList(std::size_t count) : colors(count, engine::Color{0, 0, 0, 0}) {}
  std::vector<engine::Color> colors;

  int Length() const { return static_cast<int>(colors.size()); }
  // Entry `index` (0-based); a transparent black outside the list.
  engine::Color Get(int index) const;
  // Stores entry `index`; false (nothing stored) outside the list.
  bool Set(int index, engine::Color color);
  // Makes it `count` transparent black entries (at most kMaxEntries).
  void Resize(int count);
  // list[i] and list[i] = c in scripts: entry `index`, counted from 0 as Get and Set count; an index
  // outside the list throws std::out_of_range.
  engine::Color at(int index) const;
  void put(int index, engine::Color color);
  static constexpr int kMaxEntries = 1 << 24;
  static std::unique_ptr<ColorList> make(std::size_t count);
  static void bind(engine::TypeRegistry::Builder<ColorList>& c);
};

struct GameValue {
  // The answer of a read outside the grid, the current view or a loaded level.
  static constexpr int kOutside = -10000;
  static constexpr int EMPTY = 0;
  // The layer order of a level's dataList.
  enum Layer : int { Locks = 0, Obstacles = 1, Pieces = 2, Ground = 3, Bottom = 4, Marks = 5, Decorations = 6 };
  // The level type of a whole-map level; every other type is view by view.
  static constexpr int kWholeMap = 2;
  static constexpr std::size_t kColorListSize = 1680000;
  // Limits on a level from the scripts, so a bad table cannot ask for gigabytes.
  static constexpr int kMaxSide = 4096;
  static constexpr long long kMaxCells = 1 << 20;
  static constexpr std::size_t kMaxLayers = 64;

  // ---- state ----
  static inline engine::CallablePtr viewTargetComplete;
  static GameState GAME_STATE() { return gameState_; }
  // Host code only.
  static void setGameState(GameState state) { gameState_ = state; }
  static inline CellRect GAME_SIZE;
  static inline CellRect MOVE_SIZE;
  static inline int VIEW_INDEX = 0;
  static bool loaded() { return !GameData_.empty(); }
  static std::size_t layerCount() { return GameData_.size(); }
  static int levelType() { return static_cast<int>(_type); }
  static bool wholeMap() { return _type == kWholeMap; }
  static PebbleMain* emain();
  static void setEmain(PebbleMain* main);
  // Created zero-filled on first use.
  static ColorList& COLOR_LIST();
  // Scripts replace the table: its colours are copied into the board's list (a missing one clears it).
  static void setColorList(const ColorList* list);

  // ---- level ----
  // Loads a level table (levelType, width, height and the function dataList). Throws
  // std::invalid_argument naming the problem; the board is unchanged then.
  static void initLevelData(const engine::Value& lv);

  // ---- cells ----
  static int GetGlobalData(int layer, int y, int x);
  // Stores and returns `id`; kOutside (nothing stored) without a level, for a layer that does not
  // exist or a cell outside the grid.
  static int SetGlobalData(int layer, int id, int y, int x);
  // The operations below take rows relative to the current view on a view-by-view level.
  static int GetData(int layer, int y, int x);
  static void SetData(int layer, int id, int y, int x);
  static bool EqualsID(int layer, int id, int y, int x);
  static bool isEffectivePosition(int y, int x);
  static bool isInCurrentView(int y, int x);
  static bool IsFixed(int y, int x);
  static int GetFixed(int y, int x);
  static void SetFixed(int b, int y, int x);
  static bool canMove(int y, int x);
  static bool canMove(int y, int x, int y1, int x1);
  static bool isMoveTo(int y, int x);
  static void exchange(int originy, int originx, int finishy, int finishx);
  static void eliminate(int y, int x);
  static bool GF(int y, int x);

  // ---- positions and motion ----
  static glm::vec3 convertPosition(int y, int x);
  static glm::vec3 convertPosition(glm::vec3 pos);
  static std::optional<std::vector<glm::vec3>> CreatePosition(const std::optional<engine::ValueList>& data);
  // Moves the local position of `t` (an object or one of its components) through the cells of
  // `posList` over `duration` seconds of game time; `fun` runs when it arrives. Nothing for a missing
  // object; an empty list is a misuse (throws).
  static engine::Tween* DOMovePath(const engine::Value& t, engine::CallablePtr fun,
                           const std::optional<engine::ValueList>& posList, double duration);

  static void InvokeViewTargetComplete(int b);
  static void GC();

  static engine::Canvas* pebbleCanvas();
  static engine::Camera* pebbleCamera();
  static frame::EventManager* PEBBLE_EVENT();

  // Back to the state of a fresh process (tests).
  static void reset();

  static void bind(engine::TypeRegistry::Builder<GameValue>& c);

 private:
  // GAME_SIZE.contains(y + GAME_SIZE.y, x), with one unsigned compare per axis (an empty or negative
  // size contains nothing).
  static bool inView(int y, int x) {
    const std::int64_t h = GAME_SIZE.height > 0 ? GAME_SIZE.height : 0;
    const std::int64_t w = GAME_SIZE.width > 0 ? GAME_SIZE.width : 0;
    return static_cast<std::uint64_t>(y) < static_cast<std::uint64_t>(h) &&
           static_cast<std::uint64_t>(x - GAME_SIZE.x) < static_cast<std::uint64_t>(w);
  }
  static int fixedAt(int row, int column);
  // A lock of 0 or less, 1 or 2 lets the piece move: for whole numbers that is at most 2.
  static bool freeLock(int lock) { return lock <= 2; }
  // canMove (a piece) or isMoveTo (an empty cell), the view and fixed tests first.
  static bool cellTest(int y, int x, bool wantPiece);

  static inline GameState gameState_ = GameState::Init;
  // Empty until a level is loaded (a level has at least one layer).
  static inline std::vector<LayerGrid> GameData_;
  static inline LayerGrid _isFixedState;
  static inline std::int64_t _type = 0;  // 64-bit: see CellRect
};

// The cell operations are inline: board code calls them for every cell of a pass.

inline int GameValue::GetGlobalData(int layer, int y, int x) {
  // A negative layer wraps to beyond the list.
  if (static_cast<std::size_t>(layer) >= GameData_.size()) return kOutside;
  const LayerGrid& g = GameData_[static_cast<std::size_t>(layer)];
  return g.inside(y, x) ? g.at(y, x) : kOutside;
}

inline int GameValue::SetGlobalData(int layer, int id, int y, int x) {
  if (static_cast<std::size_t>(layer) >= GameData_.size()) return kOutside;
  LayerGrid& g = GameData_[static_cast<std::size_t>(layer)];
  if (!g.inside(y, x)) return kOutside;
  g.at(y, x) = id;
  return id;
}

inline int GameValue::GetData(int layer, int y, int x) {
  if (wholeMap()) return GetGlobalData(layer, y, x);
  return inView(y, x) ? GetGlobalData(layer, y + GAME_SIZE.y, x) : kOutside;
}

inline void GameValue::SetData(int layer, int id, int y, int x) {
  if (wholeMap()) {
    SetGlobalData(layer, id, y, x);
    return;
  }
  if (inView(y, x)) SetGlobalData(layer, id, y + GAME_SIZE.y, x);
}

inline bool GameValue::EqualsID(int layer, int id, int y, int x) {
  if (wholeMap()) return id == GetGlobalData(layer, y, x);
  if (!inView(y, x)) return false;
  const int v = GetGlobalData(layer, y + GAME_SIZE.y, x);
  return v != kOutside && v == id;
}

inline int GameValue::fixedAt(int row, int column) {
  return _isFixedState.inside(row, column) ? _isFixedState.at(row, column) : 0;
}

inline bool GameValue::IsFixed(int y, int x) {
  if (wholeMap()) return GAME_SIZE.contains(y, x) && fixedAt(y, x) != 0;
  return !inView(y, x) || fixedAt(y + GAME_SIZE.y, x) != 0;
}

inline bool GameValue::cellTest(int y, int x, bool wantPiece) {
  // The global row of the cell; a view cell outside the view counts as fixed.
  int row = y;
  const bool whole = wholeMap();
  if (whole) {
    if (GAME_SIZE.contains(y, x) && fixedAt(y, x) != 0) return false;
  } else {
    if (!inView(y, x)) return false;
    row = y + GAME_SIZE.y;
  }
  // Missing layers and cells outside the grid read as outside, which fails the piece test.
  if (GameData_.size() <= static_cast<std::size_t>(Pieces)) return false;
  const LayerGrid* layers = GameData_.data();
  const LayerGrid& pieces = layers[Pieces];
  if (!pieces.inside(row, x)) return false;
  // Every layer and the fixed marks share the level's size: one index serves them all.
  const std::size_t i = static_cast<std::size_t>(row) * static_cast<std::size_t>(pieces.width) + static_cast<std::size_t>(x);
  if (!whole && _isFixedState.cells[i] != 0) return false;
  const int piece = pieces.cells[i];
  if (wantPiece ? piece < 1 : piece != EMPTY) return false;
  if (layers[Obstacles].cells[i] > 0) return false;
  return freeLock(layers[Locks].cells[i]);
}

inline bool GameValue::canMove(int y, int x) { return cellTest(y, x, true); }

inline bool GameValue::isMoveTo(int y, int x) { return cellTest(y, x, false); }

inline void GameValue::eliminate(int y, int x) { SetData(Pieces, EMPTY, y, x); }

// The board's own small rectangle for scripts: Contains takes (row, column).
class Rect : public engine::Object {
 public:
  Rect() = default;
  Rect(int x_, int y_, int width_, int height_) : x(x_), y(y_), width(width_), height(height_) {}
  int x = 0, y = 0, width = 0, height = 0;
  bool Contains(int row, int column) const {
    return y <= row && row <= y + height - 1 && x <= column && column <= x + width - 1;
  }
  // Scripts make one with New() and set it in one call.
  void Set(int x_, int y_, int width_, int height_) { x = x_; y = y_; width = width_; height = height_; }
  static void bind(engine::TypeRegistry::Builder<Rect>& c);
};

}  // namespace puzzle
