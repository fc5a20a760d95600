// Clip players on roles: AnimEvent's end report, animation lists played once, in a loop and at
// random, and the random idle loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "engine/animation/animation.h"
#include "tests/town/town_fixture.h"
#include "town/play_animation_list.h"
#include "town/random_loop_play.h"
#include "town/role.h"

using namespace town_test;
using engine::GameObject;
using engine::WrapMode;
using town::PlayAnimationListType;

namespace {

// Registers the Recorder component before each test body, since the tests add it to their objects.
struct AnimationListTest : TownTest {
  AnimationListTest() { Recorder::registerOnce(); }
};

// Plays lists of each type and compares the recorded markers, written as clip@frame. With 0.25 s
// frames a 0.5 s clip covers two frames, apart from the first clip: in the first case a starts on
// frame 1, b on 4 and c on 6.
TEST_F(AnimationListTest, ListsChainTheirClipsOnEachEnd) {
  struct Case {
    const char* what;
    PlayAnimationListType type;
    std::vector<std::string> names;
    bool cross;
    float length;
    WrapMode wrap;
    int frames;
    const char* expected;
  };
  // A marker also appears when a looping clip begins another pass: in the cross-faded case a shows
  // on frame 1 and again on frame 5, four frames or 1 s later.
  const Case cases[] = {
      // The first frame lasts no time, so the first clip shows one frame longer.
      {"once: each clip, then the list ends", PlayAnimationListType::Once, {"a", "b", "c"}, false, 0.5f, WrapMode::Once, 15,
       "a@1 b@4 c@6"},
      {"loop", PlayAnimationListType::Loop, {"a", "b"}, false, 0.5f, WrapMode::Once, 12, "a@1 b@4 a@6 b@8 a@10 b@12"},
      {"random of two alternates", PlayAnimationListType::Random, {"a", "b"}, false, 0.5f, WrapMode::Once, 12,
       "a@1 b@4 a@6 b@8 a@10 b@12"},
      {"random of one repeats it", PlayAnimationListType::Random, {"a"}, false, 0.5f, WrapMode::Once, 12, "a@1 a@4 a@6 a@8 a@10 a@12"},
      // Cross-faded looping clips end when they pass 1 - fade of their length, once per start.
      {"loop, cross-faded", PlayAnimationListType::Loop, {"a", "b"}, true, 1.0f, WrapMode::Loop, 10, "a@1 a@5 b@6 b@9 a@10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a world of its own, so that its frame count and clock start from the
    // beginning.
    testing_support::TestWorld w(0.25);
    GameObject* dancer = GameObject::create("dancer");
    auto* rec = dancer->AddComponent<Recorder>();
    auto* list = dancer->AddComponent<town::PlayAnimationList>();
    list->type = c.type;
    list->_iscross = c.cross;
    for (const auto& n : c.names) list->list.push_back(marked(n, c.length, c.wrap));
    w.frames(c.frames);
    EXPECT_EQ(joined(rec->seen), c.expected);
  }
}

TEST_F(AnimationListTest, ARandomListOfThreeNeverRepeatsAClip) {
  GameObject* dancer = GameObject::create("dancer");
  auto* list = dancer->AddComponent<town::PlayAnimationList>();
  list->type = PlayAnimationListType::Random;
  for (const char* n : {"a", "b", "c"}) list->list.push_back(clip(n, 0.5f));
  std::vector<std::string> picks;
  // getNext is called directly, with no frame stepped, so only the choice of clips is tested here
  // and not their playing.
  for (int i = 0; i < 60; ++i) picks.push_back(list->getNext()->name);
  // adjacent_find returns the end when no two neighbours are equal, meaning that no clip was
  // picked twice in a row. The set then shows that all three were used.
  EXPECT_EQ(std::adjacent_find(picks.begin(), picks.end()), picks.end()) << joined(picks);
  EXPECT_EQ(std::set<std::string>(picks.begin(), picks.end()).size(), 3u);
  // The first pick may be any clip, the first one included.
  std::set<std::string> firsts;
  // Each seed gets a fresh list, because the rule against repeats would otherwise shape the pick.
  // Over 40 seeds each of the three clips must come first at least once.
  for (std::uint32_t seed = 0; seed < 40; ++seed) {
    town::seedTownRandom(seed);
    town::PlayAnimationList fresh;
    fresh.type = PlayAnimationListType::Random;
    fresh.list = list->list;
    firsts.insert(fresh.getNext()->name);
  }
  EXPECT_EQ(firsts.size(), 3u);
}

TEST_F(AnimationListTest, StoppingAListEndsItAfterTheClipThatPlays) {
  GameObject* dancer = GameObject::create("dancer");
  auto* rec = dancer->AddComponent<Recorder>();
  auto* list = dancer->AddComponent<town::PlayAnimationList>();
  list->type = PlayAnimationListType::Loop;
  list->list = {marked("a", 0.5f), marked("b", 0.5f)};
  tw.frames(2);
  // Stopped while "a" is 0.25 s into its 0.5 s. Without the stop "b" would start on frame 4; the
  // further ten frames show that it never does, and that the AnimEvent component is gone from the
  // object afterwards.
  list->Stop();
  tw.frames(10);
  EXPECT_EQ(joined(rec->seen), "a@1");
  EXPECT_EQ(dancer->GetComponent<town::AnimEvent>(), nullptr);
}

// Checks the end callback and the relay of a clip's playEnd event to onPlayFrame, then the cutting
// of a new clip from part of an old one.
TEST_F(AnimationListTest, AnimEventReportsEachEndOnceAndRelaysClipEventsToScripts) {
  GameObject* actor = GameObject::create("actor");
  auto* anim = actor->AddComponent<engine::Animation>();
  auto wave = clip("wave", 0.5f);
  wave->AddEvent({0.25f, "playEnd", 5, 0, ""});
  anim->AddClip(wave);
  run(R"(ends, marks = {}, {}
         ev = GameObject.Find("actor"):AddComponent("AnimEvent")
         ev.onPlayFrame = function(n) marks[#marks + 1] = n end
         ev:Play("wave", function(name) ends[#ends + 1] = tostring(name) end)
         ev:Play("nothing", function(name) ends[#ends + 1] = tostring(name) end))");
  // No frame has run yet: the name without a clip is answered at once with nil, while the callback
  // for "wave" stays pending.
  EXPECT_EQ(text("table.concat(ends, ',')"), "nil");
  // Twelve frames run far past the 0.5 s clip, so an end reported more than once would show up.
  tw.frames(12);
  EXPECT_EQ(text("table.concat(ends, ',')"), "nil,wave");
  EXPECT_EQ(text("table.concat(marks, ',')"), "5");

  // Frames count at 30 per second: 6 to 15 is 9 / 30 = 0.3 s. The event at 0.25 s moves back by 6
  // / 30 = 0.2 s and lands at 0.05 s in the copy.
  run(R"(ev:copyToAddClip("wave", "wave_tail", 6, 15))");
  ASSERT_NE(anim->GetClip("wave_tail"), nullptr);
  EXPECT_FLOAT_EQ(anim->GetClip("wave_tail")->length, 0.3f);
  ASSERT_EQ(anim->GetClip("wave_tail")->events().size(), 1u);
  EXPECT_FLOAT_EQ(anim->GetClip("wave_tail")->events()[0].time, 0.05f);
}

TEST_F(AnimationListTest, AnimEventRestartsAClipStoppedFromOutside) {
  GameObject* actor = GameObject::create("actor");
  auto* ev = actor->AddComponent<town::AnimEvent>();
  // The Animation was not added by the test; it has to be there as a result of adding AnimEvent.
  auto* anim = actor->GetComponent<engine::Animation>();
  ASSERT_NE(anim, nullptr);
  int ends = 0;
  ev->Play(clip("idle", 2.0f, WrapMode::Loop), town::hostFunction([&](auto) { ++ends; }));
  tw.frames(2);
  // The clip is stopped behind the back of AnimEvent, well before its 2 s are over. One frame
  // later it must be playing again, and the stop must not count as an end.
  anim->Stop();
  tw.frames(1);
  EXPECT_TRUE(anim->IsPlaying("idle"));
  EXPECT_EQ(ends, 0);
}

// A role whose animation sits on a child object, with three idle clips of different lengths, so
// that a length alone tells which clip was drawn. One frame runs before each test body.
struct IdleTest : AnimationListTest {
  town::Role* role = nullptr;
  town::RandomLoopPlay* idle = nullptr;
  engine::Animation* skin = nullptr;
  IdleTest() {
    GameObject* go = GameObject::create("npc");
    skin = GameObject::create("skin", go)->AddComponent<engine::Animation>();
    for (auto [n, l] : {std::pair{"idleA", 0.5f}, {"idleB", 0.75f}, {"idleC", 1.0f}}) skin->AddClip(clip(n, l));
    role = go->AddComponent<town::Role>();
    role->_skin = skin;
    idle = go->AddComponent<town::RandomLoopPlay>();
    idle->_defaultIdle = {"idleA", "idleB", "idleC"};
    tw.frames(1);
  }
  // The length of each clip drawn over `frames` frames.
  std::vector<float> draws(int frames) {
    std::vector<float> out;
    for (int i = 0; i < frames; ++i) {
      tw.frames(1);
      // ptime equals exactly one 0.25 s step on the first frame of a new draw, so each draw is
      // noted once, even when the same clip comes up twice running. The exact comparison works
      // because 0.25 has no rounding error in binary.
      if (idle->ptime == 0.25f) out.push_back(idle->_Animtime);
    }
    return out;
  }
};

TEST_F(IdleTest, RandomIdlesLoopDeterministicallyFromTheSeed) {
  EXPECT_FALSE(idle->enabled());
  town::seedTownRandom(5);
  idle->play();
  EXPECT_TRUE(idle->enabled());
  const std::vector<float> first = draws(60);
  ASSERT_GE(first.size(), 10u);
  EXPECT_GE(std::set<float>(first.begin(), first.end()).size(), 2u);
  for (float l : first) EXPECT_TRUE(l == 0.5f || l == 0.75f || l == 1.0f) << l;

  idle->pause();
  EXPECT_FALSE(idle->enabled());
  EXPECT_FALSE(skin->isPlaying());
  // The second run must begin from the same clip time as well as the same seed, or its draws would
  // fall on other frames and the two sequences could differ.
  idle->ptime = 0;
  town::seedTownRandom(5);
  idle->play();
  EXPECT_EQ(draws(60), first);
}

TEST_F(IdleTest, OneNameLoopsItAndNoNamesPlayNothing) {
  idle->play({"idleB"});
  const std::vector<float> d = draws(20);
  // With a single name each draw has to be the 0.75 s clip, so the set holds one value.
  EXPECT_EQ(std::set<float>(d.begin(), d.end()), std::set<float>{0.75f});
  EXPECT_EQ(skin->GetState("idleB")->wrapMode, WrapMode::Loop);

  idle->pause();
  // An explicit empty list differs from play() without arguments, which draws from _defaultIdle:
  // the player is enabled, but has no clips to choose from and leaves the skin still.
  idle->play({});
  EXPECT_TRUE(idle->enabled());
  EXPECT_TRUE(idle->_anims.empty());
  tw.frames(4);
  EXPECT_FALSE(skin->isPlaying());
}

}  // namespace
