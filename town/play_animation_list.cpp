/*
 * Plays a list of animation clips one after another on an object. PlayAnimationList picks a clip
 * and gives it to its AnimEvent together with one reused end callback; AnimEvent starts the clip,
 * watches it in LateUpdate and calls back near or at its end, which makes the list pick the next.
 * The chain ends when getNext returns null or Stop is called.
 */
#include "town/play_animation_list.h"

#include "town/town_support.h"

namespace town {

// ---- AnimEvent ----

void AnimEvent::Awake() {
  engine::GameObject* go = gameObject();
  engine::Animation* a = go->GetComponent<engine::Animation>();
  _anim = a ? a : go->AddComponent<engine::Animation>();
}

void AnimEvent::Play(const std::string& name, engine::CallablePtr playEnd) {
  engine::Animation* a = _anim.get();
  // A clip that cannot start calls back at once with an empty value, so a caller waiting for the
  // end is not left hanging. The onPlayEnd of an earlier clip stays in place.
  if (name.empty() || !a || !a->GetClip(name)) {
    invoke(playEnd, {engine::Value()});
    return;
  }
  a->CrossFade(name);
  onPlayEnd = std::move(playEnd);
  _name = name;
  armed_ = true;
}

void AnimEvent::Play(const std::shared_ptr<engine::AnimationClip>& clip, engine::CallablePtr playEnd) {
  engine::Animation* a = _anim.get();
  if (!clip || !a) {
    invoke(playEnd, {engine::Value()});
    return;
  }
  if (!a->GetClip(clip->name)) a->AddClip(clip);
  a->Play(clip->name);
  onPlayEnd = std::move(playEnd);
  _name = clip->name;
  armed_ = true;
}

void AnimEvent::CrossFade(const std::shared_ptr<engine::AnimationClip>& clip, float fade, engine::CallablePtr playEnd) {
  engine::Animation* a = _anim.get();
  if (!clip || !a) {
    invoke(playEnd, {engine::Value()});
    return;
  }
  _fade = fade;
  if (!a->GetClip(clip->name)) a->AddClip(clip);
  a->CrossFade(clip->name, fade);
  prePlayTime = gameMilliseconds();
  onPlayEnd = std::move(playEnd);
  _name = clip->name;
  armed_ = true;
}

void AnimEvent::copyToAddClip(const std::string& before, const std::string& to, int beginFrame, int lastFrame) {
  engine::Animation* a = _anim.get();
  engine::AnimationClip* from = a ? a->GetClip(before) : nullptr;
  if (!from) return;
  a->AddClip(from->copyFrames(beginFrame, lastFrame, to), to);
  if (engine::AnimationState* s = a->GetState(to)) {
    s->speed = 1;
    s->setNormalizedTime(0);
  }
}

// Fires onPlayFrame despite its name; onPlayEnd is called from LateUpdate.
void AnimEvent::playEnd(int ty) { invoke(onPlayFrame, {engine::Value(ty)}); }

void AnimEvent::LateUpdate() {
  engine::Animation* a = _anim.get();
  engine::AnimationState* s = a ? a->GetState(_name) : nullptr;
  if (!s) return;
  _isPlay = s->enabled();
  // A clip stopped from outside starts again; one that stopped itself at its end has ended.
  if (s->normalizedTime() == 0 && !s->enabled() && !s->reachedEnd() && !_name.empty()) a->CrossFade(_name);
  const std::int64_t elapsed = gameMilliseconds() - prePlayTime;
  // Both this clock test and the state test below must pass. With a clip of 2 s and _fade 0.25,
  // the first holds until 1500 ms after prePlayTime, the second until normalizedTime exceeds 0.75
  // or the clip has reached its end.
  if (static_cast<double>(elapsed) < static_cast<double>(s->length()) * 1000.0 * (1.0 - _fade)) return;
  if (!s->reachedEnd() && s->normalizedTime() <= 1 - _fade) return;
  if (!armed_) return;
  // Cleared before the listener runs; done afterwards, it would undo the arming of a clip the
  // listener starts.
  armed_ = false;
  _isPlay = false;
  // The listener usually starts the next clip, which re-arms.
  invoke(onPlayEnd, {engine::Value(_name)});
}

void AnimEvent::bind(engine::TypeRegistry::Builder<AnimEvent>& c) {
  using engine::Script;
  c.base<engine::Behaviour>().script();
  c.field("onPlayFrame", &AnimEvent::onPlayFrame, Script);
  c.field("onPlayEnd", &AnimEvent::onPlayEnd, Script);
  c.field("_name", &AnimEvent::_name, Script | engine::ReadOnly);
  c.field("_fade", &AnimEvent::_fade, Script);
  // Play has two overloads, and the cast picks the one to bind.
  c.method("Play", static_cast<void (AnimEvent::*)(const std::string&, engine::CallablePtr)>(&AnimEvent::Play));
  c.method("Play", static_cast<void (AnimEvent::*)(const std::shared_ptr<engine::AnimationClip>&, engine::CallablePtr)>(&AnimEvent::Play));
  c.method("CrossFade", &AnimEvent::CrossFade);
  c.method("copyToAddClip", &AnimEvent::copyToAddClip);
  c.method("playEnd", &AnimEvent::playEnd);
}

// ---- PlayAnimationList ----

void PlayAnimationList::Awake() {
  engine::GameObject* go = gameObject();
  for (const auto& comp : go->components())
    if (auto* old = dynamic_cast<AnimEvent*>(comp.get()); old && !old->destroyRequested()) engine::Destroy(old);
  // Added after the loop, which would otherwise meet the new AnimEvent and have it destroyed with
  // the old ones.
  _event = go->AddComponent<AnimEvent>();
  endHandler_ = hostFunction([self = engine::Ref<PlayAnimationList>(this)](std::span<const engine::Value> args) {
    if (PlayAnimationList* l = self.get()) l->onPlayEnd(args.empty() ? engine::Value() : args[0]);
  });
}

void PlayAnimationList::Start() { play(); }

void PlayAnimationList::play() {
  AnimEvent* e = _event.get();
  if (!e || list.empty() || _isStop) return;
  std::shared_ptr<engine::AnimationClip> clip = getNext();
  if (!clip) return;
  prePlayTime = gameMilliseconds();
  if (_iscross) e->CrossFade(clip, _fade, endHandler_);
  else e->Play(clip, endHandler_);
}

void PlayAnimationList::onPlayEnd(const engine::Value&) { play(); }

void PlayAnimationList::Stop() {
  // No code here sets the flag back, so play does nothing from now on. The Animation itself is not
  // told to stop.
  _isStop = true;
  if (AnimEvent* e = _event.get()) engine::Destroy(e);
}

std::shared_ptr<engine::AnimationClip> PlayAnimationList::getNext() {
  const auto count = static_cast<std::int32_t>(list.size());
  if (count == 0) return nullptr;
  if (type == PlayAnimationListType::Random) {
    if (count == 1) return list[0];
    if (count == 2) {
      // With two clips, avoiding repeats means taking turns, so the type changes to Loop and stays
      // so.
      type = PlayAnimationListType::Loop;
    } else {
      // Never the same clip twice in a row; the first pick may be any.
      std::int32_t i;
      do i = randomInt(0, count - 1);
      while (drawn_ && i == _currentIndex);
      drawn_ = true;
      _currentIndex = i;
      return list[static_cast<std::size_t>(i)];
    }
  }
  // With three clips Loop gives 0, 1, 2, and then index 3 wraps to 0. A type that is neither Loop
  // nor Random gets null at 3 and the index stays there, which ends the chain in play.
  if (type == PlayAnimationListType::Loop && _currentIndex >= count) _currentIndex = 0;
  if (_currentIndex < 0 || _currentIndex >= count) return nullptr;
  return list[static_cast<std::size_t>(_currentIndex++)];
}

void PlayAnimationList::bind(engine::TypeRegistry::Builder<PlayAnimationList>& c) {
  using engine::Script;
  c.base<engine::Behaviour>();
  c.field("type", &PlayAnimationList::type);
  c.field("list", &PlayAnimationList::list, Script);
  c.field("iscross", &PlayAnimationList::_iscross);
  c.field("fade", &PlayAnimationList::_fade);
  c.method("play", &PlayAnimationList::play);
  c.method("Stop", &PlayAnimationList::Stop);
}

}  // namespace town
