// The intro video panel shown before the first game: sizes the video to the screen, fades the panel
// in, plays the video, offers a two-step skip (a first tap shows a prompt for 2 s, a tap while it
// shows skips), fades out when the video ends and destroys the panel.
//
// It sits on the video display object: display -> panel (skip button = child 3, skip prompt =
// child 0 of child 2) -> panel root (destroyed at the end) -> the object whose width sizes the video.
#pragma once

#include <functional>

#include "engine/core/game_object.h"
#include "engine/core/type_registry.h"
#include "engine/core/value.h"
#include "engine/motion/tween.h"
#include "engine/render/camera.h"
#include "engine/ui/video.h"

namespace town {

class VedioCamera : public engine::Behaviour {
 public:
  VedioCamera() : Behaviour(UpdateHook) {}
  ~VedioCamera() override;

  engine::Ref<engine::Camera> videocamera;
  float alphatime = 0;
  bool isstart = false;
  bool ishave = false;
  bool canSkip = false;
  float skiptime = 0;
  engine::Ref<engine::GameObject> exit;
  engine::Ref<engine::CanvasGroup> ssss;
  engine::Ref<engine::CanvasGroup> mssss;
  engine::Ref<engine::MediaPlayer> mdp;
  engine::Ref<engine::VideoDisplay> dp;
  engine::Ref<engine::GameObject> BJ;
  engine::CallablePtr fristGame;

  void Playe();
  bool GetIsFinish() const { return isstart; }
  void SkipVideo();
  void OnVideoEvent(engine::MediaPlayer* mp, engine::MediaPlayerEvent et, int er);
  void Isfinish() { isstart = false; }
  void EndPoint();

  void Start() override;
  void Update() override;
  static void bind(engine::TypeRegistry::Builder<VedioCamera>& c);

 private:
  engine::Transform* panel() const;
  engine::GameObject* panelRoot() const;
  void finish();
  // The prompt's fade of its fade group's alpha, a tween; `done` runs at its end.
  void fadePrompt(float to, float seconds, std::function<void(VedioCamera&)> done);

  engine::Ref<engine::Tween> fade_;
  float fadeTo_ = 0;
  std::uint64_t videoListener_ = 0;
  std::uint64_t skipListener_ = 0;
  engine::Ref<engine::Button> skipButton_;
};

}  // namespace town
