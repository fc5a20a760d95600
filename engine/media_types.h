// Registers the engine's classes (registerEngineTypes), then its cameras, renderers, 2D colliders, gesture recognizer and audio classes.
#pragma once

namespace engine {
void registerMediaTypes();
}
