/*
 * Runs the video panel from its first frame to its removal. Start finds the neighbouring objects
 * and hooks up the player and the skip button; from then on `isstart` steers Update, which fades
 * in while it is true and fades out and destroys the panel root once it is false. The player's
 * finish event or Isfinish() clears that flag, while SkipVideo and Playe can end things at once
 * through finish(). The callback in `fristGame` is emptied before each call, so one assignment
 * runs at most once whichever way the panel ends.
 */
#include "town/vedio_camera.h"

#include "engine/content/builtin_resources.h"
#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/motion/tweens.h"
#include "engine/ui/ui.h"
#include "frame/memory.h"
#include "frame/script_bridge.h"
#include "town/town_support.h"

namespace town {

namespace {
engine::Transform* childAt(engine::Transform* t, std::size_t i) { return t && i < t->childCount() ? t->GetChild(i) : nullptr; }

// Adds the group when the object has none, so callers can fade any object that exists; null comes
// back only for a null object.
engine::CanvasGroup* fadeGroupOf(engine::GameObject* go) {
  if (!go) return nullptr;
  auto* g = go->GetComponent<engine::CanvasGroup>();
  return g ? g : go->AddComponent<engine::CanvasGroup>();
}
}  // namespace

// The player and the button may outlive this component, so both listeners are taken off here.
VedioCamera::~VedioCamera() {
  if (engine::MediaPlayer* m = mdp.get()) m->removeListener(videoListener_);
  if (engine::Button* b = skipButton_.get()) b->onClick().RemoveListener(skipListener_);
}

engine::Transform* VedioCamera::panel() const { return transform()->parent(); }

engine::GameObject* VedioCamera::panelRoot() const {
  engine::Transform* p = panel();
  return p && p->parent() ? p->parent()->gameObject() : nullptr;
}

void VedioCamera::Start() {
  isstart = true;
  engine::GameObject* go = gameObject();
  dp = go->GetComponent<engine::VideoDisplay>();
  // The display's own player comes first; one on the same object is the fallback.
  mdp = dp && dp->mediaPlayer ? dp->mediaPlayer.get() : go->GetComponent<engine::MediaPlayer>();
  if (engine::VideoDisplay* d = dp.get()) d->setEnabled(true);
  if (engine::MediaPlayer* m = mdp.get()) m->setEnabled(true);
  engine::Transform* p = panel();
  engine::Transform* sizer = p && p->parent() ? p->parent()->parent() : nullptr;
  if (sizer && dp) {
    const auto* rt = sizer->gameObject()->GetComponent<engine::RectTransform>();
    const float w = rt ? rt->rect().width : 0.0f;
    // A width of 1280 gives a height of 720.
    dp->setSize({w, w * 0.5625f});  // 16:9
  }
  if (engine::GameObject* cam = engine::GameObject::Find("CanvasCamera")) videocamera = cam->GetComponent<engine::Camera>();
  mssss = fadeGroupOf(go);
  if (p) {
    ssss = fadeGroupOf(p->gameObject());
    // Starts the panel invisible; Update raises it from here.
    ssss->alpha = 0;
    if (engine::Transform* b = childAt(p, 3))
      if (auto* button = b->gameObject()->GetComponent<engine::Button>()) {
        skipButton_ = button;
        // The listener holds a reference rather than a bare `this`, so a late click finds null
        // instead of a destroyed component.
        skipListener_ = button->onClick().AddListener([self = engine::Ref<VedioCamera>(this)] {
          if (VedioCamera* v = self.get()) v->SkipVideo();
        });
      }
    engine::Transform* c1 = childAt(p, 1);
    engine::log::info("VedioCamera: {}", c1 ? c1->gameObject()->name() : std::string("no child 1"));
  }
  if (engine::MediaPlayer* m = mdp.get())
    videoListener_ = m->addListener([self = engine::Ref<VedioCamera>(this)](engine::MediaPlayer* mp, engine::MediaPlayerEvent et, int er) {
      if (VedioCamera* v = self.get()) v->OnVideoEvent(mp, et, er);
    });
}

void VedioCamera::Update() {
  const float dt = static_cast<float>(engine::World::current().time().deltaTime);
  if (alphatime <= 0.1f) {
    alphatime += dt;
    if (alphatime >= 0.1f && isstart && dp) {
      // The timer restarts even at full alpha. Left above 0.1, it would fail the outer test and
      // the fade-out could never begin. Steps of 0.2 bring the panel from 0 to 1 in five rounds of
      // at least 0.1 seconds.
      alphatime = 0;
      if (engine::CanvasGroup* g = ssss.get(); g && g->alpha < 1) g->alpha = std::min(1.0f, g->alpha + 0.2f);
    }
    if (!isstart && alphatime >= 0.1f) {
      alphatime = 0;
      // From here `ssss` is the group of the panel root, no longer that of the panel, so
      // everything under the root fades together.
      ssss = fadeGroupOf(panelRoot());
      engine::CanvasGroup* g = ssss.get();
      if (dp && g && g->alpha > 0) {
        if (engine::CanvasGroup* own = mssss.get()) own->alpha = 0;
        g->alpha = std::max(0.0f, g->alpha - 0.2f);
        // Reached on every fade step, but the callback runs on the first one only, as EndPoint
        // empties it.
        EndPoint();
      }
    }
    if (!isstart && ssss && ssss->alpha <= 0)
      if (engine::GameObject* root = panelRoot(); root && !root->destroyRequested()) engine::Destroy(root);
  }
  if (canSkip) skiptime += dt;
  // After 2 seconds the prompt fades away. The last condition keeps a running fade-out from being
  // restarted each frame. canSkip stays true until that fade completes, so a tap during its 0.15
  // seconds still skips.
  if (skiptime >= 2 && canSkip && exit && !(fade_ && fadeTo_ == 0))
    fadePrompt(0, 0.15f, [](VedioCamera& v) {
      v.skiptime = 0;
      v.canSkip = false;
    });
}

void VedioCamera::fadePrompt(float to, float seconds, std::function<void(VedioCamera&)> done) {
  engine::CanvasGroup* g = fadeGroupOf(exit.get());
  if (!g) return;
  // One fade of the prompt at a time: a new one takes over.
  if (engine::Tween* old = fade_.get()) old->Kill();
  engine::Tween* t = engine::Tweens::Fade(g, to, seconds);
  if (!t) return;
  if (done)
    t->OnComplete([self = engine::Ref<VedioCamera>(this), done = std::move(done)] {
      if (VedioCamera* v = self.get()) done(*v);
    });
  fade_ = t;
  // Kept beside the tween so that Update can tell a fade-out from a fade-in.
  fadeTo_ = to;
}

void VedioCamera::SkipVideo() {
  if (!dp) return;
  engine::Transform* c2 = childAt(panel(), 2);
  engine::Transform* prompt = childAt(c2, 0);
  // Without a prompt object the two-step rule falls away and the first tap skips.
  exit = prompt ? prompt->gameObject() : nullptr;
  if (exit && !canSkip) {
    // The first tap only shows the prompt.
    canSkip = true;
    skiptime = 0;
    exit->SetActive(true);
    fadePrompt(1, 0.15f, nullptr);
    return;
  }
  // Once the callback has been used, for example by the fade-out, a skip reports no step and only
  // closes the panel.
  if (fristGame) {
    const engine::Value step(114);
    frame::ScriptBridge::call("DataCount", "SendFinishGuide", std::span<const engine::Value>(&step, 1));
    invoke(std::exchange(fristGame, nullptr));
  }
  finish();
}

void VedioCamera::finish() {
  // The check lets several ways of ending meet in one frame without asking for the removal twice.
  if (engine::GameObject* root = panelRoot(); root && !root->destroyRequested()) engine::Destroy(root);
  if (engine::Object* sound = engine::BuiltinResources::Load("Sound/Start_video")) frame::MemoryHooks::unloadAsset(*sound);
  frame::MemoryHooks::run(frame::MemoryStep::ScriptCollect);
}

void VedioCamera::OnVideoEvent(engine::MediaPlayer* mp, engine::MediaPlayerEvent et, int) {
  if (et == engine::MediaPlayerEvent::ReadyToPlay) {
    engine::log::info("VedioCamera: {}", BJ ? BJ->name() : std::string("no background"));
    if (engine::VideoDisplay* d = dp.get()) d->color.a = 1;
    if (mp) mp->Play();
    engine::log::info("Play");
  } else if (et == engine::MediaPlayerEvent::FinishedPlaying) {
    engine::log::info("finish!!");
    if (engine::VideoDisplay* d = dp.get()) d->color.a = 0;
    // This turns Update from fading in to fading out.
    isstart = false;
    if (engine::GameObject* root = panelRoot())
      if (auto* image = root->GetComponent<engine::Image>()) image->color = engine::Color{1, 1, 1, 1};
  }
}

void VedioCamera::Playe() {
  // Does nothing while the video is still running.
  if (isstart) return;
  invoke(std::exchange(fristGame, nullptr));
  finish();
}

void VedioCamera::EndPoint() { invoke(std::exchange(fristGame, nullptr)); }

void VedioCamera::bind(engine::TypeRegistry::Builder<VedioCamera>& c) {
  using engine::Script;
  c.base<engine::Behaviour>().script();
  c.field("BJ", &VedioCamera::BJ, engine::Serialized);
  c.field("fristGame", &VedioCamera::fristGame, Script);
  c.method("Playe", &VedioCamera::Playe);
  // Gives `isstart`, so scripts read true from Start until the video ends.
  c.method("GetIsFinish", &VedioCamera::GetIsFinish);
  c.method("SkipVideo", &VedioCamera::SkipVideo);
  c.method("Isfinish", &VedioCamera::Isfinish);
  c.method("EndPoint", &VedioCamera::EndPoint);
}

}  // namespace town
