/*
 * Checks the idle-clip player by building views from small JSON prefabs and stepping frames, then
 * watching which clip plays and how many routines run. The fixture writes the clips and prefabs
 * and fixes the random seed before a test loads a view. A view has to be loaded under a key before
 * it is created, and its player shows its effect after a further frame. The last test is separate
 * and covers index lookup in a sprite list, from the host and from script.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/animation/animation.h"
#include "engine/core/game_object.h"
#include "puzzle/rrandom_play.h"
#include "puzzle/sprite_goto_alpha.h"
#include "puzzle/view_factory.h"
#include "tests/puzzle/puzzle_fixture.h"

using engine::GameObject;
using engine::Value;
using namespace puzzle_test;

namespace {

struct IdleTest : PuzzleTest {
  IdleTest() {
    // Clips last 0.1 s and play once, so Body falls silent well before the shortest wait of 1 s
    // ends. The frame loop needs that silence to tell one start from the next.
    for (const char* n : {"idle_a", "idle_b", "idle_c"})
      content.write(std::string("Resources/Pebble/Anim/") + n + ".anim",
                    std::string(R"({"name": ")") + n + R"(", "length": 0.1, "wrapMode": "once"})");
    content.write("Resources/Pebble/Anim/Idler.json", R"({"name": "Idler",
      "components": [{"type": "RrandomPlay", "fields": {"_min": 1, "_max": 3,
        "_clips": ["Pebble/Anim/idle_a", "Pebble/Anim/idle_b", "Pebble/Anim/idle_c"]}}],
      "children": [{"name": "Body", "components": [{"type": "Animation"}]}]})");
    content.write("Resources/Pebble/Anim/Still.json", R"({"name": "Still",
      "components": [{"type": "RrandomPlay", "fields": {"_clips": ["Pebble/Anim/idle_a"]}}]})");
    // A fixed seed repeats the same draws on each run, so the check that all three clips turn up
    // does not depend on luck.
    puzzle::RrandomPlay::seed(7);
    tw.frames(1);
  }
  // The clip playing now, or "".
  static std::string playing(const engine::Animation* anim) {
    for (const auto& s : anim->states())
      if (anim->IsPlaying(s->name())) return s->name();
    return {};
  }
};

TEST_F(IdleTest, PlaysTheFirstClipThenARandomOneAfterWholeSeconds) {
  puzzle::ViewFactory::loadView("idler", "Pebble/Anim/Idler");
  GameObject* view = puzzle::ViewFactory::Create("idler", Value());
  ASSERT_NE(view, nullptr);
  // Taken after Create but before the first frame, because the routine is started during that
  // frame.
  const std::size_t routinesBefore = tw->routines().count();
  tw.frames(1);
  auto* anim = view->transform()->Find("Body")->gameObject()->GetComponent<engine::Animation>();
  ASSERT_NE(anim, nullptr);
  // The prefab gives Body an Animation without clips; the three counted here come from the _clips
  // list on the parent.
  EXPECT_EQ(anim->GetClipCount(), 3);
  EXPECT_EQ(playing(anim), "idle_a");
  EXPECT_EQ(tw->routines().count(), routinesBefore + 1);
  // 40 seconds at 60 frames a second: every start comes a whole 1 or 2 seconds after the one before.
  std::vector<double> starts;
  std::set<std::string> played;
  std::string last = playing(anim);
  for (int f = 0; f < 2400; ++f) {
    tw.frames(1);
    const std::string now = playing(anim);
    // A start is a change from silence to a playing clip. The opening idle_a is already in last,
    // so it is not recorded, and idle_a must be drawn again to appear in played.
    if (!now.empty() && last.empty()) {
      starts.push_back(tw->time().time);
      played.insert(now);
    }
    last = now;
  }
  // 2400 frames are 40 s; with gaps of at most 2 s about 19 starts fit, so 14 leaves slack.
  ASSERT_GE(starts.size(), 14u);
  for (std::size_t i = 1; i < starts.size(); ++i) {
    const double gap = starts[i] - starts[i - 1];
    // The tolerance of 0.02 s is just over one frame, 1/60 s or about 0.0167 s.
    EXPECT_TRUE(std::abs(gap - 1.0) < 0.02 || std::abs(gap - 2.0) < 0.02) << gap;
  }
  EXPECT_EQ(played, (std::set<std::string>{"idle_a", "idle_b", "idle_c"}));
  // Destroying the view ends its routine.
  engine::Destroy(view);
  tw.frames(1);
  EXPECT_EQ(tw->routines().count(), routinesBefore);
}

// Still has a clip list but no Animation on itself or a child, so the routine count must stay
// level even after two frames.
TEST_F(IdleTest, WithoutAnAnimationPlayerNothingStarts) {
  puzzle::ViewFactory::loadView("still", "Pebble/Anim/Still");
  const std::size_t routinesBefore = tw->routines().count();
  ASSERT_NE(puzzle::ViewFactory::Create("still", Value()), nullptr);
  tw.frames(2);
  EXPECT_EQ(tw->routines().count(), routinesBefore);
}

TEST_F(IdleTest, SpriteListsAnswerTheirEntriesByIndex) {
  GameObject* go = GameObject::create("Numbers");
  auto* list = go->AddComponent<puzzle::SpriteList>();
  auto* a = GameObject::create("a", go)->AddComponent<engine::SpriteRenderer>();
  auto* b = GameObject::create("b", go)->AddComponent<engine::SpriteRenderer>();
  list->spriteList = {engine::Ref<engine::SpriteRenderer>(a), engine::Ref<engine::SpriteRenderer>(b)};
  struct Case {
    int index;
    // Index 2 is one past the end and -1 lies before the start; both give null instead of reading
    // outside the list.
    engine::SpriteRenderer* expected;
  } cases[] = {{0, a}, {1, b}, {2, nullptr}, {-1, nullptr}};
  for (const Case& c : cases) EXPECT_EQ(list->getSpriteIndex(c.index), c.expected) << c.index;
  // The script's write of 9 does not stick: count still answers 2, the number of entries.
  run("local l = LuaGetComponent.GetComponent(GameObject.Find('Numbers'), 'SpriteList'); l.count = 9; n = l.count");
  EXPECT_EQ(eval("n").asInt(), 2);
}

}  // namespace
