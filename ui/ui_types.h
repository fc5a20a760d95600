// Registers the UI toolkit's classes with the type registry, once; registers the frame's classes first.
#pragma once

namespace ui {

void registerUiTypes();

}  // namespace ui
