#include "story/config/plot_play.h"

#include "engine/animation/animation.h"
#include "engine/core/log.h"
#include "engine/core/world.h"
#include "story/plot_util.h"

namespace story {

namespace {

engine::Routine playClips(engine::Ref<PlotPlay> self, std::vector<std::shared_ptr<engine::AnimationClip>> clips, float wait) {
  for (const auto& clip : clips) {
    if (!clip) continue;
    PlotPlay* p = self.get();
    engine::Animation* anim = p ? p->gameObject()->GetComponent<engine::Animation>() : nullptr;
    if (!anim) co_return;
    anim->Stop();
    engine::log::info("[[[play]]] >>>>>>>>>>>>> {}", clip->name);
    if (!anim->GetClip(clip->name)) anim->AddClip(clip, clip->name);
    anim->Play(clip->name);
    co_await engine::WaitSeconds{clip->length};
    co_await engine::WaitSeconds{wait};
  }
}

}  // namespace

void PlotEffect::Start() {
  if (!_go) {
    engine::GameObject* original = PlotUtil::loadTemplate(_path, true);
    if (!original) return;
    _go = PlotUtil::instantiateNamed(original, _isFixed ? nullptr : gameObject());
  }
  if (engine::GameObject* go = _go.get()) go->SetActive(true);
}

void PlotEffect::end() {
  if (!_isFixed)
    if (engine::GameObject* go = _go.get()) engine::Destroy(go);
}

void PlotEffect::bind(engine::TypeRegistry::Builder<PlotEffect>& c) {
  using engine::Serialized;
  c.base<engine::Behaviour>();
  c.field("_path", &PlotEffect::_path, Serialized);
  c.field("_isFixed", &PlotEffect::_isFixed, Serialized);
  c.field("_go", &PlotEffect::_go, Serialized);
  c.method("Start", &PlotEffect::Start);
  c.method("end", &PlotEffect::end);
}

void PlotPlay::Start() {
  engine::World* w = engine::World::currentOrNull();
  if (!w) return;
  w->routines().stop(running_);
  running_ = 0;
  auto* anim = gameObject()->GetComponent<engine::Animation>();
  if (!anim || _clips.empty()) return;
  std::vector<std::shared_ptr<engine::AnimationClip>> clips;
  for (const std::string& name : _clips) clips.push_back(PlotUtil::findClip(name));
  running_ = w->routines().start(playClips(this, std::move(clips), _wait), this);
}

void PlotPlay::bind(engine::TypeRegistry::Builder<PlotPlay>& c) {
  using engine::Serialized;
  c.base<engine::Behaviour>();
  c.field("_clips", &PlotPlay::_clips, Serialized);
  c.field("_wait", &PlotPlay::_wait, Serialized);
  c.method("Start", &PlotPlay::Start);
}

}  // namespace story
