/*
 * Drives a button's press feedback through the flags isdown, isfinish, isclick and isstart.
 * Pointer events and the button's click listener set them; the shrink's ending and Update read
 * them, and whichever first finds the shrink finished and the click made starts the growth. The
 * growth's ending calls releaseComplete, which reports to onPlayEnd and clears the flags for the
 * next press.
 */
#include "ui/motion/button_anim.h"

#include "engine/core/host_function.h"
#include "engine/core/world.h"
#include "engine/motion/tweens.h"
#include "engine/ui/ui.h"

namespace ui {

buttonAnim::~buttonAnim() = default;

engine::Transform* buttonAnim::target() const {
  engine::Transform* own = transform();
  if (!own) return nullptr;
  if (engine::Transform* first = own->GetChild(0); first && first->gameObject()->GetComponent<engine::Image>())
    return first;
  return own;
}

void buttonAnim::Start() {
  engine::Button* button = gameObject()->GetComponent<engine::Button>();
  if (!button) return;
  if (engine::Transform* first = transform()->GetChild(0)) anim = first->gameObject()->GetComponent<engine::Animator>();
  // Only records the click; the growth is left to the shrink's ending or to Update.
  clickListener_ = button->onClick().AddListener([self = engine::Ref<buttonAnim>(this)] {
    if (buttonAnim* b = self.get()) b->isclick = true;
  });
}

void buttonAnim::OnDestroy() {
  // The listener checks that this component is alive; removing it just keeps the button tidy.
  if (engine::Button* button = gameObject()->GetComponent<engine::Button>(); button && clickListener_)
    button->onClick().RemoveListener(clickListener_);
}

// Lets a caller set isdown without a pointer event. With false and the pointer outside, the next
// Update clears the remaining flags too.
void buttonAnim::LongPress(bool bStart) {
  isdown = bStart;
  if (engine::World* w = engine::World::currentOrNull()) lasttime = static_cast<float>(w->time().time);
}

void buttonAnim::setAnimator(bool on) {
  if (engine::Animator* a = anim.get()) a->setEnabled(on);
}

void buttonAnim::scaleTo(float to, double seconds, std::function<void(buttonAnim&)> done) {
  engine::Transform* t = target();
  if (!t) return;
  // One scale at a time: a new one takes over from the one under way (whose ending is dropped).
  engine::Tweens::Kill(t);
  engine::Tween* tween = engine::Tweens::Scale(t, glm::vec3(to), seconds);
  if (!tween) return;
  tween->SetUpdate(true);
  if (done)
    tween->OnComplete([self = engine::Ref<buttonAnim>(this), done = std::move(done)] {
      if (buttonAnim* b = self.get()) done(*b);
    });
}

void buttonAnim::OnPointerDown(PointerEventData&) {
  isdown = true;
  setAnimator(false);
  // Covers a click that came within the 0.05 second shrink; Update covers a later one. Setting
  // isstart before growing keeps the two from both starting it.
  scaleTo(kPressedScale, kShrinkSeconds, [](buttonAnim& b) {
    b.isfinish = true;
    if (b.isclick && !b.isstart) {
      b.isstart = true;
      b.scaleTo(1.0f, kGrowSeconds, [](buttonAnim& c) { c.releaseComplete(); });
    }
  });
}

void buttonAnim::OnPointerEnter(PointerEventData&) {
  isin = true;
  if (!isdown) return;
  setAnimator(false);
  // No ending is passed, so coming back with the finger still down leaves isfinish as it was.
  scaleTo(kPressedScale, kShrinkSeconds, nullptr);
}

void buttonAnim::OnPointerExit(PointerEventData&) {
  isin = false;
  // This growth replaces the tween under way and drops its ending, so it reports a click already
  // made itself; isstart keeps Update from starting another.
  if (isclick) isstart = true;
  scaleTo(1.0f, kGrowSeconds, [](buttonAnim& b) {
    b.setAnimator(true);
    if (b.isclick) b.releaseComplete();
  });
}

void buttonAnim::Update() {
  // The press stays open while the finger is down outside the button, so re-entering can shrink it
  // again. Once it is neither down nor inside, leftover flags are dropped.
  if (isdown && isfinish && !isstart) {
    if (isin && isclick) {
      isstart = true;
      scaleTo(1.0f, kGrowSeconds, [](buttonAnim& b) { b.releaseComplete(); });
    }
  } else if (!isdown && !isin) {
    resetFlags();
  }
}

void buttonAnim::releaseComplete() {
  setAnimator(true);
  // Called before the reset, so the receiver still sees the flags of this press.
  engine::invoke(onPlayEnd, {engine::Value(gameObject()->id())});
  resetFlags();
}

// isin is left alone: it follows the pointer, not the press.
void buttonAnim::resetFlags() {
  isdown = false;
  isstart = false;
  isfinish = false;
  isclick = false;
}

void buttonAnim::bind(engine::TypeRegistry::Builder<buttonAnim>& c) {
  using engine::Script;
  c.base<engine::Behaviour>().script();
  c.field("onPlayEnd", &buttonAnim::onPlayEnd, Script);
  c.field("ping", &buttonAnim::ping);
  c.field("isdown", &buttonAnim::isdown, Script);
  c.field("isstart", &buttonAnim::isstart, Script);
  c.field("isfinish", &buttonAnim::isfinish, Script);
  c.field("isin", &buttonAnim::isin, Script);
  c.field("isclick", &buttonAnim::isclick, Script);
  c.field("lasttime", &buttonAnim::lasttime, Script);
  c.field("anim", &buttonAnim::anim, Script);
  c.method("SetOnplayend", &buttonAnim::SetOnplayend);
  c.method("LongPress", &buttonAnim::LongPress);
}

}  // namespace ui
