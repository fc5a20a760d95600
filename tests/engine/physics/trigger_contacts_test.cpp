/*
 * Checks which collider footprints meet, and which enter, stay and exit calls follow as a world
 * steps through its frames. The first test asks the shapes directly; the others place objects
 * carrying a Recorder, step frames and compare the lines logged. Recorders write into the
 * fixture's log, which frame() empties before it steps, so an expected list holds one frame's
 * calls in the order they came. Expected lines start with the world's frame number, so adding or
 * removing a frame() call shifts the numbers in the lists after it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/media_types.h"
#include "engine/physics/collider2d.h"
#include "engine/physics/trigger_contacts.h"
#include "tests/support/test_world.h"

using engine::BoxCollider2D;
using engine::CircleCollider2D;
using engine::Collider2D;
using engine::GameObject;

namespace {

// Writes "<frame> <own object> <kind> <other object>" for every contact its object gets.
struct Recorder : engine::Component, engine::ITriggerListener2D {
  // Must be set before the first contact, since note() writes through it without a check.
  std::vector<std::string>* log = nullptr;
  // Optional hook, run once the line is logged, through which a test destroys, moves or creates
  // objects in the middle of a contact call.
  std::function<void(Recorder&, const char*, Collider2D*)> react;
  void note(const char* kind, Collider2D* other) {
    // Both names are read before react runs, because react may destroy either object.
    log->push_back(std::to_string(engine::World::current().time().frameCount) + " " + gameObject()->name() + " " + kind +
                   " " + other->gameObject()->name());
    if (react) react(*this, kind, other);
  }
  void OnTriggerEnter2D(Collider2D* other) override { note("enter", other); }
  void OnTriggerStay2D(Collider2D* other) override { note("stay", other); }
  void OnTriggerExit2D(Collider2D* other) override { note("exit", other); }
};

struct ContactsTest : ::testing::Test {
  testing_support::TestWorld tw;
  std::vector<std::string> log;
  ContactsTest() { engine::registerMediaTypes(); }
  // Some tests change which layers meet; without the reset a pair of layers ignored in one test
  // could stay ignored in the next.
  ~ContactsTest() override { engine::physics2d::ResetLayerCollisions(); }

  GameObject* object(const char* name, glm::vec2 at, bool listen = true) {
    GameObject* go = GameObject::create(name);
    go->transform()->setPosition({at, 0});
    // The recorder belongs to the object, not to a collider, so an object with two colliders still
    // logs each pair once.
    if (listen) go->AddComponent<Recorder>()->log = &log;
    return go;
  }
  BoxCollider2D* box(const char* name, glm::vec2 at, glm::vec2 size = {1, 1}, bool trigger = true) {
    auto* c = object(name, at)->AddComponent<BoxCollider2D>();
    c->size = size;
    c->isTrigger = trigger;
    return c;
  }
  CircleCollider2D* circle(const char* name, glm::vec2 at, float radius, bool trigger = true) {
    auto* c = object(name, at)->AddComponent<CircleCollider2D>();
    c->radius = radius;
    c->isTrigger = trigger;
    return c;
  }
  static void moveTo(Collider2D* c, glm::vec2 at) { c->transform()->setPosition({at, 0}); }
  // The log of the next frame.
  std::vector<std::string> frame() {
    log.clear();
    tw.frames(1);
    return log;
  }
  using Lines = std::vector<std::string>;
};

// Needs no log and steps no frame: footprints are compared straight from worldShape(), so a
// failure here points at geometry and not at contact tracking.
TEST(WorldShapes, FootprintsMeetAsTheirGeometrySays) {
  testing_support::TestWorld tw;
  engine::registerMediaTypes();
  auto place = [](Collider2D* c, glm::vec2 at, float angle = 0, glm::vec2 scale = {1, 1}) {
    c->transform()->setPosition({at, 0});
    c->transform()->setLocalEulerAngles({0, 0, angle});
    c->transform()->setLocalScale({scale, 1});
    return c;
  };
  auto box = [&](glm::vec2 at, glm::vec2 size, float angle = 0, glm::vec2 scale = {1, 1}) {
    auto* b = GameObject::create("box")->AddComponent<BoxCollider2D>();
    b->size = size;
    return place(b, at, angle, scale);
  };
  auto circle = [&](glm::vec2 at, float r, glm::vec2 scale = {1, 1}) {
    auto* c = GameObject::create("circle")->AddComponent<CircleCollider2D>();
    c->radius = r;
    return place(c, at, 0, scale);
  };
  // NaN makes every ordered comparison false, so an overlap test that only looks for a gap would
  // find none and report a meeting; the case using it expects no meeting.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Turned 45 degrees, a 2 × 2 box reaches √2 ≈ 1.414 along x, past the other's left edge at 2.3 -
  // 1 = 1.3. With the other at (2.3, 2.3) the bounds still overlap, but along the diagonal the
  // turned box ends at 1 and the near corner (1.3, 1.3) lies at about 1.84. The circle at (1.8,
  // 1.8) is 0.8 · √2 ≈ 1.13 from the corner (1, 1), more than its radius. The circle scaled by
  // (0.5, 2) has radius 2, and 2 + 1 equals the distance 3.
  struct Case {
    const char* what;
    Collider2D* a;
    Collider2D* b;
    bool meet;
  } cases[] = {
      {"boxes side by side touch at the edge", box({0, 0}, {2, 2}), box({2, 0}, {2, 2}), true},
      {"boxes a hair apart", box({0, 0}, {2, 2}), box({2.01f, 0}, {2, 2}), false},
      {"a box rotated 45 degrees reaches further along x", box({0, 0}, {2, 2}, 45), box({2.3f, 0}, {2, 2}), true},
      {"bounds meet but rotated boxes do not", box({0, 0}, {2, 2}, 45), box({2.3f, 2.3f}, {2, 2}), false},
      {"scale widens a box", box({0, 0}, {1, 1}, 0, {4, 1}), box({2.4f, 0}, {1, 1}), true},
      {"circles whose rims touch", circle({0, 0}, 1), circle({2, 0}, 1), true},
      {"circles apart", circle({0, 0}, 1), circle({2.1f, 0}, 1), false},
      {"a circle grows with the larger scale", circle({0, 0}, 1, {0.5f, 2}), circle({3, 0}, 1), true},
      {"a circle beside a box edge", box({0, 0}, {2, 2}), circle({1.9f, 0}, 1), true},
      {"a circle off a box corner", box({0, 0}, {2, 2}), circle({1.8f, 1.8f}, 1), false},
      {"a circle at a rotated box's corner gap", box({0, 0}, {2, 2}, 45), circle({1.2f, 1.2f}, 0.3f), false},
      {"a zero-size box meets nothing", box({0, 0}, {0, 0}), box({0, 0}, {2, 2}), false},
      {"a box with no height meets nothing", box({0, 0}, {3, 0}), box({0, 0}, {2, 2}), false},
      {"a box of negative size meets nothing", box({0, 0}, {-2, -2}), box({0, 0}, {2, 2}), false},
      {"a zero-scale box meets nothing", box({0, 0}, {2, 2}, 0, {0, 1}), box({0, 0}, {2, 2}), false},
      {"a zero-radius circle meets nothing", circle({0, 0}, 0), circle({0, 0}, 1), false},
      {"a box at a NaN place meets nothing", box({nan, 0}, {2, 2}), box({0, 0}, {2, 2}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Asked both ways round, since box against circle and circle against box must agree.
    EXPECT_EQ(c.a->worldShape().overlaps(c.b->worldShape()), c.meet);
    EXPECT_EQ(c.b->worldShape().overlaps(c.a->worldShape()), c.meet);
  }
  // Points: edges count, footprint-less colliders hold none (so picking skips them).
  Collider2D* rotated = box({10, 0}, {2, 2}, 45);
  // The turned box's corner lies at 10 + 1.414, so 11.41 is just inside. The point (11, 1) is
  // within the bounds but 1.41 from the centre along a diagonal on which the box ends at 1.
  EXPECT_TRUE(rotated->OverlapPoint({10 + 1.41f, 0}));
  EXPECT_FALSE(rotated->OverlapPoint({11, 1}));
  EXPECT_TRUE(box({20, 0}, {2, 2})->OverlapPoint({21, 1}));
  Collider2D* flat = box({30, 0}, {0, 0});
  EXPECT_FALSE(flat->OverlapPoint({30, 0}));
  // The flat box is the only collider at this place, so null shows that the query over the whole
  // world skips it too.
  EXPECT_EQ(engine::physics2d::OverlapPoint({30, 0}), nullptr);
  // A child placed under a moved, scaled parent.
  GameObject* parent = GameObject::create("parent");
  parent->transform()->setPosition({50, 0, 0});
  parent->transform()->setLocalScale({2, 2, 1});
  auto* child = GameObject::create("child", parent)->AddComponent<BoxCollider2D>();
  // The parent's scale applies to the offset as well: the centre lands at 50 + 1 · 2 = 52, with
  // one unit to each side.
  child->offset = {1, 0};
  const engine::Bounds2D b = child->bounds();
  EXPECT_FLOAT_EQ(b.min.x, 51);
  EXPECT_FLOAT_EQ(b.max.x, 53);
  EXPECT_FLOAT_EQ(b.max.y, 1);
}

// The area ends at x = 2 and the walker is 1 wide, so they meet while its centre is within 2.5: at
// 2.4 its left edge is at 1.9, at 2.6 it is at 2.1. The move to (1, 1) keeps them overlapping and
// so counts as a stay.
TEST_F(ContactsTest, EnterThenStayEachFrameThenExitOnBothSides) {
  box("Area", {0, 0}, {4, 4});
  BoxCollider2D* walker = box("Walker", {10, 0}, {1, 1}, false);
  EXPECT_EQ(frame(), Lines{});
  moveTo(walker, {2.4f, 0});
  EXPECT_EQ(frame(), (Lines{"2 Area enter Walker", "2 Walker enter Area"}));
  EXPECT_TRUE(walker->IsTouching(engine::GameObject::Find("Area")->GetComponent<Collider2D>()));
  EXPECT_EQ(frame(), (Lines{"3 Area stay Walker", "3 Walker stay Area"}));
  moveTo(walker, {1, 1});
  EXPECT_EQ(frame(), (Lines{"4 Area stay Walker", "4 Walker stay Area"}));
  moveTo(walker, {2.6f, 0});
  EXPECT_EQ(frame(), (Lines{"5 Area exit Walker", "5 Walker exit Area"}));
  EXPECT_FALSE(walker->IsTouching(engine::GameObject::Find("Area")->GetComponent<Collider2D>()));
  EXPECT_EQ(frame(), Lines{});
}

// Left ends at 1 and Right begins at 2, so the jump from 0 to 3 ends one contact and begins
// another in the same frame. A listener that remembers its current area relies on this order: an
// exit coming last would clear the area just entered.
TEST_F(ContactsTest, ExitsComeBeforeEntersWithinAFrame) {
  box("Left", {0, 0}, {2, 2});
  box("Right", {3, 0}, {2, 2});
  BoxCollider2D* walker = box("Walker", {0, 0}, {0.5f, 0.5f}, false);
  frame();
  moveTo(walker, {3, 0});
  EXPECT_EQ(frame(), (Lines{"2 Left exit Walker", "2 Walker exit Left", "2 Right enter Walker", "2 Walker enter Right"}));
}

TEST_F(ContactsTest, OnlyPairsWithATriggerOnLayersThatMeetAndOnTwoObjectsContact) {
  box("Solid", {0, 0}, {2, 2}, false);
  box("OtherSolid", {0.5f, 0}, {2, 2}, false);
  EXPECT_EQ(frame(), Lines{});
  // Two colliders of one object never contact each other.
  BoxCollider2D* area = box("Area", {20, 0}, {2, 2});
  // Sits on the box's centre and is a trigger like it, so sharing one object is all that keeps the
  // two from a contact.
  area->gameObject()->AddComponent<CircleCollider2D>()->isTrigger = true;
  EXPECT_EQ(frame(), Lines{});
  // Layers the matrix keeps apart.
  BoxCollider2D* ghost = box("Ghost", {20, 0}, {1, 1}, false);
  ghost->gameObject()->setLayer(8);
  // Set with layer 0 first and read back with 8 first: the order of the two does not matter. The
  // ghost overlaps the trigger area, so only this rule keeps the next frame empty.
  engine::physics2d::IgnoreLayerCollision(0, 8);
  EXPECT_TRUE(engine::physics2d::GetIgnoreLayerCollision(8, 0));
  EXPECT_EQ(frame(), Lines{});
  engine::physics2d::IgnoreLayerCollision(8, 0, false);
  // Both of the area's colliders touch the ghost: each pair reports.
  EXPECT_EQ(frame(), (Lines{"4 Area enter Ghost", "4 Ghost enter Area", "4 Area enter Ghost", "4 Ghost enter Area"}));
  // Counts pairs, not calls: the four lines come from two pairs, one for each of the area's
  // colliders.
  EXPECT_EQ(engine::physics2d::Stats().touching, 2u);
}

// Neither object moves here; each change comes from a switch, and frame 1, whose lines are not
// checked, starts the contact.
TEST_F(ContactsTest, DisablingOrDeactivatingEndsContactsWithExitsAndEnablingStartsThemAgain) {
  BoxCollider2D* area = box("Area", {0, 0}, {4, 4});
  BoxCollider2D* walker = box("Walker", {0, 0}, {1, 1}, false);
  frame();
  walker->setEnabled(false);
  EXPECT_EQ(frame(), (Lines{"2 Area exit Walker", "2 Walker exit Area"}));
  EXPECT_EQ(frame(), Lines{});
  walker->setEnabled(true);
  EXPECT_EQ(frame(), (Lines{"4 Area enter Walker", "4 Walker enter Area"}));
  // A listener on an inactive object still hears its contacts end.
  walker->gameObject()->SetActive(false);
  EXPECT_EQ(frame(), (Lines{"5 Area exit Walker", "5 Walker exit Area"}));
  // The trigger flag is cleared before the frame runs, so the returning walker finds no trigger
  // and frame 6 stays empty. Once the flag is back the contact counts as new: frame 7 gives an
  // enter, not a stay.
  walker->gameObject()->SetActive(true);
  area->isTrigger = false;  // neither is a trigger now
  EXPECT_EQ(frame(), Lines{});
  area->isTrigger = true;
  EXPECT_EQ(frame(), (Lines{"7 Area enter Walker", "7 Walker enter Area"}));
}

TEST_F(ContactsTest, ACollidersOwnEnterMayMoveItToALayerThatDoesNotMeet) {
  BoxCollider2D* area = box("Area", {0, 0}, {4, 4});
  box("Walker", {0, 0}, {1, 1}, false);
  // Set up before the frame but without effect until react moves the area to layer 5, so the first
  // frame still finds the pair.
  engine::physics2d::IgnoreLayerCollision(5, 0);
  area->gameObject()->GetComponent<Recorder>()->react = [](Recorder& self, const char* kind, Collider2D*) {
    if (std::string(kind) == "enter") self.gameObject()->setLayer(5);
  };
  // The contact that began is reported to both; it ends in the next phase.
  EXPECT_EQ(frame(), (Lines{"1 Area enter Walker", "1 Walker enter Area"}));
  EXPECT_EQ(frame(), (Lines{"2 Area exit Walker", "2 Walker exit Area"}));
  EXPECT_EQ(frame(), Lines{});
}

TEST_F(ContactsTest, AnObjectDestroyedInsideAContactCallHearsNothingMoreAndEndsSilently) {
  BoxCollider2D* area = box("Area", {0, 0}, {4, 4});
  BoxCollider2D* doomed = box("Doomed", {0, 0}, {1, 1}, false);
  // Touches the doomed box at x = 0.5, but neither is a trigger, so the pairs in this test are
  // those with the area.
  box("Bystander", {1, 0}, {1, 1}, false);
  // The reference turns false once the object is destroyed, so it can be tested after the frame,
  // when the raw pointer may no longer be used.
  engine::Ref<GameObject> gone(doomed->gameObject());
  area->gameObject()->GetComponent<Recorder>()->react = [&](Recorder&, const char* kind, Collider2D* other) {
    if (std::string(kind) == "enter" && other->gameObject()->name() == "Doomed") engine::Destroy(other->gameObject());
  };
  // The doomed walker gets no call, not even its half of the enter that destroyed it.
  EXPECT_EQ(frame(), (Lines{"1 Area enter Doomed", "1 Area enter Bystander", "1 Bystander enter Area"}));
  EXPECT_FALSE(gone);
  // No exit for the object that is gone; the others carry on.
  EXPECT_EQ(frame(), (Lines{"2 Area stay Bystander", "2 Bystander stay Area"}));
  // A listener that destroys its own object mid-call: nothing on that object hears anything after.
  area->gameObject()->GetComponent<Recorder>()->react = [](Recorder& self, const char*, Collider2D*) {
    engine::Destroy(self.gameObject());
  };
  // This second recorder has no react and would log another stay if calls went on after the first
  // one destroyed the object. The bystander's half is dropped too, which leaves a single line.
  area->gameObject()->AddComponent<Recorder>()->log = &log;
  EXPECT_EQ(frame(), (Lines{"3 Area stay Bystander"}));
  EXPECT_EQ(frame(), Lines{});
  EXPECT_EQ(engine::physics2d::Stats().touching, 0u);
}

TEST_F(ContactsTest, CollidersAddedOrRemovedInsideCallsTakePartFromTheNextFrame) {
  BoxCollider2D* area = box("Area", {0, 0}, {4, 4});
  box("Walker", {0, 0}, {1, 1}, false);
  int made = 0;
  area->gameObject()->GetComponent<Recorder>()->react = [&](Recorder&, const char* kind, Collider2D*) {
    // The counter is reached only on an enter, so the first one passes and later ones stop here;
    // otherwise the area's enter with Extra in frame 2 would make yet another Extra.
    if (std::string(kind) != "enter" || made++) return;
    auto* extra = object("Extra", {0, 0})->AddComponent<BoxCollider2D>();
    extra->isTrigger = true;
    // A collider made and dropped at once leaves nothing behind.
    engine::DestroyImmediate(GameObject::create("Brief")->AddComponent<CircleCollider2D>()->gameObject());
  };
  EXPECT_EQ(frame(), (Lines{"1 Area enter Walker", "1 Walker enter Area"}));
  // The enters of the new pairs come before the stay of the older one.
  EXPECT_EQ(frame(), (Lines{"2 Area enter Extra", "2 Extra enter Area", "2 Walker enter Extra", "2 Extra enter Walker",
                            "2 Area stay Walker", "2 Walker stay Area"}));
  // Area, Walker and Extra; Brief is not counted.
  EXPECT_EQ(engine::physics2d::Stats().colliders, 3u);
}

TEST_F(ContactsTest, ContactsStopWithTheWorld) {
  {
    // This world ends while its pair still touches, with no frame left to report an exit.
    testing_support::TestWorld inner;
    box("Area", {0, 0}, {4, 4});
    box("Walker", {0, 0}, {1, 1}, false);
    inner.frames(1);
    EXPECT_EQ(engine::physics2d::Stats().touching, 1u);
  }
  // A later world starts with none, wherever it lands in memory.
  testing_support::TestWorld next;
  EXPECT_EQ(engine::physics2d::Stats().colliders, 0u);
  box("Area", {0, 0}, {4, 4});
  box("Walker", {0, 0}, {1, 1}, false);
  // frame() would step the fixture's world, so the log is emptied and this world stepped by hand.
  // An enter on frame 1, not a stay, shows that no pair was carried over.
  log.clear();
  next.frames(1);
  EXPECT_EQ(log, (Lines{"1 Area enter Walker", "1 Walker enter Area"}));
}

}  // namespace
