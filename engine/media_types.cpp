#include "engine/media_types.h"

#include "engine/audio.h"
#include "engine/audio_clip.h"
#include "engine/camera.h"
#include "engine/collider2d.h"
#include "engine/engine_types.h"
#include "engine/gesture_recognizer.h"
#include "engine/renderer.h"
#include "engine/type_registry.h"

namespace engine {

void registerMediaTypes() {
  registerEngineTypes();
  TypeRegistry& r = registry();
  r.add<Camera>("Camera");
  r.add<Renderer>("Renderer");
  r.add<SpriteRenderer>("SpriteRenderer");
  r.add<Collider2D>("Collider2D");
  r.add<BoxCollider2D>("BoxCollider2D");
  r.add<CircleCollider2D>("CircleCollider2D");
  r.add<Gesture>("Gesture");
  r.add<GestureRecognizer>("GestureRecognizer");
  r.add<AudioClip>("AudioClip");
  r.add<AudioSource>("AudioSource");
  r.add<AudioListener>("AudioListener");
  AudioClip::installDecoder();
}

}  // namespace engine
