/*
 * Holds a level's grids, cell lists and doors, edits them with paint tools and converts them to
 * and from the lines of a level file. Seven layers of grids grow, shrink and resize in step, so
 * the ground layer alone answers whether a cell exists. Cell lists, groups, doors and items refer
 * to cells by view number, row and column, so whatever renumbers views or cuts rows has to update
 * them too. Writing files these records per view, and reading loads the views first because each
 * later record is checked against their grids. Cells go to the file row before column, while the
 * structs hold the column first.
 */
#include "puzzle/editor/grid/level_grid.h"

#include <algorithm>
#include <array>

#include "puzzle/editor/level_text.h"

namespace lc {

namespace {

// Board layer numbers as layer() maps them: 2 is _squareData and 1 is _obstacleData.
constexpr int kPieces = 2, kObstacles = 1;

// The direction a door's kind opens to, as the file writes it.
const char* doorDirection(int kind) {
  // Plain doors use kinds 3 to 6 and weighted ones 8 and 10 to 12, two kinds to a direction. The
  // strings have to agree with doorKind(), which turns them back into a kind on reading. Null for
  // other kinds serves write() as a filter that skips the door.
  switch (kind) {
    case 3: case 8: return "-1, 0";
    case 4: case 10: return "0, -1";
    case 5: case 11: return "1, 0";
    case 6: case 12: return "0, 1";
    default: return nullptr;
  }
}

// The kind a door's third and fourth values name, tested in the file's order; 0 for none.
int doorKind(int third, int fourth, bool weighted) {
  // The order decides when both values are set: 1 and 1 gives 6, since the fourth value is tested
  // for 1 before the third. For plain 0 and 1 the result is also 6, which doorDirection() writes
  // as "0, 1" again.
  if (third == -1) return weighted ? 8 : 3;
  if (fourth == 1) return weighted ? 12 : 6;
  if (third == 1) return weighted ? 11 : 5;
  if (fourth == -1) return weighted ? 10 : 4;
  return 0;
}

// Row first: x 3, y 5 becomes {5,3}, the order cellOf() reads back.
void appendCell(std::string& out, const CellPos& p) {
  out += '{';
  appendInt(out, p.y);
  out += ',';
  appendInt(out, p.x);
  out += '}';
}

// "level.squareData = {{..},{..}}" over every view's grid of one layer.
void writeLayer(std::string& out, const char* name, const std::vector<Grid>& grids) {
  // Rows of successive views follow each other with no mark between them. With views of 9 and 4
  // rows the line holds 13 rows, and the reader needs the heights in level.posData to find that
  // the second view starts at the tenth.
  out += name;
  out += " = {";
  bool firstRow = true;
  for (const Grid& g : grids) {
    for (int r = 0; r < g.height; ++r) {
      if (!firstRow) out += ',';
      firstRow = false;
      out += '{';
      // Grids are stored row by row, so row r starts at r * width.
      const int* row = g.cells.data() + static_cast<std::size_t>(r) * g.width;
      for (int c = 0; c < g.width; ++c) {
        if (c) out += ',';
        // Most cells hold a small id: one or two characters without the general conversion.
        const int v = row[c];
        if (v >= 0 && v < 10) {
          out += static_cast<char>('0' + v);
        } else {
          appendInt(out, v);
        }
      }
      out += '}';
    }
  }
  out += "}\n";
}

// The layers in the order their lines are written, with the board layer each holds.
struct LayerLine {
  const char* name;
  // Index for layer(), not the position in the table below: squareData is written first but is
  // layer 2.
  int layer;
  // A missing line that is not required leaves its layer at the zeros addView() put there; a
  // missing required one makes the read throw.
  bool required;
};
// Each name has to start with "level.", because readViews() cuts off six characters to get the
// field name.
constexpr std::array<LayerLine, 7> kLayerLines = {{{"level.squareData", 2, true},
                                                   {"level.lockData", 0, true},
                                                   {"level.obstacleData", 1, true},
                                                   {"level.mapData", 3, true},
                                                   {"level.bottomData", 4, true},
                                                   {"level.markData", 5, false},
                                                   {"level.decorationData", 6, false}}};

}  // namespace

// The case numbers match the positions in the level.dataList() line that write() emits, counted
// from 0. Any number outside 0 to 5 gives the decorations, so a wrong layer number is not
// reported.
std::vector<Grid>& LevelGrid::layer(int boardLayer) {
  switch (boardLayer) {
    case 0: return _lockData;
    case 1: return _obstacleData;
    case 2: return _squareData;
    case 3: return _mapData;
    case 4: return _bottomData;
    case 5: return _markData;
    default: return _decorationData;
  }
}

// The cast lets both overloads share one switch; the other one only picks a member and changes
// nothing.
const std::vector<Grid>& LevelGrid::layer(int boardLayer) const { return const_cast<LevelGrid*>(this)->layer(boardLayer); }

bool LevelGrid::hasCell(const CellPos& p) const {
  // The index is tested before it is used as a subscript. Scroll screens of a whole-map level have
  // a rectangle but no grid, so their cells do not exist here.
  return p.index >= 0 && p.index < views() && _mapData[static_cast<std::size_t>(p.index)].inside(p.y, p.x);
}

// Neither the view nor the layer's grid count is checked, so call hasCell() first for a cell that
// comes from outside.
int& LevelGrid::at(int boardLayer, const CellPos& p) {
  return layer(boardLayer)[static_cast<std::size_t>(p.index)].at(p.y, p.x);
}

int LevelGrid::at(int boardLayer, const CellPos& p) const {
  return layer(boardLayer)[static_cast<std::size_t>(p.index)].at(p.y, p.x);
}

bool LevelGrid::isRandom(const CellPos& p) const {
  return std::find(_randomData.begin(), _randomData.end(), p) != _randomData.end();
}

void LevelGrid::addRandom(const CellPos& p) {
  // Keeps the list free of duplicates at the cost of a linear search, which is why bulk loading in
  // read() does its own check.
  if (!isRandom(p)) _randomData.push_back(p);
}

void LevelGrid::removeRandom(const CellPos& p) { std::erase(_randomData, p); }

int LevelGrid::addView(int h, int w, int y, int x) {
  // All seven layers get the grid together; hasCell() and at() depend on their having the same
  // number and size of views.
  for (int l = 0; l < 7; ++l)
    layer(l).push_back(Grid{h, w, std::vector<int>(static_cast<std::size_t>(h) * static_cast<std::size_t>(w), 0)});
  ViewRect r{x, y, w, h};
  // The given y counts only for the first view. After a view with y 0 and height 9, the new one
  // starts at 9 whatever was passed.
  if (!_posData.empty()) r.y = _posData.back().y + _posData.back().height;
  _posData.push_back(r);
  // views() already counts the grid pushed above, so the last index is the new view's.
  const int v = views() - 1;
  // The cells of a new view cannot be in the list yet.
  _randomData.reserve(_randomData.size() + static_cast<std::size_t>(h) * static_cast<std::size_t>(w));
  for (int i = 0; i < h; ++i)
    for (int j = 0; j < w; ++j) _randomData.push_back(CellPos{j, i, v});
  return v;
}

LevelGrid::Paint LevelGrid::paint(const CellPos& p, ChangeType type, int id, bool special) {
  // The default result tells the caller that nothing was painted and there are no weights to open.
  if (type == ChangeType::empty || !hasCell(p)) return {};
  // A cell that is off the board takes only the tool that puts it back.
  if (at(kPieces, p) == -1 && !(type == ChangeType::door && id == 7)) return {};
  if (special) {
    // Items compare by cell, type and id together, so a second paint with the same tool removes
    // the item, while a different id adds another item on the same cell. The layers are left
    // alone.
    const rect item(p.index, type, id, p.y, p.x);
    auto it = std::find(_specialList.begin(), _specialList.end(), item);
    if (it != _specialList.end()) _specialList.erase(it);
    else _specialList.push_back(item);
    return {true, nullptr};
  }
  switch (type) {
    case ChangeType::transmit:
    case ChangeType::road: {
      auto& groups = type == ChangeType::transmit ? _transmitData : _roadData;
      // A group number outside the list changes nothing, yet the cell still counts as painted.
      if (id < 0 || id >= static_cast<int>(groups.size())) return {true, nullptr};
      auto& g = groups[static_cast<std::size_t>(id)];
      // Painting a member again takes it out. New cells go at the end because the order is the
      // path: write() derives each road cell's neighbours from it.
      auto it = std::find(g.begin(), g.end(), p);
      if (it != g.end()) g.erase(it);
      else g.push_back(p);
      break;
    }
    case ChangeType::door: return doorTool(p, id);
    case ChangeType::map:
    case ChangeType::locks:
    case ChangeType::Bottom:
    case ChangeType::Mark:
    case ChangeType::decoration: {
      int& v = at(ToGameLayer(type), p);
      // The same id a second time clears the cell: 4 painted over 4 gives 0, over 2 gives 4.
      v = v == id ? 0 : id;
      break;
    }
    case ChangeType::square: {
      int& piece = at(kPieces, p);
      int& obstacle = at(kObstacles, p);
      if (piece == id) {
        piece = 0;
        // Taking away piece 13 clears the obstacle as well; other pieces leave it.
        if (id == 13) obstacle = 0;
        // With no fixed piece left, the cell goes back to being filled at random.
        addRandom(p);
      } else {
        piece = id;
        // A fixed piece cannot share the cell with an obstacle that fills it. Overlaying ones,
        // such as 7 or 22, stay.
        if (!overlaysPiece(obstacle)) obstacle = 0;
        // A cell with a fixed piece must not also be listed as random.
        removeRandom(p);
      }
      break;
    }
    case ChangeType::Obstacle: {
      int& piece = at(kPieces, p);
      int& obstacle = at(kObstacles, p);
      if (obstacle == id) {
        obstacle = 0;
        addRandom(p);
      } else {
        obstacle = id;
        // An obstacle that fills the cell pushes out both the fixed piece and the random one. An
        // overlaying one keeps a fixed piece, and where there is none the cell has to be random so
        // that something lies under it.
        if (!overlaysPiece(id)) {
          piece = 0;
          removeRandom(p);
        } else if (piece <= 0) {
          addRandom(p);
        }
      }
      break;
    }
    default: break;
  }
  return {true, nullptr};
}

LevelGrid::Paint LevelGrid::doorTool(const CellPos& p, int id) {
  // Repeated here because this method is public and can be called without going through paint().
  if (!hasCell(p)) return {};
  switch (id) {
    case 1:
      // -1 in all layers takes the cell off the board. paint() looks for it in the piece layer and
      // from then on accepts only door tool 7 there.
      for (int l = 0; l < 7; ++l) at(l, p) = -1;
      removeRandom(p);
      break;
    case 2:
      // A cell that is already random is left as it is. Otherwise its fixed piece goes, and so
      // does an obstacle that would fill the cell.
      if (!isRandom(p)) {
        if (!overlaysPiece(at(kObstacles, p))) at(kObstacles, p) = 0;
        addRandom(p);
        at(kPieces, p) = 0;
      }
      break;
    case 3: case 4: case 5: case 6: {
      auto it = _doorData.find(p);
      // The same kind again removes the door. Another kind replaces it, along with any weighted
      // door and its weights, so these tools leave one door on a cell.
      if (it != _doorData.end() && it->second == id) {
        _doorData.erase(it);
      } else {
        _doorData[p] = id;
        _doorEnderData.erase(p);
        _doorEnderWeightData.erase(p);
      }
      break;
    }
    case 7:
      // Undoes tool 1: the cell returns to the board with empty layers and a random piece.
      for (int l = 0; l < 7; ++l) at(l, p) = 0;
      addRandom(p);
      break;
    case 8: case 10: case 11: case 12: {
      // Unlike a plain door, painting the same kind again does not remove it but returns its
      // weights for editing. The table is shared, so changes made through the returned pointer
      // reach the level.
      auto it = _doorEnderData.find(p);
      if (it != _doorEnderData.end() && it->second == id) {
        WeightTablePtr& table = _doorEnderWeightData[p];
        // The subscript above inserts a null pointer when the cell has no entry, hence the check
        // before the table is handed out.
        if (!table) table = std::make_shared<WeightTable>();
        return {true, table};
      }
      _doorEnderData[p] = id;
      // A new door or a change of direction starts with an empty table; weights of the former kind
      // are not carried over.
      _doorEnderWeightData[p] = std::make_shared<WeightTable>();
      _doorData.erase(p);
      break;
    }
    case 9:
      // Leaves the cell on the board with neither a fixed nor a random piece, unlike clearing
      // through the square tool, which makes it random.
      at(kPieces, p) = 0;
      removeRandom(p);
      break;
    default: return {};
  }
  return {true, nullptr};
}

bool LevelGrid::deleteView(int k) {
  // Counts grids, not rectangles, so the scroll screens of a whole-map level cannot be deleted
  // here.
  if (k < 0 || k >= views()) return false;
  // Copied before the erase, since its height is still needed to move the later views. With
  // heights 9, 4 and 5 at y 0, 9 and 13, deleting view 1 puts the last one at 13 - 4 = 9.
  const ViewRect gone = _posData[static_cast<std::size_t>(k)];
  for (int l = 0; l < 7; ++l) layer(l).erase(layer(l).begin() + k);
  _posData.erase(_posData.begin() + k);
  // The views below move up into the freed rows, so the rectangles stay stacked as the file needs.
  for (std::size_t v = static_cast<std::size_t>(k); v < _posData.size(); ++v) _posData[v].y -= gone.height;
  // What lay on view k goes; the later views take the numbers one lower.
  const auto onGone = [k](const CellPos& p) { return p.index == k; };
  const auto renumber = [k](CellPos p) {
    if (p.index > k) --p.index;
    return p;
  };
  // Cells of view k have to go before the renumbering, or those of view k + 1 would take number k
  // and be removed in their place.
  std::erase_if(_randomData, onGone);
  for (CellPos& p : _randomData) p = renumber(p);
  for (auto* groups : {&_transmitData, &_roadData})
    for (auto& g : *groups) {
      std::erase_if(g, onGone);
      for (CellPos& p : g) p = renumber(p);
    }
  const auto moveKeys = [&](auto& m) {
    // Map keys are constant, so a new map is built. Keys stay distinct because the entries of view
    // k are left out before the others move down.
    std::remove_reference_t<decltype(m)> kept;
    for (auto& [p, v] : m)
      if (p.index != k) kept.emplace(renumber(p), std::move(v));
    m = std::move(kept);
  };
  moveKeys(_doorData);
  moveKeys(_doorEnderData);
  moveKeys(_doorEnderWeightData);
  std::erase_if(_specialList, [k](const rect& r) { return r.index == k; });
  for (rect& r : _specialList)
    if (r.index > k) --r.index;
  return true;
}

bool LevelGrid::changeScrollSceneView(int index, int num) {
  if (_posData.empty() || _mapData.empty()) return false;
  const int count = static_cast<int>(_posData.size());
  int shift = 0;
  bool found = false;
  // Starts at 1 because a step is measured from the screen before; index 0 therefore ends in the
  // false return below.
  for (int k = 1; k < count; ++k) {
    ViewRect& r = _posData[static_cast<std::size_t>(k)];
    if (k == index) {
      // Current step of the screen. With screens at y 0, 9 and 18 and a map 27 high, setting
      // screen 1 to 7 gives a shift of 2: the screens move to 7 and 16 and the map shrinks to 25.
      const int d = r.y - _posData[static_cast<std::size_t>(k - 1)].y;
      if (d == num) return false;
      shift = d - num;
      found = true;
    }
    // Applies to the changed screen and all after it, which keeps the steps between the later
    // ones.
    if (found) r.y -= shift;
  }
  if (index == count) {
    _posData.push_back(ViewRect{0, _posData.back().y + num, 11, 9});
    // Negative, so that the subtraction below makes the map taller by num: 27 rows and a step of 9
    // give 36.
    shift = -num;
  } else if (!found) {
    return false;
  }
  // Taken only after the push_back above, which may move the vector's storage and invalidate
  // earlier references.
  ViewRect& map = _posData.front();
  const int height = map.height - shift;
  if (height < 1) return false;
  map = ViewRect{0, 0, map.width, height};
  for (int l = 0; l < 7; ++l) {
    Grid& g = layer(l).front();
    Grid resized{height, g.width, std::vector<int>(static_cast<std::size_t>(height) * static_cast<std::size_t>(g.width), 0)};
    // Rows are kept from the top; rows beyond the old height stay 0.
    for (int r = 0; r < std::min<int>(height, static_cast<int>(g.height)); ++r)
      for (int c = 0; c < g.width; ++c) resized.at(r, c) = g.at(r, c);
    g = std::move(resized);
  }
  // What lay on rows that are gone goes with them.
  dropCellsOutside();
  return true;
}

// Judges cells by the current grids, so it must run after they have been resized.
void LevelGrid::dropCellsOutside() {
  const auto outside = [this](const CellPos& p) { return !hasCell(p); };
  std::erase_if(_randomData, outside);
  for (auto* groups : {&_transmitData, &_roadData})
    for (auto& g : *groups) std::erase_if(g, outside);
  std::erase_if(_doorData, [&](const auto& e) { return outside(e.first); });
  std::erase_if(_doorEnderData, [&](const auto& e) { return outside(e.first); });
  std::erase_if(_doorEnderWeightData, [&](const auto& e) { return outside(e.first); });
  // The item's fields go in by CellPos order, column before row.
  std::erase_if(_specialList, [&](const rect& r) { return outside(CellPos{r.x, r.y, r.index}); });
}

void LevelGrid::write(std::string& out) const {
  // A whole-map level has more rectangles than grids, and the larger count makes the per-view
  // lines cover its screens too.
  const int viewCount = std::max(static_cast<int>(_posData.size()), views());
  int height = 0;
  for (const Grid& g : _mapData) height += static_cast<int>(g.height);
  out += "level.height = ";
  appendInt(out, height);
  out += "\nlevel.width = 11\n";

  for (int v = 0; v < viewCount; ++v) {
    FamilyLine line(out, "level.randomPosData", v);
    for (const CellPos& p : _randomData)
      if (p.index == v) appendCell(line.element(), p);
  }
  // Groups are filed under the view of their first cell; empty ones are left out.
  const auto filedUnder = [](const std::vector<CellPos>& g, int v) { return !g.empty() && g.front().index == v; };
  const auto writeGroups = [&](const char* name, const std::vector<std::vector<CellPos>>& groups) {
    for (int v = 0; v < viewCount; ++v) {
      FamilyLine line(out, name, v);
      for (const auto& g : groups) {
        if (!filedUnder(g, v)) continue;
        std::string& e = line.element();
        e += '{';
        for (std::size_t i = 0; i < g.size(); ++i) {
          if (i) e += ',';
          appendCell(e, g[i]);
        }
        e += '}';
      }
    }
  };
  writeGroups("level.transmitData", _transmitData);
  writeGroups("level.lcroad", _roadData);
  // Links each road cell to its neighbours under the key column + 100 * row, with -1 for a missing
  // one. For a road from row 0 to row 1 in column 3, key 3 gets -1, -1, 1, 3 and key 103 gets 0,
  // 3, -1, -1. read() does not use these lines; it rebuilds roads from level.lcroad.
  for (int v = 0; v < viewCount; ++v) {
    FamilyLine line(out, "level.road", v);
    for (const auto& g : _roadData) {
      if (!filedUnder(g, v)) continue;
      for (std::size_t i = 0; i < g.size(); ++i) {
        const CellPos& c = g[i];
        const bool first = i == 0, last = i + 1 == g.size();
        std::string& e = line.element();
        e += '[';
        appendInt(e, c.x + 100 * c.y);
        e += "]=";
        appendList(e, {first ? -1 : g[i - 1].y, first ? -1 : g[i - 1].x, last ? -1 : g[i + 1].y, last ? -1 : g[i + 1].x});
      }
    }
  }
  // Row 5, column 3 and kind 6 give {5, 3,0, 1}.
  const auto appendDoor = [](std::string& e, const CellPos& p, int kind) {
    e += '{';
    appendInt(e, p.y);
    e += ", ";
    appendInt(e, p.x);
    e += ',';
    e += doorDirection(kind);
    e += '}';
  };
  for (int v = 0; v < viewCount; ++v) {
    FamilyLine line(out, "level.dropDoor", v);
    for (const auto& [p, kind] : _doorData)
      if (p.index == v && doorDirection(kind)) appendDoor(line.element(), p, kind);
  }
  for (int v = 0; v < viewCount; ++v) {
    FamilyLine line(out, "level.editWeightDoor", v);
    for (const auto& [p, kind] : _doorEnderData) {
      // Must skip the same doors as the level.editDoor loop below and run in the same map order,
      // because the reader pairs tables with doors by position.
      if (p.index != v || !doorDirection(kind)) continue;
      std::string& e = line.element();
      // Written even for a door without weights: the empty braces hold its place, so later tables
      // still meet their own doors.
      e += '{';
      auto it = _doorEnderWeightData.find(p);
      if (it != _doorEnderWeightData.end() && it->second) {
        bool first = true;
        for (const auto& [item, weight] : *it->second) {
          if (!first) e += ',';
          first = false;
          appendList(e, {item, weight});
        }
      }
      e += '}';
    }
  }
  for (int v = 0; v < viewCount; ++v) {
    FamilyLine line(out, "level.editDoor", v);
    for (const auto& [p, kind] : _doorEnderData)
      if (p.index == v && doorDirection(kind)) appendDoor(line.element(), p, kind);
  }
  for (const LayerLine& l : kLayerLines) writeLayer(out, l.name, layer(l.layer));
  out +=
      "function level.dataList() return {level.lockData, level.obstacleData, level.squareData, level.mapData, "
      "level.bottomData, level.markData, level.decorationData} end\n";
  out += "level.posData = {";
  for (std::size_t i = 0; i < _posData.size(); ++i) {
    if (i) out += ',';
    const ViewRect& r = _posData[i];
    appendList(out, {r.x, r.y, r.width, r.height});
  }
  out += "}\n";
  for (int v = 0; v < viewCount; ++v) {
    FamilyLine line(out, "level.special", v);
    // Layer number, id, row, column; read() maps the layer number back to a type and takes the
    // cell from the third entry on.
    for (const rect& r : _specialList)
      if (r.index == v) appendList(line.element(), {ToGameLayer(r.ty), r.id, r.y, r.x});
  }
}

// ---- reading ----

template <class Where>
CellPos LevelGrid::cellOf(const engine::Value& element, int view, std::size_t rowEntry, Where&& where) const {
  // Entry numbers count from 1, as in Lua. The name comes as a callable so that its text is built
  // only when an error needs it.
  if (!isTable(element)) failTable(element, where());
  CellPos p{0, 0, view};
  p.y = integer(entry(element, rowEntry), [&] { return where() + "[" + std::to_string(rowEntry) + "]"; });
  p.x = integer(entry(element, rowEntry + 1), [&] { return where() + "[" + std::to_string(rowEntry + 1) + "]"; });
  // Needs the view's grids, so readViews() has to run before anything that calls this. A cell of a
  // view without grids is rejected as well.
  if (!hasCell(p))
    throw LevelReadError(where() + ": the cell (" + std::to_string(p.y) + ", " + std::to_string(p.x) + ") is not in view " +
                         std::to_string(view));
  return p;
}

void LevelGrid::read(const engine::Value& lt, const ReadHooks& hooks) {
  if (lt.kind() != engine::ValueKind::Map) throw LevelReadError("the level is not a table (" + lt.describe() + ")");
  const int levelType = integer(field(lt, "levelType"), std::string("level.levelType"));
  // Nothing of an earlier level stays: groups, doors and items are the file's alone.
  clear();
  GameValue::index = 0;
  readViews(lt, levelType, hooks);

  // The file's random cells replace those of the new views; a cell named twice is kept once.
  _randomData.clear();
  for (const auto& [v, cells] : family(lt, "randomPosData")) {
    const std::string name = "level.randomPosData" + (v ? std::to_string(v) : std::string());
    const auto list = elements(*cells, name);
    _randomData.reserve(_randomData.size() + list.size());
    // One flag per cell of the view, so duplicates are found without searching the list. For a
    // view without grids it is empty, which is harmless because cellOf() throws before a flag is
    // looked up.
    std::vector<bool> seen(v < views() ? _mapData[static_cast<std::size_t>(v)].cells.size() : 0, false);
    for (std::size_t i = 0; i < list.size(); ++i) {
      const CellPos p = cellOf(*list[i], v, 1, [&] { return name + "[" + std::to_string(i + 1) + "]"; });
      // Row 2, column 5 in a view 11 wide is flag 2 * 11 + 5 = 27.
      const std::size_t at = static_cast<std::size_t>(p.y) * static_cast<std::size_t>(_mapData[static_cast<std::size_t>(v)].width) +
                             static_cast<std::size_t>(p.x);
      if (seen[at]) continue;
      seen[at] = true;
      _randomData.push_back(p);
    }
  }
  readGroups(lt, "transmitData", ChangeType::transmit, hooks);
  readGroups(lt, "lcroad", ChangeType::road, hooks);
  readDoors(lt);
  for (const auto& [v, items] : family(lt, "special")) {
    const std::string name = "level.special" + (v ? std::to_string(v) : std::string());
    const auto list = elements(*items, name);
    for (std::size_t i = 0; i < list.size(); ++i) {
      const std::string where = name + "[" + std::to_string(i + 1) + "]";
      int e[2];
      // Only the first two entries, layer and id; the row and column at 3 and 4 are left to
      // cellOf().
      integers(*list[i], std::span<int>(e, 2), [&] { return where; });
      const int kind = LayerToChangeType(e[0]);
      if (kind < 0) throw LevelReadError(where + "[1]: " + std::to_string(e[0]) + " is no board layer");
      const CellPos p = cellOf(*list[i], v, 3, [&] { return where; });
      _specialList.emplace_back(v, static_cast<ChangeType>(kind), e[1], p.y, p.x);
    }
  }
}

void LevelGrid::readViews(const engine::Value& lt, int levelType, const ReadHooks& hooks) {
  const engine::Value* pos = field(lt, "posData");
  if (!pos) throw LevelReadError("level.posData: is missing");
  // Looked up and checked once, ahead of the first view, and stored by board layer; null marks an
  // optional layer the file does not have.
  std::array<const engine::Value*, 7> tables{};
  for (const LayerLine& l : kLayerLines) {
    const engine::Value* t = field(lt, std::string_view(l.name).substr(6));
    if (!t && l.required) throw LevelReadError(std::string(l.name) + ": is missing");
    if (t && !isTable(*t)) failTable(*t, l.name);
    tables[static_cast<std::size_t>(l.layer)] = t;
  }
  const auto rects = elements(*pos, "level.posData");
  int rowsBefore = 0;
  for (std::size_t k = 0; k < rects.size(); ++k) {
    const std::string where = "level.posData[" + std::to_string(k + 1) + "]";
    int r[4];
    integers(*rects[k], std::span<int>(r, 4), [&] { return where; });
    const ViewRect rc{r[0], r[1], r[2], r[3]};
    // Checked before addView() allocates rows * columns cells for each layer.
    if (rc.width < 1 || rc.height < 1 || rc.width > 4096 || rc.height > 4096)
      throw LevelReadError(where + ": a view of " + std::to_string(rc.height) + " rows and " + std::to_string(rc.width) +
                           " columns is out of range");
    if (levelType == 2 && k > 0) {
      // A scroll screen of a whole-map level: only its rectangle.
      _posData.push_back(rc);
      // Also skips the row count below, since such a screen has no rows in the layer tables.
      continue;
    }
    const int v = addView(rc.height, rc.width, rc.y, rc.x);
    for (const LayerLine& l : kLayerLines) {
      const engine::Value* table = tables[static_cast<std::size_t>(l.layer)];
      if (!table) continue;
      Grid& g = layer(l.layer)[static_cast<std::size_t>(v)];
      for (int i = 0; i < rc.height; ++i) {
        // Layer rows are numbered through all views from 1. After a first view of 9 rows, row 0 of
        // the second is entry 10.
        const std::size_t rowNumber = static_cast<std::size_t>(rowsBefore + i + 1);
        const engine::Value* row = entry(*table, rowNumber);
        const auto rowName = [&] { return std::string(l.name) + "[" + std::to_string(rowNumber) + "]"; };
        if (!row) failInteger(nullptr, rowName());
        if (!isTable(*row)) failTable(*row, rowName());
        int* cells = g.cells.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(rc.width);
        // Fast path for a plain list that is long enough. Shorter rows and other tables go entry
        // by entry, so that an error names the exact column.
        if (row->kind() == engine::ValueKind::List && row->asList().size() >= static_cast<std::size_t>(rc.width)) {
          const engine::ValueList& values = row->asList();
          for (int j = 0; j < rc.width; ++j)
            if (!toInt(values[static_cast<std::size_t>(j)], cells[j]))
              failInteger(&values[static_cast<std::size_t>(j)], rowName() + "[" + std::to_string(j + 1) + "]");
        } else {
          for (int j = 0; j < rc.width; ++j)
            cells[j] = integer(entry(*row, static_cast<std::size_t>(j) + 1),
                               [&] { return rowName() + "[" + std::to_string(j + 1) + "]"; });
        }
      }
    }
    // The hook sees the view with its layers filled, but groups, doors and special items are not
    // loaded yet.
    if (hooks.viewAdded) hooks.viewAdded(v);
    rowsBefore += rc.height;
  }
}

void LevelGrid::readGroups(const engine::Value& lt, const char* name, ChangeType kind, const ReadHooks& hooks) {
  auto& groups = kind == ChangeType::transmit ? _transmitData : _roadData;
  for (const auto& [v, value] : family(lt, name)) {
    const std::string line = std::string("level.") + name + (v ? std::to_string(v) : std::string());
    const auto list = elements(*value, line);
    for (std::size_t g = 0; g < list.size(); ++g) {
      const std::string where = line + "[" + std::to_string(g + 1) + "]";
      const auto cells = elements(*list[g], where);
      // Comparing sizes shows whether the hook added a group. It has to add it at the end, because
      // the cells below go into the last one.
      const std::size_t before = groups.size();
      if (hooks.groupWanted) hooks.groupWanted(kind);
      if (groups.size() == before) groups.emplace_back();
      for (std::size_t c = 0; c < cells.size(); ++c)
        groups.back().push_back(cellOf(*cells[c], v, 1, [&] { return where + "[" + std::to_string(c + 1) + "]"; }));
    }
  }
}

void LevelGrid::readDoors(const engine::Value& lt) {
  for (const auto& [v, value] : family(lt, "dropDoor")) {
    const std::string line = "level.dropDoor" + (v ? std::to_string(v) : std::string());
    const auto list = elements(*value, line);
    for (std::size_t i = 0; i < list.size(); ++i) {
      const std::string where = line + "[" + std::to_string(i + 1) + "]";
      int e[4];
      integers(*list[i], std::span<int>(e, 4), [&] { return where; });
      const CellPos p = cellOf(*list[i], v, 1, [&] { return where; });
      // A door without a recognised direction is dropped; of two on one cell the later wins.
      if (const int kind = doorKind(e[2], e[3], false)) _doorData[p] = kind;
    }
  }
  const auto weightLines = family(lt, "editWeightDoor");
  for (const auto& [v, value] : family(lt, "editDoor")) {
    const std::string line = "level.editDoor" + (v ? std::to_string(v) : std::string());
    const auto list = elements(*value, line);
    // The k-th table of the view's weight line belongs to its k-th weighted door.
    std::vector<const engine::Value*> tables;
    const std::string tableLine = "level.editWeightDoor" + (v ? std::to_string(v) : std::string());
    // Lines are matched by view number. Without a weight line the list stays empty and the doors
    // get empty tables.
    for (const auto& [wv, wvalue] : weightLines)
      if (wv == v) tables = elements(*wvalue, tableLine);
    for (std::size_t i = 0; i < list.size(); ++i) {
      const std::string where = line + "[" + std::to_string(i + 1) + "]";
      int e[4];
      integers(*list[i], std::span<int>(e, 4), [&] { return where; });
      const CellPos p = cellOf(*list[i], v, 1, [&] { return where; });
      auto weights = std::make_shared<WeightTable>();
      if (i < tables.size()) {
        const std::string tableName = tableLine + "[" + std::to_string(i + 1) + "]";
        const auto pairs = elements(*tables[i], tableName);
        for (std::size_t k = 0; k < pairs.size(); ++k) {
          int pair[2];
          integers(*pairs[k], std::span<int>(pair, 2), [&] { return tableName + "[" + std::to_string(k + 1) + "]"; });
          // Weights of 0 or less are dropped, and a repeated item keeps its last positive weight.
          if (pair[1] > 0) (*weights)[pair[0]] = pair[1];
        }
      }
      // Tested only after the table has been taken by position, so a door without a direction
      // still uses up its place and the next ones stay aligned.
      if (const int kind = doorKind(e[2], e[3], true)) {
        _doorEnderData[p] = kind;
        _doorEnderWeightData[p] = std::move(weights);
      }
    }
  }
}

// Assigning a fresh object resets every member, including those added later.
void LevelGrid::clear() { *this = LevelGrid{}; }

}  // namespace lc
