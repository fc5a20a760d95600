// Registers the puzzle board's classes with the type registry, once; registers the frame's classes first.
#pragma once

namespace puzzle {

void registerPuzzleTypes();

}  // namespace puzzle
