// Roles: named clips on their skins (loaded through the scripts or the built-in resources), and
// equipping onto attachment points and coming back, also through a piece of equipment.
#include <gtest/gtest.h>

#include "engine/animation/animation.h"
#include "engine/animation/timeline.h"
#include "engine/content/scene_loader.h"
#include "tests/town/town_fixture.h"
#include "town/clip_behaviour.h"
#include "town/equipment_time_line.h"
#include "town/role.h"

using namespace town_test;
using engine::GameObject;

namespace {

// The tests give a role clips to load and play, or seat it on an attachment point and bring it
// back. makeRole builds the chain they share, spot above hero above skin, and leaves its objects
// in the fixture's pointers, which the next call overwrites. A plain Role moves its whole object
// to the point, while a PlayerRole moves only its skin, so the checks follow a different object
// for each. Seats are built by hand for direct calls to toEquip, or from JSON when
// EquipmentTimeLine does the equipping.
struct RoleTest : TownTest {
  GameObject* spot = nullptr;    // where the role stands
  GameObject* roleGo = nullptr;  // the role object
  GameObject* skinGo = nullptr;  // its skin
  engine::Animation* skin = nullptr;

  // R is the role component to test. The turn of 30 degrees, the skin's scale of 2 and the offsets
  // at each level are there so that a wrong reparenting shows: the hero's world position is (11,
  // 2, 0), its local one (1, 2, 0).
  template <class R>
  R* makeRole(const std::string& path) {
    spot = GameObject::create("spot");
    spot->transform()->setPosition({10, 0, 0});
    roleGo = GameObject::create("hero", spot);
    roleGo->transform()->setLocalPosition({1, 2, 0});
    roleGo->transform()->setLocalEulerAngles({0, 30, 0});
    skinGo = GameObject::create("skin", roleGo);
    skinGo->transform()->setLocalPosition({0, 5.8f, -10});
    skinGo->transform()->setLocalScale({2, 2, 2});
    skin = skinGo->AddComponent<engine::Animation>();
    auto* r = roleGo->AddComponent<R>();
    r->_path = path;
    r->_skin = skin;
    return r;
  }
  // Makes a seat whose points lie one unit apart, p0 at the seat's own position (-5, 3, 0). A
  // point counts as occupied when it has a child, so the first `occupied` points are given one.
  GameObject* makeSeat(int points, int occupied) {
    GameObject* seat = GameObject::createDetached("seat").release();
    // The detached object is handed over to the scene here, and from then on the returned pointer
    // is the one to use.
    auto* placed = GameObject::place(std::unique_ptr<GameObject>(seat));
    placed->transform()->setPosition({-5, 3, 0});
    for (int i = 0; i < points; ++i) {
      GameObject* p = GameObject::create("p" + std::to_string(i), placed);
      p->transform()->setLocalPosition({static_cast<float>(i), 0, 0});
      if (i < occupied) GameObject::create("taken", p);
    }
    return placed;
  }
};

TEST_F(RoleTest, ClipsLoadThroughTheScriptsOrFromTheRoleFolderOnce) {
  // The built-in route has two steps: a template found under the skin's folder and the clip's
  // name, whose ClipBehaviour in turn names the .anim file.
  content.write("Resources/Anims/hero_skin/wave.json",
                R"({"name": "wave", "components": [{"type": "ClipBehaviour", "fields": {"_clip": "Clips/wave"}}]})");
  content.write("Resources/Clips/wave.anim", R"({"name": "wave_clip", "length": 1.5})");
  auto* r = makeRole<town::Role>("hero");
  GameObject* holder = GameObject::create("bow_holder");
  holder->AddComponent<town::ClipBehaviour>()->setClip(clip("bow_clip", 0.75f));
  // This ViewFactory notes each name asked for and answers with the object called name plus
  // "_holder". No "wave_holder" exists, so for "wave" it returns nil and the role has to use its
  // own resources.
  run(R"(asked = {}
         ViewFactory = {}
         function ViewFactory.load(name)
           asked[#asked + 1] = name
           return GameObject.Find(name .. "_holder")
         end)");

  r->loadAnim("bow");   // the scripts answer
  r->loadAnim("wave");  // the scripts answer nothing: Anims/hero_skin/wave
  r->loadAnim("bow");   // held already: the scripts are not asked
  r->loadAnim("");
  // Four calls, two questions: neither the repeated "bow" nor the empty name reached the scripts.
  EXPECT_EQ(text("table.concat(asked, ',')"), "bow,wave");
  ASSERT_NE(skin->GetClip("bow"), nullptr);
  // The skin keeps the clip under the name asked for, while the clip's own name stays as it was.
  EXPECT_EQ(skin->GetClip("bow")->name, "bow_clip");
  ASSERT_NE(skin->GetClip("wave"), nullptr);
  EXPECT_FLOAT_EQ(skin->GetClip("wave")->length, 1.5f);

  // Visitor animations are named after the role.
  holder->setName("youke_hero_sit_holder");
  // load() turns the short name into "youke_hero_sit" before asking, so the holder is renamed to
  // match. The clip is then held under that full name, not under "sit".
  r->load("sit");
  EXPECT_EQ(text("asked[3]"), "youke_hero_sit");
  EXPECT_NE(skin->GetClip("youke_hero_sit"), nullptr);
}

TEST_F(RoleTest, PlayingAClipLoopsItUnlessItIsAVisitorAnimation) {
  struct Case {
    bool isyk;
    engine::WrapMode wrap;
    float animtime;
    // After one frame of 0.25 s a fade of 0.3 s has reached 0.25 / 0.3, about 0.83; a visitor
    // animation is at full weight at once.
    float weightAfterOneFrame;
  };
  const Case cases[] = {{false, engine::WrapMode::Loop, 2.0f, 0.25f / 0.3f}, {true, engine::WrapMode::Once, 0.0f, 1.0f}};
  // Without this frame the first case would measure its fade over a frame of zero length.
  tw.frames(1);  // the first frame lasts no time
  for (const Case& c : cases) {
    SCOPED_TRACE(c.isyk);
    auto* r = makeRole<town::Role>("hero");
    skin->AddClip(clip("idle", 2.0f));
    // Disabled beforehand to show that playAnim switches the skin back on.
    skin->setEnabled(false);
    r->playAnim("idle", c.isyk);
    // A clip the skin does not have is ignored: the checks below still find "idle" playing with
    // its own AnimTime.
    r->playAnim("none", c.isyk);
    EXPECT_TRUE(skin->enabled());
    EXPECT_EQ(skin->GetState("idle")->wrapMode, c.wrap);
    // An ordinary clip reports its length of 2 s, a visitor animation 0.
    EXPECT_FLOAT_EQ(r->AnimTime(), c.animtime);
    tw.frames(1);
    EXPECT_FLOAT_EQ(skin->GetState("idle")->weight(), c.weightAfterOneFrame);
    r->puase();
    EXPECT_FALSE(skin->isPlaying());
  }
}

TEST_F(RoleTest, EquippedRolesSitOnThePointAndComeBack) {
  struct Case {
    const char* what;
    bool player;
    bool islocal;
  };
  const Case cases[] = {{"role, local", false, true}, {"role, world", false, false},
                        {"walker, local", true, true}, {"walker, world", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    town::Role* r = c.player ? makeRole<town::PlayerRole>("hero") : makeRole<town::Role>("hero");
    GameObject* seat = makeSeat(1, 0);
    engine::Transform* point = seat->transform()->GetChild(0);
    // The object that changes parent: the skin for a walker, the whole role otherwise. Its
    // placement is noted before equipping, as that is what reset() has to restore.
    GameObject* moved = c.player ? skinGo : roleGo;
    const glm::vec3 world = moved->transform()->position();
    const glm::vec3 local = moved->transform()->localPosition();
    const glm::vec3 scale = moved->transform()->localScale();

    r->toEquip(point, c.islocal);
    EXPECT_EQ(moved->transform()->parent(), point);
    // With islocal the moved object lands exactly on the point; without it, it changes parent but
    // keeps its world position. The second case allows for rounding, since the position is worked
    // out anew through the parents' turn and scale.
    if (c.islocal) EXPECT_EQ(moved->transform()->position(), point->position());
    else EXPECT_NEAR(glm::distance(moved->transform()->position(), world), 0, 1e-4);
    // A role hides the place it came from; a walker hides itself and leaves its skin on the point.
    EXPECT_EQ(spot->activeSelf(), c.player);
    EXPECT_EQ(roleGo->activeSelf(), !c.player);

    r->reset();
    EXPECT_TRUE(spot->activeSelf());
    EXPECT_TRUE(roleGo->activeSelf());
    // Each kind goes back to its own former parent, the skin to the role object and the role to
    // its spot, with local position and scale as before.
    EXPECT_EQ(moved->transform()->parent(), c.player ? roleGo->transform() : spot->transform());
    EXPECT_NEAR(glm::distance(moved->transform()->localPosition(), local), 0, 1e-4);
    EXPECT_NEAR(glm::distance(moved->transform()->localScale(), scale), 0, 1e-4);
    // After reset() all the moved objects are under the spot again, so destroying the two roots
    // clears the whole case before the next one builds its own.
    engine::DestroyImmediate(spot);
    engine::DestroyImmediate(seat);
  }
}

TEST_F(RoleTest, AWalkerEquippedWithAPlacementTakesIt) {
  auto* r = makeRole<town::PlayerRole>("hero");
  GameObject* seat = makeSeat(1, 0);
  engine::Transform* point = seat->transform()->GetChild(0);
  // The three vectors are position, Euler angles and scale relative to the point, and they replace
  // the skin's own local values.
  r->toEquip(point, {0, 1, 0}, {0, 90, 0}, {3, 3, 3}, true);
  EXPECT_EQ(skinGo->transform()->localPosition(), glm::vec3(0, 1, 0));
  EXPECT_NEAR(skinGo->transform()->localEulerAngles().y, 90, 1e-3);
  EXPECT_EQ(skinGo->transform()->localScale(), glm::vec3(3));
  EXPECT_EQ(r->GetName(), "hero");
  // A plain role takes no placement.
  auto* plain = GameObject::create("plain")->AddComponent<town::Role>();
  plain->toEquip(point, {0, 1, 0}, {0, 90, 0}, {3, 3, 3}, true);
  // The call leaves the plain role unequipped: it was a root object and still has no parent.
  EXPECT_EQ(plain->transform()->parent(), nullptr);
}

TEST_F(RoleTest, ResetWithoutEquipLeavesTheRoleWhereItIs) {
  auto* walker = makeRole<town::PlayerRole>("hero");
  // Hidden by hand, not by equipping, to show that a walker's reset() shows the role object even
  // when there is nothing to bring back.
  roleGo->SetActive(false);
  walker->reset();
  EXPECT_TRUE(roleGo->activeSelf());
  EXPECT_EQ(skinGo->transform()->parent(), roleGo->transform());
  auto* role = GameObject::create("npc", spot)->AddComponent<town::Role>();
  role->transform()->setLocalPosition({4, 4, 0});
  role->reset();
  EXPECT_EQ(role->transform()->parent(), spot->transform());
  // A role that was never equipped has no earlier place to return to, so its parent and local
  // position must stay untouched.
  EXPECT_EQ(role->transform()->localPosition(), glm::vec3(4, 4, 0));
}

// A seat from content: `points` attachment points, the first `occupied` of them holding something,
// and a timeline player with a one-second ride.
GameObject* seatFromContent(int points, int occupied) {
  std::string children, refs;
  for (int i = 0; i < points; ++i) {
    const std::string name = "p" + std::to_string(i);
    // For two points with one occupied, children becomes p0 holding "taken", then p1 without
    // children, and refs becomes "seat/p0", "seat/p1". Every entry but the first starts with a
    // comma to keep the JSON valid.
    children += std::string(i ? "," : "") + R"({"name": ")" + name + "\"" + (i < occupied ? R"(, "children": [{"name": "taken"}])" : "") + "}";
    refs += std::string(i ? "," : "") + R"({"ref": "seat/)" + name + R"(", "component": "Transform"})";
  }
  const std::string json = R"({"name": "seat", "transform": {"localPosition": [-5, 3, 0]}, "components": [
      {"type": "TimelinePlayer"}, {"type": "EquipmentTimeLine", "fields": {"_points": [)" + refs + R"(]}}],
      "children": [)" + children + "]}";
  GameObject* seat = engine::SceneLoader(".").instantiateFromText(json, "seat.json");
  // The timeline has no tracks and serves only to last one second. It is set here, before the
  // script calls play().
  seat->GetComponent<engine::TimelinePlayer>()->setAsset(
      engine::TimelineAsset::fromJson(R"({"name": "ride", "duration": 1, "tracks": []})", "ride.timeline"));
  return seat;
}

