/*
 * Adds the input and sound classes to the engine's type registry by name, after the frame and
 * media registrations, so that the types they build on come first.
 */
#include "input_sound/input_sound_types.h"

#include "engine/core/type_registry.h"
#include "engine/media_types.h"
#include "frame/frame_types.h"
#include "input_sound/input_manager.h"
#include "input_sound/sound_manager.h"

namespace input_sound {

void registerInputSoundTypes() {
  frame::registerFrameTypes();
  engine::registerMediaTypes();
  engine::TypeRegistry& r = engine::registry();
  r.add<InputManager>("InputManager");
  r.add<SoundManager>("SoundManager");
  r.add<SoundIsinCamera>("SoundIsinCamera");
  r.add<soundeff>("soundeff");
}

}  // namespace input_sound
