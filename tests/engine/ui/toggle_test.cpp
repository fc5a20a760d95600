// Toggles and toggle groups: clicks, listeners, the group's one-on rule, content and destruction.
#include "engine/ui/toggle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/content/scene_loader.h"
#include "engine/core/game_object.h"
#include "engine/input/inject.h"
#include "tests/support/test_world.h"

using namespace engine;
using testing_support::TempDir;
using testing_support::TestWorld;

namespace {

// Drives toggles through clicks, direct calls, scene content and injected events, and checks the
// on state, the check mark and the order in which listeners hear of changes. Toggles made by the
// fixture record into one list, so the calls of several toggles can be compared as a single
// sequence. A group turns on its first toggle when a world frame starts it, so tests that build on
// that run a frame first. The screen is 1000 x 2000, which puts a toggle with offset 0 under the
// point (500, 1000).
struct ToggleTest : ::testing::Test {
  TestWorld tw;
  GameObject* canvas = nullptr;
  // What the listeners heard, "name:1" / "name:0", in order.
  std::vector<std::string> heard;

  ToggleTest() {
    ui::setScreenSize({1000.0f, 2000.0f});
    canvas = GameObject::create("Canvas");
    canvas->AddComponent<Canvas>();
    canvas->AddComponent<RectTransform>();
  }
  ~ToggleTest() override { ui::setScreenSize({1080.0f, 1920.0f}); }

