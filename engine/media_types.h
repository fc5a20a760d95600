// Registers the engine's classes (registerEngineTypes), then its cameras, renderers, materials,
// particle systems, 2D colliders and contacts, gesture recognizer, audio classes and tweens.
#pragma once

namespace engine {
void registerMediaTypes();
}
