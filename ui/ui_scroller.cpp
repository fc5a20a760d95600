/*
 * Moves a content rectangle inside a view rectangle along one axis and tells derived views when
 * its place changed. Pointer hooks write the content's anchoredPosition or the velocity; once a
 * frame, step springs, coasts or measures speed, compares the result with the previous frame's
 * data and calls OnPositionChanged. The arithmetic rests on two boxes, m_ViewBounds and
 * m_ContentBounds, which UpdateBounds has to refresh after a move and before CalculateOffset reads
 * them. ScrollValueEvent is a separate listener list that the scroller creates but does not invoke
 * itself.
 */
#include "ui/ui_scroller.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "engine/core/log.h"
#include "engine/core/world.h"

namespace ui {

namespace {

// Compares the squared distance, which saves the square root: 1e-10 is the square of 0.00001.
// Vectors 0.00002 apart give 4e-10 and count as different.
bool nearVec(glm::vec2 a, glm::vec2 b) {
  const glm::vec2 d = a - b;
  return glm::dot(d, d) < 1e-10f;
}

// The screen point of a rectangle's pivot.
glm::vec2 pivotOnScreen(const engine::RectTransform& rt) {
  // For a rectangle at (100, 50) of 200 by 100 with pivot (0.5, 1) the result is (200, 150).
  const engine::Rect r = rt.screenRect();
  return glm::vec2(r.x, r.y) + glm::vec2(r.width, r.height) * rt.pivot;
}

}  // namespace

bool Bounds2::near(const Bounds2& o) const { return nearVec(center, o.center) && nearVec(size, o.size); }

// ---- ScrollValueEvent ----

ScrollValueEvent::ScrollValueEvent() { setType(engine::registry().find<ScrollValueEvent>()); }

// Both overloads draw ids from the same counter, so an id names one entry whichever kind it is.
// Ids start at 1, which leaves 0 to say that an empty listener was not added.
std::uint64_t ScrollValueEvent::AddListener(Listener listener) {
  if (!listener) return 0;
  listeners_.push_back({next_, std::move(listener), nullptr});
  return next_++;
}

std::uint64_t ScrollValueEvent::AddListener(engine::CallablePtr function) {
  if (!function) return 0;
  listeners_.push_back({next_, nullptr, std::move(function)});
  return next_++;
}

void ScrollValueEvent::RemoveListener(std::uint64_t id) {
  std::erase_if(listeners_, [id](const Entry& e) { return e.id == id; });
}

// Matches with equals instead of comparing pointers, so a second handle to the same script
// function removes it too. If the function was added several times, all its entries go; host
// entries have no script and stay.
void ScrollValueEvent::RemoveListener(const engine::CallablePtr& function) {
  if (!function) return;
  std::erase_if(listeners_, [&function](const Entry& e) { return e.script && e.script->equals(*function); });
}

void ScrollValueEvent::RemoveAllListeners() { listeners_.clear(); }

// Calls the listeners from a copy of the list, because a listener may add or remove entries,
// itself included, while it runs. The copy also keeps the running function alive after its entry
// is gone.
void ScrollValueEvent::Invoke(float value) {
  if (listeners_.empty()) return;
  // A listener may call Invoke again; the nested call gets its own copy.
  std::vector<Entry> snapshot;
  // Swapping the reusable buffer out leaves the member empty, so a nested Invoke cannot overwrite
  // the entries this loop is still walking.
  snapshot.swap(snapshot_);
  snapshot.assign(listeners_.begin(), listeners_.end());
  const engine::Value arg[1] = {engine::Value(static_cast<double>(value))};
  for (const Entry& e : snapshot) {
    // The live list is asked again before each call, by id: if the first listener removes the
    // second, the second is not called any more in this round.
    const bool stillThere = std::any_of(listeners_.begin(), listeners_.end(), [&e](const Entry& l) { return l.id == e.id; });
    if (!stillThere) continue;
    // Caught per listener, so one that throws a std::exception is logged and the rest still get
    // the value.
    try {
      if (e.host) e.host(value);
      else if (e.script && e.script->alive()) e.script->callInto(arg, {});
    } catch (const std::exception& ex) {
      engine::log::error("a scroll listener failed: {}", ex.what());
    }
  }
  // Clearing drops the copied functions but keeps the memory. A nested call may have left its own
  // buffer in the member meanwhile, so the larger of the two is kept for next time.
  snapshot.clear();
  if (snapshot_.capacity() < snapshot.capacity()) snapshot_.swap(snapshot);
}

void ScrollValueEvent::bind(engine::TypeRegistry::Builder<ScrollValueEvent>& c) {
  c.base<engine::Object>().script();
  // The casts choose the overloads that take a script function; the ones working with
  // std::function or ids are left to host code.
  c.method("AddListener", static_cast<std::uint64_t (ScrollValueEvent::*)(engine::CallablePtr)>(&ScrollValueEvent::AddListener));
  c.method("RemoveListener",
           static_cast<void (ScrollValueEvent::*)(const engine::CallablePtr&)>(&ScrollValueEvent::RemoveListener));
  c.method("RemoveAllListeners", &ScrollValueEvent::RemoveAllListeners);
  c.method("Invoke", &ScrollValueEvent::Invoke);
  c.property("listenerCount", [](const ScrollValueEvent* e) { return static_cast<int>(e->listenerCount()); });
}

// ---- spring ----

float SpringStep(float current, float target, float& speed, float smoothTime, float dt) {
  // The lower limit keeps omega finite when smoothTime is zero or negative.
  smoothTime = std::max(0.0001f, smoothTime);
  const float omega = 2.0f / smoothTime;
  const float x = omega * dt;
  const float e = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
  const float d = current - target;
  const float k = (speed + omega * d) * dt;
  speed = (speed - omega * k) * e;
  float result = target + (d + k) * e;
  // True when the step has passed the target, from either side. A step from 99 towards 100 that
  // computes 100.3 is set to 100 and stopped, so the spring does not swing back and forth.
  if ((target - current > 0.0f) == (result > target)) {
    result = target;
    speed = 0.0f;
  }
  return result;
}

// ---- UIScroller ----

UIScroller::UIScroller() : UIScroller(LateUpdateHook) {}

// Derived views choose their frame hooks through this constructor. The event is created here, so
// onValueChanged() can be dereferenced from construction on.
UIScroller::UIScroller(std::uint8_t hooks) : Behaviour(hooks), onValueChanged_(std::make_unique<ScrollValueEvent>()) {}

UIScroller::~UIScroller() = default;

void UIScroller::Awake() { m_RectTransform = gameObject()->GetComponent<engine::RectTransform>(); }

void UIScroller::OnEnable() {
  // Bounds and previous data are taken afresh before the first motion step.
  m_HasRebuiltLayout = false;
  handlerEnabled();
}

// Speed and drag state are dropped, so a view switched off in mid-drag does not coast when it
// returns, and OnDrag ignores the pointer until a new OnBeginDrag.
void UIScroller::OnDisable() {
  m_HasRebuiltLayout = false;
  m_Velocity = glm::vec2(0.0f);
  m_Dragging = false;
  handlerDisabled();
}

bool UIScroller::IsActive() const { return isActiveAndEnabled() && m_Content; }

void UIScroller::SetDirty() {
  if (IsActive()) m_HasRebuiltLayout = false;
}

void UIScroller::SetDirtyCaching() { SetDirty(); }

// The bounds have to come first, because UpdatePrevData copies them. Previous and current data
// then match, so the first step after enabling reports no change unless something really moves.
void UIScroller::EnsureLayoutHasRebuilt() {
  if (m_HasRebuiltLayout) return;
  UpdateBounds();
  UpdatePrevData();
  m_HasRebuiltLayout = true;
}

// Only shifts the point by the view's pivot. Without a view rectangle the screen point is returned
// as it is.
glm::vec2 UIScroller::toViewLocal(glm::vec2 screenPoint) const {
  const engine::RectTransform* view = m_RectTransform.get();
  return view ? screenPoint - pivotOnScreen(*view) : screenPoint;
}

Bounds2 UIScroller::GetBounds() {
  const engine::RectTransform* content = m_Content.get();
  if (!content) return {};
  const engine::Rect r = content->screenRect();
  m_Corners[0] = toViewLocal({r.x, r.y});
  m_Corners[1] = toViewLocal({r.x, r.y + r.height});
  m_Corners[2] = toViewLocal({r.x + r.width, r.y + r.height});
  m_Corners[3] = toViewLocal({r.x + r.width, r.y});
  glm::vec2 lo = m_Corners[0], hi = m_Corners[0];
  for (const glm::vec2& p : m_Corners) {
    lo = glm::min(lo, p);
    hi = glm::max(hi, p);
  }
  return Bounds2{(lo + hi) * 0.5f, hi - lo};
}

// Refreshes both boxes. The content box ends up at least as large as the view on each axis, which
// CalculateOffset relies on: at most one edge can then have a gap.
void UIScroller::UpdateBounds() {
  if (const engine::RectTransform* view = m_RectTransform.get()) {
    const engine::Rect r = view->rect();
    m_ViewBounds = Bounds2{glm::vec2(r.x + r.width * 0.5f, r.y + r.height * 0.5f), glm::vec2(r.width, r.height)};
  } else {
    m_ViewBounds = {};
  }
  m_ContentBounds = GetBounds();
  const engine::RectTransform* content = m_Content.get();
  if (!content) return;
  // Content smaller than the view counts as the view's size, placed by the content's pivot.
  for (int a = 0; a < 2; ++a) {
    const float excess = m_ViewBounds.size[a] - m_ContentBounds.size[a];
    if (excess > 0) {
      // The edge at the pivot stays where it is. With a view of 300, content of 200 and pivot 1,
      // the centre moves by -50 and the size grows to 300, so the top edge does not move.
      m_ContentBounds.center[a] -= excess * (content->pivot[a] - 0.5f);
      m_ContentBounds.size[a] = m_ViewBounds.size[a];
    }
  }
}

void UIScroller::UpdatePrevData() {
  m_PrevPosition = m_Content ? m_Content->anchoredPosition : glm::vec2(0.0f);
  m_PrevViewBounds = m_ViewBounds;
  m_PrevContentBounds = m_ContentBounds;
}

// Returns the correction that closes a gap between content and view after a move by `delta`; zero
// means no gap. If the view's top is at 100 and the moved content ends at 80, a vertical list gets
// an offset of 20. The other axis stays 0.
glm::vec2 UIScroller::CalculateOffset(glm::vec2 delta) const {
  glm::vec2 offset(0.0f);
  const glm::vec2 viewMin = m_ViewBounds.min(), viewMax = m_ViewBounds.max();
  const glm::vec2 contentMin = m_ContentBounds.min() + delta, contentMax = m_ContentBounds.max() + delta;
  if (m_Direction == Direction::Vertical) {
    if (viewMax.y > contentMax.y) offset.y = viewMax.y - contentMax.y;
    else if (viewMin.y < contentMin.y) offset.y = viewMin.y - contentMin.y;
  } else {
    if (viewMin.x < contentMin.x) offset.x = viewMin.x - contentMin.x;
    else if (viewMax.x > contentMax.x) offset.x = viewMax.x - contentMax.x;
  }
  return offset;
}

// Turns the distance pulled past an end into the distance shown, which grows ever more slowly
// towards viewSize. For 100 past the end of a view of 200 the result is about 43.
float UIScroller::RubberDelta(float overStretching, float viewSize) {
  if (viewSize <= 0) return 0;
  const float sign = overStretching < 0 ? -1.0f : (overStretching > 0 ? 1.0f : 0.0f);
  return sign * (1.0f - 1.0f / (std::abs(overStretching) * 0.55f / viewSize + 1.0f)) * viewSize;
}

void UIScroller::SetContentAnchoredPosition(glm::vec2 position) {
  engine::RectTransform* content = m_Content.get();
  if (!content) return;
  // The coordinate across the axis is overwritten with the current one, so callers may pass a full
  // 2D position and still scroll along one axis only.
  const int across = 1 - axis();
  position[across] = content->anchoredPosition[across];
  if (position != content->anchoredPosition) {
    content->anchoredPosition = position;
    UpdateBounds();
  }
}

// The drag's start and the previous position move along with the content. Without the first, the
// next OnDrag would throw the content back; without the second, step would take the shift for
// speed.
void UIScroller::ShiftContent(float delta) {
  engine::RectTransform* content = m_Content.get();
  if (!content || delta == 0) return;
  const int a = axis();
  content->anchoredPosition[a] += delta;
  m_ContentStartPosition[a] += delta;
  m_PrevPosition[a] += delta;
  UpdateBounds();
}

// Measured from the low edge, so a vertical list reads 1 at its top and 0 at its bottom, and a
// horizontal one 0 at its left. The result is not clamped: past an end it leaves the range 0 to 1.
// Content that fits gives 0 or 1.
float UIScroller::GetNormalizedPosition(int a) {
  if (a != 0 && a != 1) return 0;
  UpdateBounds();
  const float contentSize = m_ContentBounds.size[a], viewSize = m_ViewBounds.size[a];
  const float viewMin = m_ViewBounds.min()[a], contentMin = m_ContentBounds.min()[a];
  if (contentSize <= viewSize) return viewMin > contentMin ? 1.0f : 0.0f;
  return (viewMin - contentMin) / (contentSize - viewSize);
}

void UIScroller::SetNormalizedPosition(float value, int a) {
  engine::RectTransform* content = m_Content.get();
  if (!content || (a != 0 && a != 1) || !std::isfinite(value)) return;
  // Previous data must be taken before the move. Taken afterwards they would equal the new
  // position, and step would not report the change.
  EnsureLayoutHasRebuilt();
  UpdateBounds();
  const float hidden = m_ContentBounds.size[a] - m_ViewBounds.size[a];
  // With the view from -400 to 0, content of 1000 and value 0.75, 600 is hidden and the low edge
  // belongs at -850. Content lying at -1000 therefore moves up by 150.
  const float wantedMin = m_ViewBounds.min()[a] - value * hidden;
  const float current = content->anchoredPosition[a];
  const float target = current + wantedMin - m_ContentBounds.min()[a];
  if (std::abs(current - target) > 0.01f) {
    content->anchoredPosition[a] = target;
    m_Velocity[a] = 0;
    UpdateBounds();
  }
}

// ---- pointer ----

void UIScroller::OnInitializePotentialDrag(PointerEventData& e) {
  if (e.button != 0) return;
  // Pressing alone stops a coasting list, even if no drag follows.
  m_Velocity = glm::vec2(0.0f);
}

void UIScroller::OnBeginDrag(PointerEventData& e) {
  if (e.button != 0 || !IsActive()) return;
  UpdateBounds();
  m_PointerStartLocalCursor = toViewLocal(e.position);
  m_ContentStartPosition = m_Content->anchoredPosition;
  m_Dragging = true;
}

void UIScroller::OnDrag(PointerEventData& e) {
  if (!m_Dragging || e.button != 0 || !IsActive()) return;
  UpdateBounds();
  const glm::vec2 cursor = toViewLocal(e.position);
  // Reckoned from the start of the drag instead of the last event, so rounding does not add up and
  // the content meets the finger again after it was held at an end.
  glm::vec2 position = m_ContentStartPosition + (cursor - m_PointerStartLocalCursor);
  const glm::vec2 offset = CalculateOffset(position - m_Content->anchoredPosition);
  // First the position goes back to the edge, then Elastic gives part of the overshoot back: 100
  // past the end of a view of 200 is shown as about 43. Clamped stays at the edge.
  position += offset;
  if (m_MovementType == MovementType::Elastic) {
    for (int a = 0; a < 2; ++a)
      if (offset[a] != 0) position[a] -= RubberDelta(offset[a], m_ViewBounds.size[a]);
  }
  SetContentAnchoredPosition(position);
}

void UIScroller::OnEndDrag(PointerEventData& e) {
  if (e.button != 0) return;
  m_Dragging = false;
}

void UIScroller::OnScroll(PointerEventData& e) {
  if (!IsActive()) return;
  EnsureLayoutHasRebuilt();
  UpdateBounds();
  const glm::vec2 d = e.scrollDelta;
  glm::vec2 movement(0.0f);
  // The larger wheel component drives the axis, with y turned round: one step of y = 1 at
  // sensitivity 20 moves vertical content by -20. Elastic movement may pass the end here; step
  // springs it back.
  if (m_Direction == Direction::Vertical) movement.y = std::abs(d.x) > std::abs(d.y) ? d.x : -d.y;
  else movement.x = std::abs(d.x) < std::abs(d.y) ? -d.y : d.x;
  glm::vec2 position = m_Content->anchoredPosition + movement * m_ScrollSensitivity;
  if (m_MovementType == MovementType::Clamped) position += CalculateOffset(position - m_Content->anchoredPosition);
  SetContentAnchoredPosition(position);
  UpdateBounds();
}

// ---- motion ----

void UIScroller::LateUpdate() {
  const engine::World* world = engine::World::currentOrNull();
  step(world ? static_cast<float>(world->time().unscaledDeltaTime) : 0.0f);
}

// One frame runs in a fixed order: spring or coast while no drag is on, measure the speed while
// one is, then compare with the previous data. The measuring reads m_PrevPosition, so
// UpdatePrevData has to come after it.
void UIScroller::step(float dt) {
  engine::RectTransform* content = m_Content.get();
  if (!content) return;
  EnsureLayoutHasRebuilt();
  UpdateBounds();
  const glm::vec2 offset = CalculateOffset(glm::vec2(0.0f));
  // A frame without time (the first one) moves nothing and measures no speed.
  if (dt > 0) {
    if (!m_Dragging && (offset != glm::vec2(0.0f) || m_Velocity != glm::vec2(0.0f))) {
      const glm::vec2 start = content->anchoredPosition;
      glm::vec2 position = start;
      for (int a = 0; a < 2; ++a) {
        if (m_MovementType == MovementType::Elastic && offset[a] != 0) {
          float speed = m_Velocity[a];
          position[a] = SpringStep(position[a], position[a] + offset[a], speed, m_Elasticity, dt);
          m_Velocity[a] = speed;
        } else if (m_Inertia) {
          // Raising the rate to dt makes the slowdown independent of the frame rate: at 0.135, a
          // speed of 1000 is 135 after one second, however many frames that took. Below 1 it is
          // cut to rest.
          m_Velocity[a] *= std::pow(m_DecelerationRate, dt);
          if (std::abs(m_Velocity[a]) < 1) m_Velocity[a] = 0;
          position[a] += m_Velocity[a] * dt;
        } else {
          m_Velocity[a] = 0;
        }
      }
      // The spring's last step lands on the edge with no speed left; it still has to be applied.
      if (m_Velocity != glm::vec2(0.0f) || position != start) {
        if (m_MovementType == MovementType::Clamped) position += CalculateOffset(position - start);
        SetContentAnchoredPosition(position);
      }
    }
    if (m_Dragging && m_Inertia) {
      const glm::vec2 measured = (content->anchoredPosition - m_PrevPosition) / dt;
      // Blends the measured speed in by ten times dt, so a frame of 0.02 seconds counts for a
      // fifth and one of 0.1 or more replaces the old speed. This is the speed the content coasts
      // with after release.
      m_Velocity = glm::mix(m_Velocity, measured, std::min(1.0f, dt * 10.0f));
    }
  }
  if (!m_ViewBounds.near(m_PrevViewBounds) || !m_ContentBounds.near(m_PrevContentBounds) ||
      !nearVec(content->anchoredPosition, m_PrevPosition)) {
    // Stored before the hook runs, so content that the hook moves through the normalized position
    // is noticed as a change in the next step.
    UpdatePrevData();
    OnPositionChanged(normalizedPosition());
  }
}

void UIScroller::bind(engine::TypeRegistry::Builder<UIScroller>& c) {
  using engine::Script;
  using engine::Serialized;
  c.base<engine::Behaviour>().script();
  c.property("onValueChanged", &UIScroller::onValueChangedEvent);
  c.field("m_Direction", &UIScroller::m_Direction);
  c.field("m_MovementType", &UIScroller::m_MovementType);
  c.field("m_Elasticity", &UIScroller::m_Elasticity);
  c.field("m_Inertia", &UIScroller::m_Inertia);
  c.field("m_DecelerationRate", &UIScroller::m_DecelerationRate);
  c.field("m_ScrollSensitivity", &UIScroller::m_ScrollSensitivity);
  c.field("m_Content", &UIScroller::m_Content);
  c.property("m_RectTransform", [](const UIScroller* s) { return s->m_RectTransform.get(); });
  c.property("m_Dragging", [](const UIScroller* s) { return s->m_Dragging; });
  c.property("velocity", &UIScroller::velocity, &UIScroller::setVelocity);
  // The const_cast is needed because reading the position refreshes the stored bounds.
  c.property("normalizedPosition", [](const UIScroller* s) { return const_cast<UIScroller*>(s)->normalizedPosition(); },
             &UIScroller::setNormalizedPosition);
  c.method("GetNormalizedPosition", &UIScroller::GetNormalizedPosition);
  c.method("SetNormalizedPosition", &UIScroller::SetNormalizedPosition);
  c.staticMethod("RubberDelta", &UIScroller::RubberDelta);
  c.method("CalculateOffset", &UIScroller::CalculateOffset);
  c.method("SetContentAnchoredPosition", &UIScroller::SetContentAnchoredPosition);
  c.method("UpdateBounds", &UIScroller::UpdateBounds);
  c.method("IsActive", &UIScroller::IsActive);
}

}  // namespace ui
