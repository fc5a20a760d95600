// Registers the gesture bridge, the sound manager and its components (and the engine's cameras,
// colliders, recognizer and audio classes they stand on).
#pragma once

namespace input_sound {
void registerInputSoundTypes();
}
