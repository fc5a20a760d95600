/*
 * Turns each frame's touches into gestures and calls the subscribed listeners with a record of
 * what happened. While enabled, tick() runs in the input phase: it first settles a held single
 * tap, then moves each finger's slot through its states, and last looks at the two fingers that
 * make a pair. Finger gestures go through report(), which stamps the times, and pair gestures go
 * to raise() directly. The records are reused from touch to touch, so a listener that needs values
 * later must copy them.
 */
#include "engine/input/gesture_recognizer.h"

#include <algorithm>
#include <cmath>

#include "engine/input/touch_input.h"
#include "engine/physics/collider2d.h"
#include "engine/render/camera.h"
#include "engine/ui/ui.h"

namespace engine {

namespace {

// Indexed by the numeric value of GestureType, so the order here has to follow the enum.
constexpr const char* kNames[kGestureTypeCount] = {
    "TouchStart",   "TouchUp",       "TouchSwipe",         "TouchSimpleTap",  "TouchDoubleTap",  "TouchLongTapStart",
    "TouchLongTap", "TouchLongTapEnd", "TouchDragStart",   "TouchDrag",       "TouchDragEnd",    "TouchStart2Fingers",
    "TouchCancel2Fingers", "TouchPinchIn", "TouchPinchOut", "TouchPinchEnd",  "TouchTwist",      "TouchTwistEnd"};

float angleOf(glm::vec2 v) { return glm::degrees(std::atan2(v.y, v.x)); }

// The signed difference a - b folded into (-180, 180].
float angleDelta(float a, float b) {
  // fmod keeps the sign of a - b, hence a correction on both sides: 170 - (-170) = 340 becomes
  // -20, and -179 - 179 = -358 becomes 2.
  float d = std::fmod(a - b, 360.0f);
  if (d > 180) d -= 360;
  if (d <= -180) d += 360;
  return d;
}

SwipeDirection directionOf(glm::vec2 v) {
  if (v.x == 0 && v.y == 0) return SwipeDirection::None;
  // A tie counts as horizontal: (5, 5) is Right and (-5, 5) is Left.
  if (std::abs(v.x) >= std::abs(v.y)) return v.x > 0 ? SwipeDirection::Right : SwipeDirection::Left;
  return v.y > 0 ? SwipeDirection::Up : SwipeDirection::Down;
}

// Raising depth: listeners removed while a report is out are only marked, and swept after it.
int raising = 0;
bool sweepListeners = false;

}  // namespace

const char* gestureTypeName(GestureType type) { return kNames[static_cast<int>(type)]; }

// ---- the record ----

glm::vec3 Gesture::GetTouchToWorldPoint(float z) const {
  // Without a main camera the screen position itself is returned, in pixels, with the given z.
  if (Camera* cam = Camera::main()) {
    glm::vec3 p = cam->ScreenToWorldPoint(glm::vec3(position, 0));
    p.z = z;
    return p;
  }
  return glm::vec3(position, z);
}

void Gesture::clear() {
  fingerIndex = touchCount = 0;
  startPosition = position = deltaPosition = swipeVector = glm::vec2(0);
  actionTime = deltaTime = swipeLength = deltaPinch = twistAngle = twoFingerDistance = 0;
  pickedObject = nullptr;
  isOverGui = false;
  swipe = SwipeDirection::None;
}

// Copies the gesture's own fields one by one and leaves the Object base alone. A field added to
// Gesture has to be added here and in clear() too, or held taps and reused records carry stale
// values.
void Gesture::assign(const Gesture& o) {
  fingerIndex = o.fingerIndex;
  touchCount = o.touchCount;
  startPosition = o.startPosition;
  position = o.position;
  deltaPosition = o.deltaPosition;
  actionTime = o.actionTime;
  deltaTime = o.deltaTime;
  pickedObject = o.pickedObject;
  isOverGui = o.isOverGui;
  swipe = o.swipe;
  swipeLength = o.swipeLength;
  swipeVector = o.swipeVector;
  deltaPinch = o.deltaPinch;
  twistAngle = o.twistAngle;
  twoFingerDistance = o.twoFingerDistance;
}

glm::vec2 Gesture::NormalizedPosition() const { return position / Camera::screenSize(); }

void Gesture::bind(TypeRegistry::Builder<Gesture>& c) {
  c.base<Object>().script();
  c.field("fingerIndex", &Gesture::fingerIndex, Script | ReadOnly);
  c.field("touchCount", &Gesture::touchCount, Script | ReadOnly);
  c.field("startPosition", &Gesture::startPosition, Script | ReadOnly);
  c.field("position", &Gesture::position, Script | ReadOnly);
  c.field("deltaPosition", &Gesture::deltaPosition, Script | ReadOnly);
  c.field("actionTime", &Gesture::actionTime, Script | ReadOnly);
  c.field("deltaTime", &Gesture::deltaTime, Script | ReadOnly);
  c.property("pickedObject", &Gesture::picked);
  c.field("isOverGui", &Gesture::isOverGui, Script | ReadOnly);
  c.property("swipe", [](const Gesture* g) { return static_cast<int>(g->swipe); });
  c.field("swipeLength", &Gesture::swipeLength, Script | ReadOnly);
  c.field("swipeVector", &Gesture::swipeVector, Script | ReadOnly);
  c.field("deltaPinch", &Gesture::deltaPinch, Script | ReadOnly);
  c.field("twistAngle", &Gesture::twistAngle, Script | ReadOnly);
  c.field("twoFingerDistance", &Gesture::twoFingerDistance, Script | ReadOnly);
  c.method("GetTouchToWorldPoint", &Gesture::GetTouchToWorldPoint);
  c.method("NormalizedPosition", &Gesture::NormalizedPosition);
}

// ---- listeners ----

std::uint64_t GestureRecognizer::subscribe(GestureType type, Listener listener) {
  const std::uint64_t token = nextToken_++;
  listeners_.push_back({token, type, std::move(listener)});
  return token;
}

void GestureRecognizer::unsubscribe(std::uint64_t token) {
  for (auto& s : listeners_)
    if (s.token == token) {
      // Token 0 marks a removed subscription, which raise() skips from this moment, even within
      // the report now going out.
      s.token = 0;
      s.listener = nullptr;
    }
  // Erasing while raise() walks the list by index would shift the later listeners and make it skip
  // one or run past the end.
  if (raising == 0) std::erase_if(listeners_, [](const Subscription& s) { return s.token == 0; });
  else sweepListeners = true;
}

std::size_t GestureRecognizer::listenerCount(GestureType type) {
  return static_cast<std::size_t>(std::count_if(listeners_.begin(), listeners_.end(),
                                                [&](const Subscription& s) { return s.token && s.type == type; }));
}

void GestureRecognizer::raise(GestureType type, Gesture& g) {
  // A recognizer switched off during a report says nothing more.
  if (!isActiveAndEnabled()) return;
  ++raising;
  // Listeners added during the report hear the next one.
  const std::size_t n = listeners_.size();
  try {
    for (std::size_t i = 0; i < n; ++i) {
      if (listeners_[i].token == 0 || listeners_[i].type != type) continue;
      // The copy also survives a listener that subscribes another, since growing the vector would
      // move the stored function while it runs.
      Listener l = listeners_[i].listener;  // the listener may unsubscribe itself
      l(g);
    }
  } catch (...) {
    // Restores the depth when a listener throws. Otherwise it would stay above zero and removed
    // listeners would never be erased again. A pending sweep keeps its flag and happens after a
    // later report.
    --raising;
    throw;
  }
  if (--raising == 0 && sweepListeners) {
    sweepListeners = false;
    std::erase_if(listeners_, [](const Subscription& s) { return s.token == 0; });
  }
}

// ---- picking ----

PickResult GestureRecognizer::pick(World& world, glm::vec2 screenPoint, int layers, bool testUI) {
  // UI wins over the world: a UI hit returns before any collider is tested. `layers` filters
  // colliders only, and with testUI false the UI is not asked at all.
  PickResult r;
  if (GameObject* hit = testUI ? ui::raycast(world, screenPoint) : nullptr) {
    r.object = hit;
    r.overUI = true;
    return r;
  }
  if (Camera* cam = Camera::main()) {
    const glm::vec3 p = cam->ScreenToWorldPoint(glm::vec3(screenPoint, 0));
    if (Collider2D* c = physics2d::OverlapPoint(glm::vec2(p), layers)) r.object = c->gameObject();
  }
  return r;
}

// ---- the recognizer ----

GestureRecognizer::GestureRecognizer() : Behaviour(NoFrameHooks) {
  // Records 0 to 9 belong to the finger slots, 10 to the two-finger pair and 11 to a single tap
  // waiting for its confirmation. The assertion below ties the two array sizes together.
  for (auto& r : records_) {
    r = std::make_unique<Gesture>();
    r->setType(registry().find<Gesture>());
  }
  for (std::size_t i = 0; i < fingers_.size(); ++i) fingers_[i].record = records_[i].get();
  static_assert(std::tuple_size_v<decltype(records_)> == std::tuple_size_v<decltype(fingers_)> + 2);
}

GestureRecognizer::~GestureRecognizer() {
  // Another recognizer may have been enabled since and taken the place; it must keep it.
  if (instance_ == this) instance_ = nullptr;
}

void GestureRecognizer::OnEnable() {
  instance_ = this;
  if (World* w = World::currentOrNull())
    hook_ = w->onPhase(Phase::Input, [this] { tick(World::current()); });
}

void GestureRecognizer::OnDisable() {
  // Dropping the hook stops tick(). OnEnable makes a new one.
  hook_.reset();
  if (instance_ == this) instance_ = nullptr;
  // Fingers down now are forgotten; a new recognizer starts clean.
  for (Finger& f : fingers_) f.state = State::Free, f.id = -1;
  two_ = pinching_ = twisting_ = singleTapHeld_ = false;
}

// Gives null for a touch that holds no slot, such as one that found all slots taken or began
// before the recognizer was enabled. tick() ignores such touches until they end.
GestureRecognizer::Finger* GestureRecognizer::finger(int id) {
  for (Finger& f : fingers_)
    if (f.state != State::Free && f.id == id) return &f;
  return nullptr;
}

void GestureRecognizer::report(GestureType type, Finger& f, double now, int touchCount) {
  Gesture& g = *f.record;
  g.touchCount = touchCount;
  g.actionTime = static_cast<float>(now - f.startTime);
  // Time since this finger's previous report of whatever type, so the second of two reports in one
  // tick carries 0.
  g.deltaTime = static_cast<float>(now - f.lastReport);
  f.lastReport = now;
  raise(type, g);
}

void GestureRecognizer::tick(World& world) {
  const double now = world.time().unscaledTime;
  const std::span<const Touch> touches = TouchInput::touches(world);
  const int count = static_cast<int>(touches.size());

  // A held single tap is confirmed once no second tap can come.
  if (singleTapHeld_ && now - lastTapUp_ > doubleTapMaxGap) {
    singleTapHeld_ = false;
    // The tap as it was when the finger lifted, with the time since it went down.
    Gesture& g = *records_[11];
    g.touchCount = count;
    // Down at 1.00 and up at 1.10 stored 0.10; confirmed at 1.45 this adds 0.35, giving 0.45.
    g.actionTime += static_cast<float>(now - lastTapUp_);
    g.deltaTime = static_cast<float>(now - lastTapUp_);
    raise(GestureType::SimpleTap, g);
  }

  for (const Touch& t : touches) {
    if (t.phase == TouchPhase::Began) {
      Finger* f = nullptr;
      for (Finger& slot : fingers_)
        if (slot.state == State::Free) {
          f = &slot;
          break;
        }
      if (!f) continue;  // more than ten fingers: the rest are ignored
      // Only a finger alone on the screen taps, long taps or drags.
      bool othersDown = false;
      // The chosen slot is still Free here, so it does not count itself. Its state must be set
      // after this loop.
      for (const Finger& o : fingers_) othersDown = othersDown || o.state != State::Free;
      f->id = t.fingerId;
      // A Cancelled finger still reports its start and its lift, but nothing in between on its
      // own.
      f->state = othersDown ? State::Cancelled : State::Pending;
      f->start = f->pos = t.position;
      f->startTime = f->lastReport = f->lastMove = now;
      const float gap = static_cast<float>(now - lastTapUp_);
      // Decided at touch down from the gap and distance to the last lift; a lastTapUp_ of -1 means
      // there is no tap to follow. The double tap itself is reported at the lift, if the finger is
      // still Pending then.
      f->secondTap = lastTapUp_ >= 0 && gap >= doubleTapMinGap && gap <= doubleTapMaxGap &&
                     glm::distance(t.position, lastTapPos_) <= px(doubleTapDistance);
      Gesture& g = *f->record;
      g.clear();
      g.fingerIndex = t.fingerId;
      g.startPosition = g.position = t.position;
      if (enablePick) {
        const PickResult p = pick(world, t.position, pickLayers, uiCompatibility);
        g.pickedObject = p.object;
        g.isOverGui = p.overUI;
      }
      report(GestureType::TouchStart, *f, now, count);
      continue;
    }
    Finger* f = finger(t.fingerId);
    if (!f) continue;
    Gesture& g = *f->record;
    // Taken before f->pos is overwritten in the lines below, or the step would be zero.
    g.deltaPosition = t.position - f->pos;
    g.position = t.position;
    f->pos = t.position;
    // Only real movement refreshes lastMove. The swipe test at the lift uses it to turn down a
    // finger that rested before leaving the screen.
    if (t.phase == TouchPhase::Moved && g.deltaPosition != glm::vec2(0)) f->lastMove = now;
    const bool inTwo = two_ && (t.fingerId == twoA_ || t.fingerId == twoB_);

    if (t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled) {
      const bool canceled = t.phase == TouchPhase::Canceled;
      if (f->state == State::Pending && !canceled && !inTwo) {
        if (f->secondTap) {
          singleTapHeld_ = false;
          lastTapUp_ = -1;  // a third tap starts afresh
          report(GestureType::DoubleTap, *f, now, count);
        } else {
          // Remembered whether or not single taps wait. Without waiting, a double tap is therefore
          // reported as SimpleTap for the first tap and DoubleTap for the second.
          lastTapUp_ = now;
          lastTapPos_ = t.position;
          if (waitForDoubleTap) {
            singleTapHeld_ = true;
            g.actionTime = static_cast<float>(now - f->startTime);
            // Kept in a record of its own because the finger's record is cleared when the next
            // touch takes its slot, which can be before the confirmation.
            records_[11]->assign(g);
          } else {
            report(GestureType::SimpleTap, *f, now, count);
          }
        }
      } else if (f->state == State::LongTap) {
        report(GestureType::LongTapEnd, *f, now, count);
      } else if (f->state == State::Drag) {
        const glm::vec2 v = t.position - f->start;
        const float length = glm::length(v);
        // The floor avoids dividing by zero when a touch begins and ends at the same time.
        const double held = std::max(now - f->startTime, 1e-6);
        // 300 pixels in 0.2 s make 1500 per second. The clamp comes before the minimum is tested,
        // so a velocityClamp below swipeMinVelocity rules out every swipe.
        const float speed = std::min(static_cast<float>(length / held), px(velocityClamp));
        if (!canceled && length >= px(swipeMinDistance) && speed >= px(swipeMinVelocity) &&
            now - f->lastMove <= swipeMaxLastMoveAge) {
          // These fields stay in the finger's record, so the DragEnd and TouchUp that follow a
          // swipe carry them as well.
          g.swipe = directionOf(v);
          g.swipeLength = length;
          g.swipeVector = v;
          report(GestureType::Swipe, *f, now, count);
        }
        report(GestureType::DragEnd, *f, now, count);
      }
      // The pair ends before this finger's TouchUp goes out. It also clears two_, so if the
      // partner lifts in the same tick the pair is not ended twice.
      if (inTwo) endTwoFingers(now, count);
      report(GestureType::TouchUp, *f, now, count);
      f->state = State::Free;
      f->id = -1;
      continue;
    }

    if (inTwo) continue;  // the pair is handled below
    const float moved = glm::distance(f->pos, f->start);
    switch (f->state) {
      case State::Pending:
        // Measured straight from the start point, not along the path. Movement is tested before
        // time, so a finger beyond the slop in the tick where longTapTime passes starts a drag.
        if (moved > px(touchSlop)) {
          f->state = State::Drag;
          report(GestureType::DragStart, *f, now, count);
          // Sent at once so that the step that crossed the slop is not lost. Its deltaPosition is
          // this tick's step only, not the whole way from the start.
          report(GestureType::Drag, *f, now, count);
        } else if (now - f->startTime >= longTapTime) {
          f->state = State::LongTap;
          report(GestureType::LongTapStart, *f, now, count);
        }
        break;
      case State::LongTap:
        // LongTap follows movement; a finger held still gets no report between LongTapStart and
        // LongTapEnd.
        if (g.deltaPosition != glm::vec2(0)) report(GestureType::LongTap, *f, now, count);
        break;
      case State::Drag:
        if (g.deltaPosition != glm::vec2(0)) report(GestureType::Drag, *f, now, count);
        break;
      default:
        break;
    }
  }

  // Fingers down now, for the two-finger gestures.
  int down = 0;
  for (const Finger& f : fingers_) down += f.state != State::Free;
  // Exactly two fingers open a pair and a third closes it. When the count falls back to two, a new
  // pair opens with fresh start values. The opening tick only records the start; pinch and twist
  // are measured from the next one.
  if (!two_ && down == 2) beginTwoFingers(world, now, count);
  else if (two_ && down > 2) endTwoFingers(now, count);
  else if (two_) twoFingerFrame(now);
}

void GestureRecognizer::beginTwoFingers(World& world, double now, int touchCount) {
  // The pair is taken in slot order, which need not be the order in which the fingers came down.
  Finger* pair[2] = {nullptr, nullptr};
  int n = 0;
  for (Finger& f : fingers_)
    if (f.state != State::Free && n < 2) pair[n++] = &f;
  // A second finger cancels taps and long taps of the first and ends its drag.
  for (Finger* f : pair) {
    if (f->state == State::LongTap) report(GestureType::LongTapEnd, *f, now, touchCount);
    if (f->state == State::Drag) report(GestureType::DragEnd, *f, now, touchCount);
    // Set after the end reports, which depend on the old state. It lasts until the finger lifts,
    // so the one left over from a pair does not go back to tapping or dragging.
    f->state = State::Cancelled;
  }
  singleTapHeld_ = false;
  two_ = true;
  twoA_ = pair[0]->id;
  twoB_ = pair[1]->id;
  const glm::vec2 span = pair[1]->pos - pair[0]->pos;
  startDistance_ = lastDistance_ = glm::length(span);
  startAngle_ = lastAngle_ = angleOf(span);
  pinching_ = twisting_ = false;
  twoStart_ = twoLastReport_ = now;
  Gesture& g = *records_[10];
  g.clear();
  // The record stands for two fingers, so it names neither.
  g.fingerIndex = -1;
  g.touchCount = touchCount;
  g.startPosition = g.position = (pair[0]->pos + pair[1]->pos) * 0.5f;
  g.twoFingerDistance = startDistance_;
  if (enablePick) {
    const PickResult p = pick(world, g.position, pickLayers, uiCompatibility);
    g.pickedObject = p.object;
    g.isOverGui = p.overUI;
  }
  raise(GestureType::TouchStart2Fingers, g);
}

void GestureRecognizer::twoFingerFrame(double now) {
  Finger* a = finger(twoA_);
  Finger* b = finger(twoB_);
  if (!a || !b) return;
  Gesture& g = *records_[10];
  const glm::vec2 span = b->pos - a->pos;
  const float distance = glm::length(span);
  const float angle = angleOf(span);
  const glm::vec2 mid = (a->pos + b->pos) * 0.5f;
  // Uses the previous midpoint still held in g.position, so it has to come before the next line.
  g.deltaPosition = mid - g.position;
  g.position = mid;
  g.twoFingerDistance = distance;
  g.touchCount = 2;
  const auto out = [&](GestureType type) {
    g.actionTime = static_cast<float>(now - twoStart_);
    g.deltaTime = static_cast<float>(now - twoLastReport_);
    // Pinch and twist share this clock: a Twist sent right after a pinch in the same tick has
    // deltaTime 0.
    twoLastReport_ = now;
    raise(type, g);
  };
  if (enablePinch) {
    if (!pinching_ && std::abs(distance - startDistance_) > px(pinchMinChange) && distance >= px(pinchMinDistance)) {
      pinching_ = true;
      // Goes back to the start so that the first report includes the change spent reaching the
      // threshold. With a start of 200, a threshold of 10 and frames at 206 and 213, the first
      // PinchOut reports 13, not 7.
      lastDistance_ = startDistance_;
    }
    if (pinching_ && distance != lastDistance_) {
      g.deltaPinch = distance - lastDistance_;
      // Both gestures use one record, so the other one's value is cleared before each report.
      g.twistAngle = 0;
      out(g.deltaPinch > 0 ? GestureType::PinchOut : GestureType::PinchIn);
    }
  }
  // Updated even while no pinch is running, so each later report covers one frame's change.
  lastDistance_ = distance;
  if (enableTwist) {
    if (!twisting_ && std::abs(angleDelta(angle, startAngle_)) >= twistMinAngle) {
      twisting_ = true;
      // As with the pinch, the first Twist covers the whole turn since the pair began.
      lastAngle_ = startAngle_;
    }
    if (twisting_ && angle != lastAngle_) {
      // Folding matters where atan2 wraps: from 179 to -179 degrees is a turn of 2, not -358.
      g.twistAngle = angleDelta(angle, lastAngle_);
      g.deltaPinch = 0;
      out(GestureType::Twist);
    }
  }
  lastAngle_ = angle;
}

void GestureRecognizer::endTwoFingers(double now, int touchCount) {
  if (!two_) return;
  two_ = false;
  Gesture& g = *records_[10];
  g.touchCount = touchCount;
  g.actionTime = static_cast<float>(now - twoStart_);
  g.deltaTime = static_cast<float>(now - twoLastReport_);
  // The end reports carry no change of their own; the last step was already reported.
  g.deltaPinch = 0;
  g.twistAngle = 0;
  if (pinching_) raise(GestureType::PinchEnd, g);
  if (twisting_) raise(GestureType::TwistEnd, g);
  pinching_ = twisting_ = false;
  // Raised at every end of a pair, an ordinary lift included, and after PinchEnd and TwistEnd.
  raise(GestureType::Cancel2Fingers, g);
}

// Distances and speeds here pass through px() before they are compared with pixels. The times are
// compared directly with differences of unscaledTime, and twistMinAngle is in degrees.
void GestureRecognizer::bind(TypeRegistry::Builder<GestureRecognizer>& c) {
  c.base<Behaviour>().script();
  c.field("pixelsPerDp", &GestureRecognizer::pixelsPerDp);
  c.field("touchSlop", &GestureRecognizer::touchSlop);
  c.field("longTapTime", &GestureRecognizer::longTapTime);
  c.field("doubleTapMinGap", &GestureRecognizer::doubleTapMinGap);
  c.field("doubleTapMaxGap", &GestureRecognizer::doubleTapMaxGap);
  c.field("doubleTapDistance", &GestureRecognizer::doubleTapDistance);
  c.field("swipeMinDistance", &GestureRecognizer::swipeMinDistance);
  c.field("swipeMinVelocity", &GestureRecognizer::swipeMinVelocity);
  c.field("swipeMaxLastMoveAge", &GestureRecognizer::swipeMaxLastMoveAge);
  c.field("velocityClamp", &GestureRecognizer::velocityClamp);
  c.field("pinchMinChange", &GestureRecognizer::pinchMinChange);
  c.field("pinchMinDistance", &GestureRecognizer::pinchMinDistance);
  c.field("twistMinAngle", &GestureRecognizer::twistMinAngle);
  c.field("enablePinch", &GestureRecognizer::enablePinch);
  c.field("enableTwist", &GestureRecognizer::enableTwist);
  c.field("enablePick", &GestureRecognizer::enablePick);
  c.field("pickLayers", &GestureRecognizer::pickLayers);
  c.field("uiCompatibility", &GestureRecognizer::uiCompatibility);
  c.field("waitForDoubleTap", &GestureRecognizer::waitForDoubleTap);
}

}  // namespace engine
