/*
 * Puts the media classes into the shared type registry under string names, adds the name-to-number
 * tables of their enums, and installs the decoders and sprite library that go with them. The
 * engine's own types go in first; the motion and path modules add theirs through functions of
 * their own near the end.
 */
#include "engine/media_types.h"

#include "engine/audio/audio.h"
#include "engine/audio/audio_clip.h"
#include "engine/core/type_registry.h"
#include "engine/engine_types.h"
#include "engine/input/gesture_recognizer.h"
#include "engine/motion/tweens.h"
#include "engine/path/path_types.h"
#include "engine/physics/collider2d.h"
#include "engine/physics/trigger_contacts.h"
#include "engine/render/camera.h"
#include "engine/render/material.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/particle_system.h"
#include "engine/render/renderer.h"
#include "engine/render/sprite_library.h"
#include "engine/render/sprite_sheet.h"

namespace engine {

// Callers need no separate registerEngineTypes call, since this one makes it before adding to the
// registry.
void registerMediaTypes() {
  registerEngineTypes();
  TypeRegistry& r = registry();
  r.add<Camera>("Camera");
  r.add<Renderer>("Renderer");
  r.add<SpriteRenderer>("SpriteRenderer");
  r.add<Material>("Material");
  r.add<MeshRenderer>("MeshRenderer");
  r.add<SkinnedMeshRenderer>("SkinnedMeshRenderer");
  r.add<SkinnedSpriteRenderer>("SkinnedSpriteRenderer");
  r.addEnum("ParticleSystemSimulationSpace", {{"Local", 0}, {"World", 1}});
  r.addEnum("ParticleSystemStopBehavior", {{"StopEmittingAndClear", 0}, {"StopEmitting", 1}});
  r.add<ParticleSystemRenderer>("ParticleSystemRenderer");
  r.add<ParticleSystem>("ParticleSystem");
  r.add<SpriteSheet>("SpriteSheet");
  // Unlike the other enum tables here this one starts at 1, so the number 0 matches no name in it.
  r.addEnum("CameraClearFlags", {{"Skybox", 1}, {"SolidColor", 2}, {"Depth", 3}, {"Nothing", 4}});
  r.addEnum("SpriteDrawMode", {{"Simple", 0}, {"Sliced", 1}});
  r.add<Collider2D>("Collider2D");
  r.add<BoxCollider2D>("BoxCollider2D");
  r.add<CircleCollider2D>("CircleCollider2D");
  r.add<TriggerCallbacks2D>("TriggerCallbacks2D");
  r.add<Physics2D>("Physics2D");
  r.add<Gesture>("Gesture");
  r.add<GestureRecognizer>("GestureRecognizer");
  r.add<AudioClip>("AudioClip");
  r.add<AudioSource>("AudioSource");
  r.add<AudioListener>("AudioListener");
  AudioClip::installDecoder();
  registerMotionTypes();
  Material::installDecoder();
  installSpriteLibrary();
  path::registerPathTypes();
}

}  // namespace engine
