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

// A rectangle of whole cells: columns x .. x + width - 1, rows y .. y + height - 1.
struct CellRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool contains(int row, int column) const {
    return x <= column && column < x + width && y <= row && row < y + height;
  }
  bool operator==(const CellRect&) const = default;
};

// One layer of the board: height rows of width values, row 0 at the top.
struct LayerGrid {
  int height = 0;
  int width = 0;
  std::vector<int> cells;
  bool inside(int row, int column) const { return row >= 0 && column >= 0 && row < height && column < width; }
  int& at(int row, int column) { return cells[static_cast<std::size_t>(row) * width + column]; }
  int at(int row, int column) const { return cells[static_cast<std::size_t>(row) * width + column]; }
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
  static bool loaded() { return GameData_.has_value(); }
  static std::size_t layerCount() { return GameData_ ? GameData_->size() : 0; }
  static int levelType() { return _type; }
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
  static bool inView(int y, int x) { return GAME_SIZE.contains(y + GAME_SIZE.y, x); }
  static int fixedAt(int row, int column);
  static bool freeLock(int lock) { return lock <= 0 || lock == 1 || lock == 2; }
  // canMove (a piece) or isMoveTo (an empty cell), the view and fixed tests first.
  static bool cellTest(int y, int x, bool wantPiece);

  static inline GameState gameState_ = GameState::Init;
  static inline std::optional<std::vector<LayerGrid>> GameData_;
  static inline LayerGrid _isFixedState;
  static inline int _type = 0;
};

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
