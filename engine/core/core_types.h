// Registers the classes every other group builds on (Object, Component, Behaviour, GameObject,
// Transform) with the type registry, once.
#pragma once

namespace engine {
void registerCoreTypes();
}  // namespace engine
