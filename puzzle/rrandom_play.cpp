/*
 * Start loads the clips, plays the first and launches a routine that keeps switching between them.
 * The routine draws from the names of the clips that loaded and ends itself if the animation is
 * gone; OnDestroy stops it otherwise.
 */
#include "puzzle/rrandom_play.h"

#include "engine/content/builtin_resources.h"
#include "engine/core/log.h"
#include "engine/core/world.h"

namespace puzzle {

std::mt19937& RrandomPlay::random() {
  // One generator, seeded on first use, serves every instance, so reseeding it affects them all.
  static std::mt19937 r{std::random_device{}()};
  return r;
}

void RrandomPlay::Start() {
  engine::Animation* anim = gameObject()->GetComponentInChildren<engine::Animation>();
  _anim = engine::Ref<engine::Animation>(anim);
  if (!anim || _clips.empty()) return;
  names_.clear();
  for (const std::string& path : _clips) {
    auto* clip = engine::BuiltinResources::Load<engine::AnimationClip>(path);
    if (!clip) {
      engine::log::warn("RrandomPlay on {}: no clip at {}", gameObject()->name(), path);
      continue;
    }
    anim->AddClip(clip->shared_from_this(), clip->name);
    names_.push_back(clip->name);
  }
  // Beyond this point the list is not empty, which the index draw in the routine relies on.
  if (names_.empty()) return;
  anim->Play(names_.front());
  if (engine::World* w = engine::World::currentOrNull()) _cor = w->routines().start(idle(), this);
}

engine::Routine RrandomPlay::idle() {
  while (true) {
    // With _min 1 and _max 3 the wait is 1 or 2. When _max is not above the lower bound, that
    // bound is used directly, since a distribution must not get reversed limits.
    const int lo = std::max(0, _min);
    const int wait = _max > lo ? std::uniform_int_distribution<int>(lo, _max - 1)(random()) : lo;
    co_await engine::WaitSeconds{static_cast<double>(wait)};
    // Looked up again because the animation may have been destroyed during the wait.
    engine::Animation* anim = _anim.get();
    if (!anim || names_.empty()) co_return;
    const auto pick = std::uniform_int_distribution<std::size_t>(0, names_.size() - 1)(random());
    anim->Play(names_[pick]);
  }
}

void RrandomPlay::OnDestroy() {
  if (engine::World* w = engine::World::currentOrNull(); w && _cor) w->routines().stop(_cor);
  _cor = 0;
}

void RrandomPlay::bind(engine::TypeRegistry::Builder<RrandomPlay>& c) {
  c.base<engine::Behaviour>();
  c.field("_min", &RrandomPlay::_min, engine::Serialized);
  c.field("_max", &RrandomPlay::_max, engine::Serialized);
  c.field("_clips", &RrandomPlay::_clips, engine::Serialized);
}

}  // namespace puzzle
