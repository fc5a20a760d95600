// Registers the level editor's classes with the type registry, once; registers the board's and the
// UI toolkit's classes first, as the editor's scene uses both.
#pragma once

namespace lc {

void registerEditorTypes();

}  // namespace lc
