// Registers the asset and file classes with the type registry and installs the asset-package
// manager's start-up step in the game manager's service table.
#pragma once

namespace assets {

// Idempotent; registers the frame's classes first.
void registerAssetsTypes();

}  // namespace assets
