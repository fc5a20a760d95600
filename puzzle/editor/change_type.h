// The kind of an editing tool, or of a thing painted on a cell, and its board layer.
#pragma once

namespace lc {

enum class ChangeType : int {
  empty = 0,
  transmit = 1,
  road = 2,
  door = 3,
  map = 4,
  square = 5,
  locks = 6,
  view = 7,
  Bottom = 8,
  Obstacle = 9,
  Mark = 10,
  decoration = 11,
};

// The board layer a kind paints (0 locks, 1 obstacles, 2 pieces, 3 ground, 4 bottom, 5 marks, 6
// decorations); -1 for the kinds without one and for values that are no kind.
int ToGameLayer(int ct);
inline int ToGameLayer(ChangeType ct) { return ToGameLayer(static_cast<int>(ct)); }
// The kind of board layer 0..6; -1 for any other value.
int LayerToChangeType(int layer);

// Kinds 1..11 have an icon table.
inline bool hasIconTable(int ct) { return ct >= 1 && ct <= 11; }

}  // namespace lc
