// The UI's scroll container along one axis: a view rectangle with a content rectangle inside that the
// user drags, that coasts with inertia, springs back past its ends (or stops at them) and follows the
// wheel, reporting its place as a normalized position. Base of the table view.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <glm/glm.hpp>

#include "engine/core/game_object.h"
#include "engine/core/object.h"
#include "engine/core/type_registry.h"
#include "engine/core/value.h"
#include "engine/ui/ui.h"
#include "ui/event_system.h"

namespace ui {

// A list of listeners taking one float: host functions and script functions, called in the order added.
class ScrollValueEvent : public engine::Object {
 public:
  using Listener = std::function<void(float)>;
  ScrollValueEvent();
  std::uint64_t AddListener(Listener listener);
  std::uint64_t AddListener(engine::CallablePtr function);
  void RemoveListener(std::uint64_t id);
  void RemoveListener(const engine::CallablePtr& function);
  void RemoveAllListeners();
  // Listeners added meanwhile wait for the next call; removed ones are skipped.
  void Invoke(float value);
  std::size_t listenerCount() const { return listeners_.size(); }
  static void bind(engine::TypeRegistry::Builder<ScrollValueEvent>& c);

 private:
  struct Entry {
    std::uint64_t id;
    Listener host;
    engine::CallablePtr script;
  };
  std::vector<Entry> listeners_;
  std::vector<Entry> snapshot_;  // reused by Invoke
  std::uint64_t next_ = 1;
};

// An axis-aligned box in a view's local space (the view's pivot at the origin).
struct Bounds2 {
  glm::vec2 center{0.0f};
  glm::vec2 size{0.0f};
  glm::vec2 min() const { return center - size * 0.5f; }
  glm::vec2 max() const { return center + size * 0.5f; }
  // Equal within a hundred-thousandth of a unit, so rounding noise does not count as movement.
  bool near(const Bounds2& o) const;
};

class UIScroller : public engine::Behaviour, public PointerHandler {
 public:
  enum class Direction : int { Horizontal = 0, Vertical = 1 };
  enum class MovementType : int { Elastic = 0, Clamped = 1 };

  UIScroller();
  ~UIScroller() override;

  // Raised only by derived views, which pass the normalized position on to it.
  ScrollValueEvent& onValueChanged() { return *onValueChanged_; }
  ScrollValueEvent* onValueChangedEvent() const { return onValueChanged_.get(); }

  Direction m_Direction = Direction::Vertical;
  MovementType m_MovementType = MovementType::Elastic;
  float m_Elasticity = 0.1f;        // seconds of the spring-back smoothing
  bool m_Inertia = true;
  float m_DecelerationRate = 0.135f;  // share of the speed left after one second
  float m_ScrollSensitivity = 20.0f;  // UI units per wheel step
  engine::Ref<engine::RectTransform> m_Content;
  engine::Ref<engine::RectTransform> m_RectTransform;  // the view: this object's rectangle
  bool m_Dragging = false;

  glm::vec2 m_Velocity{0.0f};
  glm::vec2 m_PointerStartLocalCursor{0.0f};
  glm::vec2 m_ContentStartPosition{0.0f};
  glm::vec2 m_PrevPosition{0.0f};
  Bounds2 m_ContentBounds, m_ViewBounds, m_PrevContentBounds, m_PrevViewBounds;
  bool m_HasRebuiltLayout = false;
  glm::vec2 m_Corners[4]{};

  int axis() const { return m_Direction == Direction::Horizontal ? 0 : 1; }
  // The speed along the scroll axis, UI units per second.
  float velocity() const { return m_Velocity[axis()]; }
  void setVelocity(float v) { m_Velocity[axis()] = v; }
  float normalizedPosition() { return GetNormalizedPosition(axis()); }
  void setNormalizedPosition(float v) { SetNormalizedPosition(v, axis()); }

  float GetNormalizedPosition(int axis);
  void SetNormalizedPosition(float value, int axis);
  static float RubberDelta(float overStretching, float viewSize);
  glm::vec2 CalculateOffset(glm::vec2 delta) const;
  virtual void SetContentAnchoredPosition(glm::vec2 position);
  void UpdateBounds();
  void UpdatePrevData();
  // Rectangles here are computed when read, so there is no layout pass to wait for: marking the
  // layout dirty only makes the next EnsureLayoutHasRebuilt refresh the bounds and previous data.
  void SetDirty();
  void SetDirtyCaching();
  void EnsureLayoutHasRebuilt();
  bool IsActive() const;

  // Hook for derived views: the position or the bounds changed during a frame.
  virtual void OnPositionChanged(float /*normalizedPosition*/) {}

  // Pointer hooks (primary button only, while active). The content follows the finger from where
  // the drag began.
  unsigned pointerEvents() const override { return PotentialDrag | BeginDrag | Drag | EndDrag | Scroll; }
  void OnInitializePotentialDrag(PointerEventData& e) override;
  void OnBeginDrag(PointerEventData& e) override;
  void OnDrag(PointerEventData& e) override;
  void OnEndDrag(PointerEventData& e) override;
  void OnScroll(PointerEventData& e) override;

  // Layout element answers: the scroller asks nothing of a layout.
  float minWidth() const { return -1; }
  float preferredWidth() const { return -1; }
  float flexibleWidth() const { return -1; }
  float minHeight() const { return -1; }
  float preferredHeight() const { return -1; }
  float flexibleHeight() const { return -1; }
  int layoutPriority() const { return -1; }

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void LateUpdate() override;

  static void bind(engine::TypeRegistry::Builder<UIScroller>& c);

 protected:
  explicit UIScroller(std::uint8_t hooks);
  // A screen point in the view's local space (the view's pivot at the origin).
  glm::vec2 toViewLocal(glm::vec2 screenPoint) const;
  // Moves the content along the axis by `delta` as if it had always been there: a drag in progress
  // and the speed estimate continue across the move, and the speed is kept.
  void ShiftContent(float delta);
  // One frame of motion; dt is the unscaled frame time.
  void step(float dt);

 private:
  Bounds2 GetBounds();
  std::unique_ptr<ScrollValueEvent> onValueChanged_;
};

// One step of a critically damped spring from `current` towards `target`; `speed` runs along.
float SpringStep(float current, float target, float& speed, float smoothTime, float dt);

}  // namespace ui
