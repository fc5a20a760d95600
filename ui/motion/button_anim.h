// The press animation of a button: the target (the button's first child when that child has an image,
// else the button itself) shrinks while pressed and springs back on release; a click calls
// `onPlayEnd(button)` once, after the press-and-release animation. The scale tweens run on unscaled
// time, so buttons answer while the game's time is stopped.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/animation/animation_state_machine.h"
#include "engine/core/game_object.h"
#include "engine/core/type_registry.h"
#include "engine/core/value.h"
#include "ui/event_system.h"

namespace ui {

class buttonAnim : public engine::Behaviour, public PointerHandler {
 public:
  buttonAnim() : engine::Behaviour(UpdateHook) {}
  ~buttonAnim() override;

  engine::CallablePtr onPlayEnd;  // (the button's object)
  float ping = 0.1f;
  bool isdown = false;
  bool isstart = false;
  bool isfinish = false;
  bool isin = false;
  bool isclick = false;
  float lasttime = 0;
  engine::Ref<engine::Animator> anim;

  static constexpr float kPressedScale = 0.82f;
  static constexpr double kShrinkSeconds = 0.05;
  static constexpr double kGrowSeconds = 0.02;

  void SetOnplayend(engine::CallablePtr fun) { onPlayEnd = std::move(fun); }
  void LongPress(bool bStart);
  // What shrinks: the first child when it has an image, else this object.
  engine::Transform* target() const;

  unsigned pointerEvents() const override { return Down | Enter | Exit; }
  void OnPointerDown(PointerEventData&) override;
  void OnPointerEnter(PointerEventData&) override;
  void OnPointerExit(PointerEventData&) override;

  void Start() override;
  void Update() override;
  void OnEnable() override { handlerEnabled(); }
  void OnDisable() override { handlerDisabled(); }
  void OnDestroy() override;
  static void bind(engine::TypeRegistry::Builder<buttonAnim>& c);

 private:
  // Scales the target to `to` (ending any scale it was running), then runs `done` (unless this
  // component is gone by then).
  void scaleTo(float to, double seconds, std::function<void(buttonAnim&)> done);
  void setAnimator(bool on);
  void releaseComplete();
  void resetFlags();
  std::uint64_t clickListener_ = 0;
};

}  // namespace ui
