// Registers the engine layer's own classes with the type registry (idempotent).
#pragma once

namespace engine {

void registerEngineTypes();

}  // namespace engine
