// Registers the application frame's classes with the type registry (idempotent; registers the engine
// layer's classes first).
#pragma once

namespace frame {

void registerFrameTypes();

}  // namespace frame
