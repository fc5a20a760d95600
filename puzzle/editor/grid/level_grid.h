// The level being edited, as data: the views with their seven layers, the cells the game fills with
// random pieces, portal and road groups, drop doors, weighted doors with their weights, and special
// items. It applies the paint tools, moves the scroll screens, and writes and reads the grid's lines
// of the level file. The grid panel (SquareData) shows it and feeds it the pointer's cells.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/core/value.h"
#include "frame/lua_util.h"
#include "puzzle/editor/change_type.h"
#include "puzzle/editor/game_value.h"
#include "puzzle/game_value.h"

namespace lc {

// A cell: column x, row y counted from the top of view `index`.
struct CellPos {
  int x = 0;
  int y = 0;
  int index = 0;
  bool operator==(const CellPos&) const = default;
  // View, then row, then column: the order the writer files doors in.
  bool operator<(const CellPos& o) const {
    if (index != o.index) return index < o.index;
    if (y != o.y) return y < o.y;
    return x < o.x;
  }
};

// A special item on a cell.
struct rect {
  int x = 0;
  int y = 0;
  int index = 0;
  ChangeType ty = ChangeType::empty;
  int id = 0;
  rect() = default;
  rect(int index_, ChangeType ty_, int id_, int y_, int x_) : x(x_), y(y_), index(index_), ty(ty_), id(id_) {}
  bool operator==(const rect&) const = default;
};

using Grid = puzzle::LayerGrid;
using ViewRect = frame::RectInt;

class LevelGrid {
 public:
  // Obstacles that lie over a piece instead of filling the cell.
  static bool overlaysPiece(int obstacle) { return (obstacle >= 7 && obstacle <= 12) || obstacle == 22 || obstacle == 23; }

  std::vector<rect> _specialList;
  std::vector<CellPos> _randomData;
  std::vector<std::vector<CellPos>> _transmitData;
  std::vector<std::vector<CellPos>> _roadData;
  std::map<CellPos, int> _doorData;
  std::map<CellPos, int> _doorEnderData;
  std::map<CellPos, WeightTablePtr> _doorEnderWeightData;
  std::vector<Grid> _bottomData, _mapData, _squareData, _obstacleData, _lockData, _markData, _decorationData;
  std::vector<ViewRect> _posData;

  // The grids of board layer 0..6 (locks, obstacles, pieces, ground, bottom, marks, decorations).
  std::vector<Grid>& layer(int boardLayer);
  const std::vector<Grid>& layer(int boardLayer) const;
  // Views with layer grids (a whole-map level has one, its scroll screens have none).
  int views() const { return static_cast<int>(_mapData.size()); }
  bool hasCell(const CellPos& p) const;
  // The value of a cell of a layer; the cell must exist.
  int& at(int boardLayer, const CellPos& p);
  int at(int boardLayer, const CellPos& p) const;

  bool isRandom(const CellPos& p) const;
  // Appends unless present.
  void addRandom(const CellPos& p);
  void removeRandom(const CellPos& p);

  // Appends a view of h rows and w columns: its rectangle keeps x, and y for the first view, else it
  // starts below the previous one. Every layer is 0 and every cell random. Returns its index.
  int addView(int h, int w, int y, int x);

  // What a paint asks of the caller beyond redrawing the cell.
  struct Paint {
    bool painted = false;       // a tool ran on the cell (it needs a redraw)
    WeightTablePtr openWeights;  // the weighted door's table to open in the weight editor
  };
  // Applies the tool (kind, id, special) to a cell; nothing for a cell that does not exist, and for a
  // cell that is off the board unless the tool is door 7.
  Paint paint(const CellPos& p, ChangeType type, int id, bool special);
  // The door tool by id (1..12) on an existing cell.
  Paint doorTool(const CellPos& p, int id);

  // Removes view k and what lies on it; later views move up into its rows and take the numbers one
  // lower. False when there is no view k.
  bool deleteView(int k);

  // The scroll step of screen `index` of a whole-map level became `num` (index one past the last
  // screen: a new screen). Moves the later screens and resizes the map, keeping its cells where the
  // old and new sizes overlap. False when nothing changed.
  bool changeScrollSceneView(int index, int num);

  // Appends the grid's lines of the level file, each ending with a line feed.
  void write(std::string& out) const;

  // Called while reading: a view was added (it has its grids and rectangle), and a group of the kind
  // (transmit or road) is wanted at the end of its list. A hook that adds no group leaves it to the
  // reader.
  struct ReadHooks {
    std::function<void(int view)> viewAdded;
    std::function<void(ChangeType kind)> groupWanted;
  };
  // Replaces the collections with the level table's; throws LevelReadError naming the entry. The
  // collections may be left part-read when it throws.
  void read(const engine::Value& lt, const ReadHooks& hooks = {});

  void clear();

 private:
  // Removes from the cell collections every cell that is no longer in its view.
  void dropCellsOutside();
  void readViews(const engine::Value& lt, int levelType, const ReadHooks& hooks);
  void readGroups(const engine::Value& lt, const char* name, ChangeType kind, const ReadHooks& hooks);
  void readDoors(const engine::Value& lt);
  // The cell (entries rowEntry, rowEntry + 1: row, column) of view `view` an element names; `where()`
  // names the element in errors.
  template <class Where>
  CellPos cellOf(const engine::Value& element, int view, std::size_t rowEntry, Where&& where) const;
};

}  // namespace lc
