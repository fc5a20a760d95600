/*
 * Parks a panel in a container while a separate animation object plays, and leaves the rest of the
 * work to a function placed in that object's AnimationEvent relay. The static calls go to the
 * instance that Start recorded. The end functions hold Refs and look them up again when they run,
 * because the panel, its old parent or the manager may be gone by then. show replaces the relay's
 * earlier function, while hide chains onto it.
 */
#include "ui/motion/ui_animation_manage.h"

#include <vector>

#include "engine/animation/animation.h"
#include "engine/animation/animation_event.h"
#include "engine/animation/animation_state_machine.h"
#include "engine/core/host_function.h"
#include "engine/ui/video.h"

namespace ui {

namespace {

// Destroys every child of `container` but `keep`.
void clearContainer(engine::Transform* container, const engine::GameObject* keep) {
  // Gathered first and destroyed afterwards, so that removals cannot shift the indexes of the
  // loop. `keep` is spared because the panel may already sit in this container.
  std::vector<engine::GameObject*> doomed;
  for (std::size_t i = 0; i < container->childCount(); ++i)
    if (engine::GameObject* go = container->GetChild(i)->gameObject(); go != keep) doomed.push_back(go);
  for (engine::GameObject* go : doomed) engine::Destroy(go);
}

// Starts the object's animation from its beginning: its clip animation, else its animator's first state.
void playFromStart(engine::GameObject* go) {
  if (auto* a = go->GetComponent<engine::Animation>()) {
    a->Play();
  } else if (auto* m = go->GetComponent<engine::Animator>(); m && m->runtimeAnimatorController()) {
    const auto& c = *m->runtimeAnimatorController();
    // The default state wins, then the first listed one: with no default and the states Open and
    // Idle, Open plays. With neither, nothing is played.
    const std::string state = !c.defaultState.empty() ? c.defaultState : c.states.empty() ? std::string() : c.states[0].name;
    if (!state.empty()) m->Play(state);
  }
}

void setSibling(engine::GameObject* go, std::size_t index) {
  go->transform()->SetSiblingIndex(static_cast<int>(index));
}

void callFun(const engine::CallablePtr& fun) { engine::invoke(fun); }

}  // namespace

UIAnimationManage::~UIAnimationManage() = default;

// The instance started last takes over the static operations.
void UIAnimationManage::Start() { _UIAnimationManage = this; }

void UIAnimationManage::ShowUIAnimation(engine::GameObject* child, engine::CallablePtr fun) {
  // With no live instance nothing happens and `fun` is not called.
  if (UIAnimationManage* m = instance()) m->show(child, std::move(fun));
}

void UIAnimationManage::HideUIAnimation(engine::GameObject* child, engine::CallablePtr fun) {
  if (UIAnimationManage* m = instance()) m->hide(child, std::move(fun));
}

void UIAnimationManage::show(engine::GameObject* child, engine::CallablePtr fun) {
  engine::Transform* container = ShowContainer.get();
  engine::GameObject* showGo = ShowGo.get();
  // Leaves before anything has changed; `fun` does not run in this case.
  if (!child || !container || !showGo) return;
  engine::CanvasGroup* group = container->gameObject()->GetComponent<engine::CanvasGroup>();
  if (!group) group = container->gameObject()->AddComponent<engine::CanvasGroup>();
  // Makes the container's content invisible as the panel enters; nothing in this class raises the
  // alpha again.
  group->alpha = 0;
  _isPlayingShow = true;
  // Read before the panel is moved, since afterwards its parent is the container.
  const engine::Ref<engine::Transform> oldParent(child->transform()->parent());
  // A panel still showing from an earlier call goes.
  clearContainer(container, child);
  child->transform()->SetParent(container, false);
  // Counted after the panel has left: a parent that had 5 children now has 4, which gives index 5.
  // Without an old parent the index is 1.
  setSibling(showGo, (oldParent ? oldParent->childCount() : 0) + 1);
  showGo->SetActive(true);
  playFromStart(showGo);
  auto* relay = showGo->GetComponent<engine::AnimationEvent>();
  if (!relay) return;
  const engine::Ref<engine::GameObject> panel(child), show(showGo);
  const engine::Ref<UIAnimationManage> self(this);
  // Replaces the ending of an earlier show, so a show that is interrupted never calls its `fun`.
  relay->onPlayEnd = engine::hostFunction([=](std::span<const engine::Value>) {
    if (engine::GameObject* s = show.get()) s->SetActive(false);
    callFun(fun);
    // Looked up only after `fun` has run, because `fun` may itself destroy any of these.
    engine::GameObject* p = panel.get();
    UIAnimationManage* m = self.get();
    engine::Transform* back = oldParent.get();
    if (p && m) {
      // A panel that was already in one of the containers has no place of its own to return to, so
      // it is destroyed instead. A missing old parent does not count as a container, and the panel
      // then ends up without a parent.
      const bool fromContainer = back && (back == m->ShowContainer.get() || back == m->HideContainer.get());
      if (fromContainer) {
        engine::Destroy(p);
      } else {
        p->transform()->SetParent(back, false);
        p->transform()->setLocalScale(glm::vec3(1.0f));
        // The former position among the siblings is not restored; the panel comes back as the last
        // child.
        p->transform()->SetAsLastSibling();
      }
    }
    _isPlayingShow = false;
  });
}

void UIAnimationManage::hide(engine::GameObject* child, engine::CallablePtr fun) {
  engine::Transform* container = HideContainer.get();
  engine::GameObject* hideGo = HideGo.get();
  if (!child || !container || !hideGo) return;
  // A plain pointer is enough here, as the end function does not use the old parent.
  engine::Transform* oldParent = child->transform()->parent();
  clearContainer(container, child);
  child->transform()->SetParent(container, false);
  child->transform()->setLocalScale(glm::vec3(1.0f));
  // Unlike show, this only activates the object and does not call playFromStart.
  hideGo->SetActive(true);
  setSibling(hideGo, (oldParent ? oldParent->childCount() : 0) + 1);
  auto* relay = hideGo->GetComponent<engine::AnimationEvent>();
  if (!relay) return;
  const engine::Ref<engine::GameObject> panel(child), go(hideGo);
  const engine::Ref<engine::AnimationEvent> relayRef(relay);
  // Added to what the end already does: a hide still under way finishes too.
  const engine::CallablePtr before = relay->onPlayEnd;
  relay->onPlayEnd = engine::hostFunction([=](std::span<const engine::Value> args) {
    // If A and then B are hidden before the animation ends, A's ending runs first and B's after
    // it, so each `fun` is called once and in order.
    if (before && before->alive()) before->call(args);
    if (engine::GameObject* p = panel.get()) engine::Destroy(p);
    callFun(fun);
    if (engine::GameObject* h = go.get()) h->SetActive(false);
    // Emptied so that the next hide does not chain onto an ending that has already run.
    if (engine::AnimationEvent* r = relayRef.get()) r->onPlayEnd = nullptr;
  });
}

void UIAnimationManage::bind(engine::TypeRegistry::Builder<UIAnimationManage>& c) {
  c.base<engine::Behaviour>().script();
  c.field("ShowGo", &UIAnimationManage::ShowGo);
  c.field("HideGo", &UIAnimationManage::HideGo);
  c.field("ShowContainer", &UIAnimationManage::ShowContainer);
  c.field("HideContainer", &UIAnimationManage::HideContainer);
  c.staticProperty("_isPlayingShow", [] { return _isPlayingShow; }, [](bool b) { _isPlayingShow = b; });
  // Has a getter only, so scripts can read the instance but not replace it.
  c.staticProperty("_UIAnimationManage", [] { return instance(); });
  c.staticMethod("IsPlayingShow", &UIAnimationManage::IsPlayingShow);
  c.staticMethod("ResetIsPlaying", &UIAnimationManage::ResetIsPlaying);
  c.staticMethod("ShowUIAnimation", &UIAnimationManage::ShowUIAnimation);
  c.staticMethod("HideUIAnimation", &UIAnimationManage::HideUIAnimation);
}

}  // namespace ui