TEST_F(RoleTest, EquipmentSeatsTheRoleOnItsLastFreePointAndPutsItBackWhenItsTimelineStops) {
  struct Case {
    int points, occupied;
    int expectedPoint;  // -1: nothing equipped
  };
  // Three free points give index 2, the last. With the first two taken, 2 is the only one left.
  // With both of two taken there is no seat, yet the timeline still runs.
  const Case cases[] = {{3, 0, 2}, {3, 2, 2}, {2, 2, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.points * 10 + c.occupied);
    makeRole<town::PlayerRole>("hero");
    GameObject* seat = seatFromContent(c.points, c.occupied);
    // The globals are set afresh for each case, and both callbacks are in place before play().
    // use() is given the spot, not the role, so the role is found below it. onEvent(2, false)
    // should reach eventBack with both arguments unchanged.
    run(R"(stops, events = 0, {}
           local e = GameObject.Find("seat"):GetComponent("EquipmentTimeLine")
           e.stopBack = function() stops = stops + 1 end
           e.eventBack = function(i, isEnd) events[#events + 1] = i .. ":" .. tostring(isEnd) end
           e:use(GameObject.Find("spot"), true)
           e:onEvent(2, false)
           e:play())");
    EXPECT_EQ(text("events[1]"), "2:false");
    EXPECT_EQ(eval("#GameObject.Find('seat'):GetComponent('EquipmentTimeLine').points").asInt(), c.points);
    // Three frames are at most 0.75 s, so the one-second ride is still going; three more bring it
    // to at least 1.25 s, past its end.
    tw.frames(3);
    if (c.expectedPoint < 0) {
      EXPECT_EQ(skinGo->transform()->parent(), roleGo->transform());
    } else {
      EXPECT_EQ(skinGo->transform()->parent(), seat->transform()->GetChild(static_cast<std::size_t>(c.expectedPoint)));
      EXPECT_FALSE(roleGo->activeSelf());
    }
    EXPECT_EQ(eval("stops").asInt(), 0);
    tw.frames(3);  // the ride ends
    // stopBack runs once even when nobody was seated, and the role must be back in place in every
    // case.
    EXPECT_EQ(eval("stops").asInt(), 1);
    EXPECT_TRUE(roleGo->activeSelf());
    EXPECT_EQ(skinGo->transform()->parent(), roleGo->transform());
    // The script looks up "spot" and "seat" by name, so the old ones must be gone before the next
    // case makes its own.
    engine::DestroyImmediate(spot);
    engine::DestroyImmediate(seat);
  }
}

}  // namespace
