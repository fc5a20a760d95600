/*
 * Adds the grid, the seeker and the avoidance agent to the shared type registry, each under its
 * class name.
 */
#include "engine/path/path_types.h"

#include "engine/core/type_registry.h"
#include "engine/path/avoidance_agent.h"
#include "engine/path/path_grid.h"
#include "engine/path/path_seeker.h"

namespace engine::path {

void registerPathTypes() {
  TypeRegistry& r = registry();
  r.add<PathGrid>("PathGrid");
  r.add<PathSeeker>("PathSeeker");
  r.add<AvoidanceAgent>("AvoidanceAgent");
}

}  // namespace engine::path
