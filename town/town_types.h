// Registers the town's characters and animation relays' classes with the type registry, once; registers the frame's classes first.
#pragma once

namespace town {

void registerTownTypes();

}  // namespace town
