// Plays a scene-made show or hide animation around a panel: the panel moves into the show (or hide)
// container while the animation object plays, and the animation's end event (its AnimationEvent relay)
// puts it back, or destroys it, and calls the caller's function. One instance per scene; the static
// operations act on it.
#pragma once

#include "engine/core/game_object.h"
#include "engine/core/type_registry.h"
#include "engine/core/value.h"

namespace ui {

class UIAnimationManage : public engine::Behaviour {
 public:
  UIAnimationManage() : engine::Behaviour(NoFrameHooks) {}
  ~UIAnimationManage() override;

  engine::Ref<engine::GameObject> ShowGo;
  engine::Ref<engine::GameObject> HideGo;
  engine::Ref<engine::Transform> ShowContainer;
  engine::Ref<engine::Transform> HideContainer;

  static inline bool _isPlayingShow = false;
  static UIAnimationManage* instance() { return _UIAnimationManage.get(); }

  static bool IsPlayingShow() { return _isPlayingShow; }
  static void ResetIsPlaying() { _isPlayingShow = false; }
  // Shows `child` through the show animation; `fun` (optional) runs at the animation's end.
  static void ShowUIAnimation(engine::GameObject* child, engine::CallablePtr fun);
  // Hides `child` through the hide animation; it is destroyed at the animation's end, then `fun` runs.
  static void HideUIAnimation(engine::GameObject* child, engine::CallablePtr fun);

  void Start() override;
  static void bind(engine::TypeRegistry::Builder<UIAnimationManage>& c);

 private:
  static inline engine::Ref<UIAnimationManage> _UIAnimationManage;
  void show(engine::GameObject* child, engine::CallablePtr fun);
  void hide(engine::GameObject* child, engine::CallablePtr fun);
};

}  // namespace ui
