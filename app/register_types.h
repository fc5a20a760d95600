// Registers the classes of every library the executable links, so scenes and scripts see them all.
#pragma once

namespace app {

void registerAllTypes();

}  // namespace app
