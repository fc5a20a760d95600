// Registers the engine's classes (registerEngineTypes), then its cameras, renderers, 2D colliders, gesture recognizer, audio classes and tweens.
#pragma once

namespace engine {
void registerMediaTypes();
}