  // A toggle with a check mark, `x` pixels right of the screen's centre.
  Toggle* toggle(const std::string& name, ToggleGroup* group = nullptr, float x = 0) {
    auto* go = GameObject::create(name, canvas);
    auto* rt = go->AddComponent<RectTransform>();
    rt->anchoredPosition = {x, 0};
    go->AddComponent<Image>();
    auto* mark = GameObject::create("Check", go);
    mark->AddComponent<RectTransform>();
    auto* t = go->AddComponent<Toggle>();
    t->setGraphic(mark->AddComponent<Image>());
    t->setGroup(group);
    // Added last, so nothing that setting the graphic or the group might cause is recorded. The
    // name is captured by copy because the caller's string may be gone when the toggle changes.
    t->onValueChanged().AddListener([this, name](bool on) { heard.push_back(name + (on ? ":1" : ":0")); });
    return t;
  }
  // The mark is shown by enabling its image, not by activating its object. The toggle must have a
  // graphic.
  static bool checkShown(const Toggle* t) { return t->graphic()->enabled(); }
};

TEST_F(ToggleTest, AClickFlipsItAndTellsTheListenersOnlyWhenItChanges) {
  Toggle* t = toggle("Sound");
  EXPECT_FALSE(t->isOn());
  EXPECT_FALSE(checkShown(t));
  EXPECT_TRUE(ui::click(tw.world(), {500, 1000}));
  EXPECT_TRUE(t->isOn());
  EXPECT_TRUE(checkShown(t));
  // Press acts like the click and flips the toggle off again, which gives the second entry in the
  // list.
  EXPECT_TRUE(t->Press());
  t->setIsOn(false);  // no change: no call
  // Changes the state and the mark but calls no listener, so the list still has two entries.
  t->SetIsOnWithoutNotify(true);
  EXPECT_TRUE(checkShown(t));
  EXPECT_EQ(heard, (std::vector<std::string>{"Sound:1", "Sound:0"}));

  t->interactable = false;
  EXPECT_FALSE(t->Press());
  // A toggle that is not interactable refuses input, and the click reports that nothing took it.
  EXPECT_FALSE(ui::click(tw.world(), {500, 1000}));
  EXPECT_TRUE(t->isOn());
  t->setIsOn(false);  // code may still change it
  EXPECT_EQ(heard.back(), "Sound:0");
}

TEST_F(ToggleTest, AGroupKeepsOneOnUnlessSwitchingOffIsAllowed) {
  auto* tabs = GameObject::create("Tabs", canvas)->AddComponent<ToggleGroup>();
  Toggle* a = toggle("A", tabs, -300);
  Toggle* b = toggle("B", tabs, 0);
  Toggle* c = toggle("C", tabs, 300);
  // Joining alone turns nothing on; the one-on rule is first applied when the group starts.
  EXPECT_FALSE(tabs->AnyTogglesOn());
  tw.frames(1);  // the group starts: its first toggle turns on
  EXPECT_EQ(tabs->GetFirstActiveToggle(), a);
  EXPECT_EQ(heard, std::vector<std::string>{"A:1"});

  heard.clear();
  EXPECT_TRUE(ui::click(tw.world(), {500, 1000}));  // B
  EXPECT_EQ(tabs->ActiveToggles(), std::vector<Toggle*>{b});
  // The group turns the others off before the toggle's own listeners hear it.
  EXPECT_EQ(heard, (std::vector<std::string>{"A:0", "B:1"}));
  heard.clear();
  // The press counts as handled although the group refuses the change. Setting the state from code
  // is refused in the same way, and neither reaches the listeners.
  EXPECT_TRUE(b->Press());  // the last one on stays on
  b->setIsOn(false);
  EXPECT_TRUE(b->isOn());
  EXPECT_TRUE(heard.empty());

  tabs->allowSwitchOff = true;
  b->Press();
  EXPECT_FALSE(tabs->AnyTogglesOn());
  // Taking the permission back turns nothing on by itself: the list below has no entry between B:0
  // and C:1.
  tabs->allowSwitchOff = false;
  c->setIsOn(true);
  a->setIsOn(true);
  tabs->SetAllTogglesOff(false);  // quietly, and even without allowSwitchOff
  EXPECT_FALSE(tabs->AnyTogglesOn());
  // C:0 comes from switching over to A. There is no A:0, because the call that turned all off was
  // told not to notify.
  EXPECT_EQ(heard, (std::vector<std::string>{"B:0", "C:1", "C:0", "A:1"}));

  // A toggle that leaves the group (changed group, disabled, destroyed) no longer switches with it.
  a->setIsOn(true);
  c->setGroup(nullptr);
  c->setIsOn(true);
  EXPECT_TRUE(a->isOn());
  b->setEnabled(false);
  EXPECT_EQ(tabs->toggles(), std::vector<Toggle*>{a});
  // Disabling took B out of the group's list; enabling it puts it back at the end without
  // disturbing the toggle that is on.
  b->setEnabled(true);
  EXPECT_TRUE(a->isOn()) << "b comes back off";
  // Joining while on turns the group's others off.
  c->setGroup(tabs);
  EXPECT_FALSE(a->isOn());
  // Destroy is deferred, so a frame has to run before the list is read. Losing the toggle that was
  // on leaves none on until EnsureValidState picks the first in the list.
  Destroy(c->gameObject());
  tw.frames(1);
  EXPECT_EQ(tabs->toggles(), (std::vector<Toggle*>{a, b}));
  EXPECT_FALSE(tabs->AnyTogglesOn());
  tabs->EnsureValidState();
  EXPECT_TRUE(a->isOn());
}

TEST_F(ToggleTest, AListenerThatDestroysItsToggleEndsTheCallsWithoutHarm) {
  auto* tabs = GameObject::create("Tabs", canvas)->AddComponent<ToggleGroup>();
  Toggle* a = toggle("A", tabs);
  Toggle* b = toggle("B", tabs);
  // Lets the group turn A on before the destroying listener is added; otherwise that first change
  // would already set it off.
  tw.frames(1);
  int later = 0;
  a->onValueChanged().AddListener([a](bool) { DestroyImmediate(a->gameObject()); });
  a->onValueChanged().AddListener([&later](bool) { ++later; });
  // Turning B on turns A off, and A's listener destroys A in the middle of that. A's later
  // listener must not run, the group must drop A, and B must still finish switching on.
  b->setIsOn(true);
  EXPECT_EQ(later, 0);
  EXPECT_EQ(tabs->toggles(), std::vector<Toggle*>{b});
  EXPECT_TRUE(b->isOn());
}

TEST_F(ToggleTest, ContentGroupsTogglesAndTheFirstOnWins) {
  TempDir dir;
  // Toggles 2 and 3 are both saved as on. A toggle that joins while on turns the others off, so 3,
  // the last to join, is the one left.
  dir.write("scenes/options.json", R"({"name": "options", "objects": [
    {"name": "Canvas", "components": [{"type": "Canvas"}, {"type": "RectTransform"}],
     "children": [
       {"name": "Grade", "components": [{"type": "RectTransform"}, {"type": "ToggleGroup", "fields": {"allowSwitchOff": false}}],
        "children": [
          {"name": "1", "components": [{"type": "RectTransform"}, {"type": "Image"},
             {"type": "Toggle", "fields": {"group": {"ref": "Canvas/Grade", "component": "ToggleGroup"}, "isOn": false}}]},
          {"name": "2", "components": [{"type": "RectTransform"}, {"type": "Image"},
             {"type": "Toggle", "fields": {"group": {"ref": "Canvas/Grade", "component": "ToggleGroup"}, "isOn": true,
                                           "graphic": {"ref": "Canvas/Grade/2/Check", "component": "Image"}}}],
           "children": [{"name": "Check", "components": [{"type": "RectTransform"}, {"type": "Image", "fields": {"enabled": false}}]}]},
          {"name": "3", "components": [{"type": "RectTransform"}, {"type": "Image"},
             {"type": "Toggle", "fields": {"group": {"ref": "Canvas/Grade", "component": "ToggleGroup"}, "isOn": true,
                                           "interactable": false}}]}]},
       {"name": "Side", "components": [{"type": "RectTransform"}, {"type": "Image"}, {"type": "Toggle"}]}]}]})");
  SceneLoader loader(dir.path());
  loader.loadScene("options");
  tw.frames(1);
  auto* grade = GameObject::Find("Canvas/Grade")->GetComponent<ToggleGroup>();
  auto on = grade->ActiveToggles();
  // Ends the test on failure, since the next check indexes the first element.
  ASSERT_EQ(on.size(), 1u);
  EXPECT_EQ(on[0]->gameObject()->name(), "3") << "the last to join while on turned the others off";
  auto* two = GameObject::Find("Canvas/Grade/2")->GetComponent<Toggle>();
  EXPECT_FALSE(two->graphic()->enabled());
  // Turning 2 on shows its mark, although the scene saved the mark's image as disabled.
  two->setIsOn(true);
  EXPECT_TRUE(two->graphic()->enabled());
  EXPECT_EQ(grade->GetFirstActiveToggle(), two);
  EXPECT_FALSE(GameObject::Find("Canvas/Grade/3")->GetComponent<Toggle>()->interactable);
  EXPECT_FALSE(GameObject::Find("Canvas/Side")->GetComponent<Toggle>()->isOn());

  // A copy of a toggle that is on joins the same group and takes over.
  GameObject* copy = Instantiate(two->gameObject(), grade->gameObject());
  // The group lies outside the copied object, so the copy refers to the same one; it joins while
  // on and thereby turns the original off.
  EXPECT_EQ(grade->ActiveToggles(), std::vector<Toggle*>{copy->GetComponent<Toggle>()});

  // An injected click by path reaches a toggle as it does a button.
  EventInjector injector;
  // Frames are counted from the start of the world: one has already run, so the next two reach
  // frame 3.
  injector.loadText(R"({"frame": 3, "click": {"object": "Canvas/Side"}})", "clicks.jsonl");
  injector.attach(tw.world());
  tw.frames(2);
  EXPECT_TRUE(GameObject::Find("Canvas/Side")->GetComponent<Toggle>()->isOn());
}

}  // namespace
