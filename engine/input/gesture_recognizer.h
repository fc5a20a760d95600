// Turns the fingers of TouchInput into gestures: touch start and up, taps, double taps, long taps,
// drags, swipes, and two-finger pinch and twist. Each report carries a Gesture record; listeners
// subscribe per gesture kind for the whole process, so they need no recognizer instance to exist.
//
// Thresholds are fields of the component (and so of its object template). Distances are in dp,
// turned into pixels with `pixelsPerDp`; times are seconds of unscaled time. Defaults sit between
// what Android and iOS use (docs/input.md lists the sources).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <glm/glm.hpp>

#include "engine/core/game_object.h"
#include "engine/core/world.h"

namespace engine {

enum class GestureType : std::uint8_t {
  TouchStart,
  TouchUp,
  Swipe,
  SimpleTap,
  DoubleTap,
  LongTapStart,
  LongTap,
  LongTapEnd,
  DragStart,
  Drag,
  DragEnd,
  TouchStart2Fingers,
  Cancel2Fingers,
  PinchIn,
  PinchOut,
  PinchEnd,
  Twist,
  TwistEnd,
};
inline constexpr int kGestureTypeCount = 18;
const char* gestureTypeName(GestureType type);

// Dominant axis of a swipe.
enum class SwipeDirection : std::uint8_t { None, Left, Right, Up, Down };

// One report. Records are kept by the recognizer and reused: read what you need during the call.
class Gesture : public Object {
 public:
  int fingerIndex = 0;  // the finger; -1 for two-finger gestures
  int touchCount = 0;   // fingers down
  glm::vec2 startPosition{0};
  glm::vec2 position{0};
  glm::vec2 deltaPosition{0};  // since the last report of this finger
  float actionTime = 0;        // seconds since the action began (the finger went down)
  float deltaTime = 0;         // seconds since the last report of this finger
  Ref<GameObject> pickedObject;  // the scene object under the finger when it went down
  bool isOverGui = false;
  SwipeDirection swipe = SwipeDirection::None;
  float swipeLength = 0;
  glm::vec2 swipeVector{0};
  float deltaPinch = 0;  // change of the finger distance since the last report (+: apart)
  float twistAngle = 0;  // degrees since the last report (+: counter-clockwise)
  float twoFingerDistance = 0;

  GameObject* picked() const { return pickedObject.get(); }
  void clear();
  // Takes every field of `other`.
  void assign(const Gesture& other);
  // The position in world space through the main camera at depth z (the position itself without one).
  glm::vec3 GetTouchToWorldPoint(float z) const;
  // The position divided by the screen size (0..1).
  glm::vec2 NormalizedPosition() const;

  static void bind(TypeRegistry::Builder<Gesture>& c);
};

// What lies under a screen point: the UI first, then 2D colliders through the main camera.
struct PickResult {
  GameObject* object = nullptr;
  bool overUI = false;
};

class GestureRecognizer : public Behaviour {
 public:
  GestureRecognizer();
  ~GestureRecognizer() override;

  // ---- settings (template fields) ----
  float pixelsPerDp = 1.0f;
  float touchSlop = 10;             // dp a finger may wander and still tap or long tap
  float longTapTime = 0.5f;         // s held within the slop before a long tap starts
  float doubleTapMinGap = 0.04f;    // s from the first up to the second down
  float doubleTapMaxGap = 0.3f;
  float doubleTapDistance = 48;     // dp between the two taps
  float swipeMinDistance = 16;      // dp from start to end
  float swipeMinVelocity = 300;     // dp/s over the drag
  float swipeMaxLastMoveAge = 0.15f;  // s between the last move and the lift
  float velocityClamp = 8000;       // dp/s
  float pinchMinChange = 16;        // dp the finger distance must change before a pinch starts
  float pinchMinDistance = 55;      // dp the fingers must be apart to pinch
  float twistMinAngle = 10;         // degrees before a twist starts
  bool enablePinch = true;
  bool enableTwist = true;
  bool enablePick = true;
  int pickLayers = -1;
  // The UI compatibility mode: while on, picking asks the UI first (isOverGui and UI objects picked);
  // off, only the 2D colliders are picked and no gesture is over the UI.
  bool uiCompatibility = true;
  // Hold a single tap until the double-tap gap has passed, so a double tap does not also report a
  // single one. Listeners that care set `waitForDoubleTap`.
  bool waitForDoubleTap = false;

  // ---- listeners (process-wide) ----
  using Listener = std::function<void(Gesture&)>;
  static std::uint64_t subscribe(GestureType type, Listener listener);
  static void unsubscribe(std::uint64_t token);
  static std::size_t listenerCount(GestureType type);

  // The UI hit test first (a raycast target there is the picked object; skipped unless `testUI`),
  // then the 2D colliders.
  static PickResult pick(World& world, glm::vec2 screenPoint, int layers = -1, bool testUI = true);

  // The live recognizer, if any.
  static GestureRecognizer* instance() { return instance_; }

  // Runs one frame of recognition (the input phase does this while enabled).
  void tick(World& world);

  void OnEnable() override;
  void OnDisable() override;
  static void bind(TypeRegistry::Builder<GestureRecognizer>& c);

 private:
  enum class State : std::uint8_t { Free, Pending, LongTap, Drag, Cancelled };
  struct Finger {
    int id = -1;
    State state = State::Free;
    glm::vec2 start{0}, pos{0};
    double startTime = 0, lastReport = 0, lastMove = 0;
    bool secondTap = false;  // went down within the double-tap gap and distance of the last tap
    Gesture* record = nullptr;
  };
  Finger* finger(int id);
  void raise(GestureType type, Gesture& g);
  void report(GestureType type, Finger& f, double now, int touchCount);
  void beginTwoFingers(World& world, double now, int touchCount);
  void twoFingerFrame(double now);
  void endTwoFingers(double now, int touchCount);
  float px(float dp) const { return dp * pixelsPerDp; }

  std::array<Finger, 10> fingers_{};
  // One per finger slot, one for two fingers, one for a single tap held for a possible double.
  std::array<std::unique_ptr<Gesture>, 12> records_;
  // Two-finger state.
  bool two_ = false;
  int twoA_ = -1, twoB_ = -1;
  float startDistance_ = 0, lastDistance_ = 0, startAngle_ = 0, lastAngle_ = 0;
  bool pinching_ = false, twisting_ = false;
  double twoStart_ = 0, twoLastReport_ = 0;
  // The last single tap, for double taps.
  double lastTapUp_ = -1;
  glm::vec2 lastTapPos_{0};
  bool singleTapHeld_ = false;  // a single tap waiting for the double-tap gap to pass
  World::PhaseHook hook_;

  struct Subscription {
    std::uint64_t token;
    GestureType type;
    Listener listener;
  };
  static inline std::vector<Subscription> listeners_;
  static inline std::uint64_t nextToken_ = 1;
  static inline GestureRecognizer* instance_ = nullptr;
};

}  // namespace engine
