/*
 * Drives the input manager end to end with simulated touches and checks which script handlers run,
 * in what order and with what argument. The fixture builds a screen, a camera, two objects with
 * colliders and the manager, then runs one frame so that the recognizer exists before a test body
 * starts. Touches go in through the static TouchInput, frames turn them into gestures, the manager
 * passes those to its handlers, and each Handler adds its name to a shared list that heard() joins
 * for comparison. Touch state is global, so it is reset on both sides of a test. A second suite
 * uses the bare frame fixture, because its content folder must be set before the recognizer is
 * made.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/input/gesture_recognizer.h"
#include "engine/input/touch_input.h"
#include "engine/physics/collider2d.h"
#include "engine/render/camera.h"
#include "engine/ui/ui.h"
#include "frame/facade.h"
#include "frame/manager_name.h"
#include "input_sound/input_manager.h"
#include "input_sound/input_sound_types.h"
#include "tests/frame/frame_fixture.h"

using engine::TouchInput;
using input_sound::InputManager;

namespace {

// A script function that logs its name to a shared list and, when asked, fails as a script error would.
class Handler : public engine::Callable {
 public:
  Handler(std::string name, std::shared_ptr<std::vector<std::string>> log, bool fails = false)
      : name_(std::move(name)), log_(std::move(log)), fails_(fails) {}
  // Goes through callInto so that both ways of calling leave the same trace in the list. The
  // success flag is dropped here, so a failing handler shows its failure through callInto alone.
  std::vector<engine::Value> call(std::span<const engine::Value> args) const override {
    callInto(args, {});
    return {};
  }
  // The name is logged before the result is returned, so a handler made to fail still appears in
  // heard(). False stands for a script error.
  bool callInto(std::span<const engine::Value> args, std::span<engine::Value>) const override {
    log_->push_back(name_);
    if (!args.empty() && args[0].kind() == engine::ValueKind::Object) lastArg = args[0].asObject();
    return !fails_;
  }
  // Identity, not name: two handlers made with the same name are different functions, while one
  // handler added twice equals itself.
  bool equals(const engine::Callable& other) const override { return &other == this; }
  bool alive() const override { return true; }
  // Mutable because callInto is const. It holds an id rather than a pointer, so a test must look
  // the object up again; a call without an object argument leaves the earlier value in place.
  mutable engine::ObjectId lastArg{};

 private:
  std::string name_;
  std::shared_ptr<std::vector<std::string>> log_;
  bool fails_;
};

struct InputManagerTest : frame_test::FrameTest {
  engine::log::Capture quiet;  // every AddEvent logs a line
  // Shared with every Handler, so the list outlives this member: members of the fixture are
  // destroyed before its base, while handlers may still be held elsewhere.
  std::shared_ptr<std::vector<std::string>> calls = std::make_shared<std::vector<std::string>>();
  InputManager* input = nullptr;
  engine::GameObject* a = nullptr;
  engine::GameObject* b = nullptr;

  InputManagerTest() {
    // Registration comes before AddManager below, which asks for the manager by its class name.
    input_sound::registerInputSoundTypes();
    TouchInput::reset();
    engine::ui::setScreenSize({1080, 1920});
    frame::AppFacade::Instance().AddManager(frame::ManagerName::Input, "InputManager");
    input = frame::AppFacade::Instance().GetManager<InputManager>(frame::ManagerName::Input);
    // A camera over two touchable objects, A on the left and B on the right.
    auto* cam = engine::GameObject::create("Main Camera");
    cam->setTag("MainCamera");
    cam->transform()->setPosition({0, 0, -10});
    cam->AddComponent<engine::Camera>();
    a = touchable("A", {-1.5f, 0, 0});
    b = touchable("B", {1.5f, 0, 0});
    tw.frames(1);  // the manager's first frame makes the recognizer
  }
  ~InputManagerTest() override { TouchInput::reset(); }

  engine::GameObject* touchable(const char* name, glm::vec3 at) {
    auto* go = engine::GameObject::create(name);
    go->transform()->setPosition(at);
    // With a side of 1, A covers x from -2 to -1 and B from 1 to 2, both with y from -0.5 to 0.5.
    // The gap between them and the space above are free for taps that should hit nothing.
    go->AddComponent<engine::BoxCollider2D>()->size = {1, 1};
    return go;
  }
  std::shared_ptr<Handler> fn(const std::string& name, bool fails = false) {
    return std::make_shared<Handler>(name, calls, fails);
  }
  glm::vec2 screenOf(glm::vec3 world) { return glm::vec2(engine::Camera::main()->WorldToScreenPoint(world)); }
  // The finger goes down and up before a frame runs, so the whole tap is waiting when the first of
  // the two frames starts.
  void tapAt(glm::vec2 p) {
    TouchInput::down(0, p);
    TouchInput::up(0, p);
    tw.frames(2);
  }
  std::string heard() const {
    std::string out;
    for (const auto& c : *calls) out += (out.empty() ? "" : " ") + c;
    return out;
  }
};

TEST_F(InputManagerTest, ATapReachesTheScreenWideHandlersAndTheTappedObjectsOnly) {
  input->AddEvent("TouchSimpleTap", a, fn("A"));
  input->AddEvent("TouchSimpleTap", b, fn("B"));
  input->AddEvent("TouchSimpleTap", nullptr, fn("screen"));
  tapAt(screenOf({-1.5f, 0, 0}));
  EXPECT_EQ(heard(), "A screen");  // table order: A was added first
  calls->clear();
  tapAt(screenOf({0, 3, 0}));  // nothing there
  EXPECT_EQ(heard(), "screen");
}

TEST_F(InputManagerTest, AnObjectHasOneHandlerAndTheScreenAList) {
  auto twice = fn("twice");
  input->AddEvent("TouchSimpleTap", a, fn("first"));
  input->AddEvent("TouchSimpleTap", a, fn("second"));
  input->AddEvent("TouchSimpleTap", nullptr, fn("s1"));
  input->AddEvent("TouchSimpleTap", nullptr, twice);
  input->AddEvent("TouchSimpleTap", nullptr, twice);
  // The second AddEvent for A replaced the first, so one object entry remains. The screen list
  // keeps duplicates: s1 plus twice added two times makes 3.
  EXPECT_EQ(input->objectHandlerCount("TouchSimpleTap"), 1u);
  EXPECT_EQ(input->screenWideCount("TouchSimpleTap"), 3u);
  tapAt(screenOf({-1.5f, 0, 0}));
  EXPECT_EQ(heard(), "second s1 twice twice");
}

TEST_F(InputManagerTest, RemoveEventDropsAnObjectsHandlerButNotTheScreenList) {
  input->AddEvent("TouchStart", a, fn("A"));
  input->AddEvent("TouchStart", nullptr, fn("screen"));
  input->RemoveEvent("TouchStart", a);
  // Neither the manager's own object nor an unknown event name is an error, and neither call
  // touches the screen-wide list.
  input->RemoveEvent("TouchStart", input->gameObject());
  input->RemoveEvent("NoSuchEvent", a);
  tapAt(screenOf({-1.5f, 0, 0}));
  EXPECT_EQ(heard(), "screen");
  // A null object means the whole screen to AddEvent, but RemoveEvent refuses it with an error and
  // leaves the list as it was.
  EXPECT_THROW(input->RemoveEvent("TouchStart", nullptr), engine::BindingError);
  EXPECT_EQ(input->screenWideCount("TouchStart"), 1u);
}

TEST_F(InputManagerTest, AfterClearEventsNothingIsCalledUntilHandlersAreAddedAgain) {
  input->AddEvent("TouchSimpleTap", nullptr, fn("old"));
  input->ClearEvents();
  tapAt(screenOf({0, 0, 0}));
  EXPECT_EQ(heard(), "");
  ASSERT_NE(input->recognizer(), nullptr);  // still running
  input->AddEvent("TouchSimpleTap", nullptr, fn("new"));
  tapAt(screenOf({0, 0, 0}));
  EXPECT_EQ(heard(), "new");
}

TEST_F(InputManagerTest, DestroyselfSilencesGesturesUntilResetTouchKit) {
  input->AddEvent("TouchStart", nullptr, fn("before"));
  // Keeps the id, not the pointer, because Destroyself takes this recognizer away and the id is
  // still needed to show that the reset made a new one.
  const engine::ObjectId first = input->recognizer()->id();
  input->Destroyself();
  EXPECT_EQ(input->recognizer(), nullptr);
  // Adding while there is no recognizer is accepted, but the handler does not survive the reset:
  // the count below is 0 and "during" is not heard.
  input->AddEvent("TouchStart", nullptr, fn("during"));
  tapAt({10, 10});
  EXPECT_EQ(heard(), "");
  input->ResetTouchKit();
  ASSERT_NE(input->recognizer(), nullptr);
  EXPECT_NE(input->recognizer()->id(), first);
  EXPECT_EQ(input->screenWideCount("TouchStart"), 0u);  // a fresh table
  input->AddEvent("TouchStart", nullptr, fn("after"));
  tapAt({10, 10});
  EXPECT_EQ(heard(), "after");
  // A second Destroyself with no recognizer changes nothing.
  input->Destroyself();
  input->Destroyself();
  EXPECT_EQ(input->recognizer(), nullptr);
}

TEST_F(InputManagerTest, AFailingHandlerEndsThatDispatchOnly) {
  input->AddEvent("TouchSimpleTap", nullptr, fn("one"));
  input->AddEvent("TouchSimpleTap", nullptr, fn("broken", true));
  input->AddEvent("TouchSimpleTap", nullptr, fn("three"));
  input->AddEvent("TouchUp", nullptr, fn("up"));
  tapAt({10, 10});
  // "broken" returns false, so "three" is not reached. TouchUp is a dispatch of its own and still
  // runs. The second tap gives the same result, so a failure does not unregister the handler.
  EXPECT_EQ(heard(), "one broken up");
  calls->clear();
  tapAt({10, 10});
  EXPECT_EQ(heard(), "one broken up");
}

TEST_F(InputManagerTest, AGestureForADestroyedObjectIsNotDelivered) {
  input->AddEvent("TouchSimpleTap", a, fn("A"));
  const glm::vec2 at = screenOf({-1.5f, 0, 0});
  TouchInput::down(0, at);
  tw.frames(1);  // A is picked when the finger goes down
  engine::Destroy(a);
  TouchInput::up(0, at);
  tw.frames(2);
  EXPECT_EQ(heard(), "");
  tapAt(at);
  EXPECT_EQ(heard(), "");
}

TEST_F(InputManagerTest, HandlersGetTheGestureRecord) {
  auto h = fn("h");
  input->AddEvent("TouchSimpleTap", b, h);
  // Inside B but off its centre at (1.5, 0), so the world point checked below must come from the
  // touch and not from the object's position.
  tapAt(screenOf({1.4f, 0.1f, 0}));
  ASSERT_EQ(heard(), "h");
  auto* g = dynamic_cast<engine::Gesture*>(engine::ObjectTable::find(h->lastArg));
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->picked(), b);
  const glm::vec3 world = g->GetTouchToWorldPoint(0);
  EXPECT_NEAR(world.x, 1.4f, 1e-3);
  EXPECT_NEAR(world.y, 0.1f, 1e-3);
  input->Dispatch("TouchSimpleTap", nullptr);  // no gesture: nothing
  EXPECT_EQ(heard(), "h");
}

TEST_F(InputManagerTest, TheTwoFingerCancelSwitchesPinchAndTwistOn) {
  engine::GestureRecognizer* r = input->recognizer();
  // Both are switched off first; otherwise the checks at the end could pass without the cancel
  // doing anything.
  r->enablePinch = r->enableTwist = false;
  input->AddEvent("TouchCancel2Fingers", nullptr, fn("cancel"));
  TouchInput::down(0, {100, 100});
  TouchInput::down(1, {400, 100});
  tw.frames(1);
  EXPECT_FALSE(r->enablePinch);
  // Lifting one finger while the other stays down is what ends the two-finger touch here.
  TouchInput::up(1, {400, 100});
  tw.frames(1);
  EXPECT_EQ(heard(), "cancel");
  EXPECT_TRUE(r->enablePinch);
  EXPECT_TRUE(r->enableTwist);
}

TEST_F(InputManagerTest, ASingleTapHeldForADoubleStillReachesTheTappedObject) {
  input->AddEvent("TouchDoubleTap", b, fn("double"));
  input->AddEvent("TouchSimpleTap", a, fn("single on A"));
  tapAt(screenOf({-1.5f, 0, 0}));
  // The double tap handler belongs to B, yet it also delays the single tap on A: the wait applies
  // to the recognizer as a whole.
  EXPECT_EQ(heard(), "");  // held: a second tap may follow
  tw.frames(20);
  EXPECT_EQ(heard(), "single on A");
  calls->clear();
  const glm::vec2 onB = screenOf({1.5f, 0, 0});
  tapAt(onB);
  // Three frames leave the second tap within the wait, so the pair counts as a double. The 20
  // frames afterwards would let a stray single tap come out.
  tw.frames(3);
  tapAt(onB);
  tw.frames(20);
  EXPECT_EQ(heard(), "double");
}

TEST_F(InputManagerTest, SingleTapsWaitForADoubleOnlyWhileOneIsListenedFor) {
  engine::GestureRecognizer* r = input->recognizer();
  EXPECT_FALSE(r->waitForDoubleTap);
  input->AddEvent("TouchDoubleTap", a, fn("double"));
  EXPECT_TRUE(r->waitForDoubleTap);
  input->RemoveEvent("TouchDoubleTap", a);
  EXPECT_FALSE(r->waitForDoubleTap);
}

TEST_F(InputManagerTest, EveryGestureReachesTheHandlersOfItsEventName) {
  // Each of the eighteen names gets a screen-wide handler; taps, a long tap, a drag with a swipe and a
  // pinch-and-twist between them raise every gesture once at least.
  for (int i = 0; i < engine::kGestureTypeCount; ++i) {
    const auto name = std::string(InputManager::eventName(static_cast<engine::GestureType>(i)));
    // The manager and the engine each have a name for a gesture type, and the two must match for
    // handlers to be found.
    EXPECT_EQ(name, engine::gestureTypeName(static_cast<engine::GestureType>(i)));
    input->AddEvent(name, nullptr, fn(name));
  }
  tapAt({100, 100});
  tw.frames(20);  // a single tap, held while a double could still come
  tapAt({100, 100});
  tw.frames(3);
  tapAt({100, 100});  // a double tap
  tw.frames(20);
  TouchInput::down(0, {500, 500});
  // Held still long enough to become a long tap before the finger moves 60 pixels and lifts.
  tw.frames(35);
  TouchInput::move(0, {560, 500});
  TouchInput::up(0, {560, 500});
  tw.frames(3);
  TouchInput::down(0, {100, 1000});
  TouchInput::move(0, {300, 1000});
  TouchInput::move(0, {500, 1000});
  TouchInput::up(0, {500, 1000});
  tw.frames(5);
  TouchInput::down(0, {400, 500});
  TouchInput::down(1, {600, 500});
  tw.frames(1);
  // The gap between the fingers grows from 200 to about 253 pixels here and shrinks to about 134
  // with the next moves, while the line through them keeps turning the same way. That gives a
  // pinch and a twist together.
  TouchInput::move(0, {380, 540});
  TouchInput::move(1, {620, 460});
  tw.frames(1);
  TouchInput::move(0, {440, 530});
  TouchInput::move(1, {560, 470});
  tw.frames(1);
  TouchInput::up(0, {440, 530});
  TouchInput::up(1, {560, 470});
  tw.frames(3);
  for (int i = 0; i < engine::kGestureTypeCount; ++i) {
    const auto name = std::string(InputManager::eventName(static_cast<engine::GestureType>(i)));
    EXPECT_NE(std::find(calls->begin(), calls->end(), name), calls->end()) << name;
  }
}

TEST_F(InputManagerTest, ADestroyedManagerHearsNoMore) {
  input->AddEvent("TouchStart", nullptr, fn("start"));
  // Compared as a difference, since the count is shared by all listeners and need not start at
  // zero.
  const std::size_t before = engine::GestureRecognizer::listenerCount(engine::GestureType::TouchStart);
  engine::DestroyImmediate(input);
  EXPECT_EQ(engine::GestureRecognizer::listenerCount(engine::GestureType::TouchStart), before - 1);
  tapAt({10, 10});
  EXPECT_EQ(heard(), "");
}

}  // namespace

namespace {

using RecognizerTemplateTest = frame_test::FrameTest;

TEST_F(RecognizerTemplateTest, TheRecognizerComesFromItsBuiltInTemplateWhenThereIsOne) {
  input_sound::registerInputSoundTypes();
  testing_support::TempDir content;
  content.write("Resources/GestureRecognizer.json",
                R"({"name": "GestureRecognizer", "components": [{"type": "GestureRecognizer", "fields": {"longTapTime": 0.2, "touchSlop": 25}}]})");
  // Set before the manager's first frame, which is when the template is read.
  tw->platform().contentFolder = content.str();
  frame::AppFacade::Instance().AddManager(frame::ManagerName::Input, "InputManager");
  tw.frames(1);
  auto* input = frame::AppFacade::Instance().GetManager<InputManager>(frame::ManagerName::Input);
  ASSERT_NE(input->recognizer(), nullptr);
  EXPECT_FLOAT_EQ(input->recognizer()->longTapTime, 0.2f);
  EXPECT_FLOAT_EQ(input->recognizer()->touchSlop, 25.0f);
  EXPECT_FLOAT_EQ(input->recognizer()->swipeMinDistance, 16.0f);  // not in the template: the default

  // A broken template is logged and the defaults serve.
  testing_support::TempDir broken;
  broken.write("Resources/GestureRecognizer.json", R"({"name": "GestureRecognizer", "components": [{"type": "NoSuchClass"}]})");
  tw->platform().contentFolder = broken.str();
  engine::log::Capture capture;
  // Builds the new recognizer at once, with no frame in between. The 0.5 below is the default, so
  // the 0.2 from the earlier template was not carried over.
  input->ResetTouchKit();
  ASSERT_NE(input->recognizer(), nullptr);
  EXPECT_FLOAT_EQ(input->recognizer()->longTapTime, 0.5f);
  EXPECT_FALSE(capture.lines().empty());
}

}  // namespace
