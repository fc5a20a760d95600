#include "puzzle/puzzle_types.h"

#include "frame/frame_types.h"

namespace puzzle {

void registerPuzzleTypes() {
  frame::registerFrameTypes();
}

}  // namespace puzzle
