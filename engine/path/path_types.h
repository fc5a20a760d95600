// Registers the path group's components (the grid, the path request component, the avoidance agent).
#pragma once

namespace engine::path {

void registerPathTypes();

}  // namespace engine::path
