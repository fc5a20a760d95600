// UI widgets: rectangle layout, the hit test, buttons and their listeners, widgets from scene JSON,
// and injected clicks.
#include "engine/ui/ui.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/content/scene_loader.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/input/inject.h"
#include "tests/support/test_world.h"

using namespace engine;
using testing_support::TempDir;
using testing_support::TestWorld;

namespace {

// A script function stand-in: counts its calls; two with the same id are the same function.
class CountingCallable : public Callable {
 public:
  // The counter is shared, so several callables can add to one total and the test can read it
  // after handing them over.
  CountingCallable(int id, std::shared_ptr<int> calls) : id_(id), calls_(std::move(calls)) {}
  // The total sits behind a pointer, which lets this const call raise it. The arguments are
  // ignored and no values come back.
  std::vector<Value> call(std::span<const Value>) const override {
    ++*calls_;
    return {};
  }
  // Compares ids and not addresses, so two separate wrappers can stand for one function. The cast
  // gives null for another kind of callable, which then counts as different.
  bool equals(const Callable& other) const override {
    auto* o = dynamic_cast<const CountingCallable*>(&other);
    return o && o->id_ == id_;
  }
  bool alive() const override { return alive_; }
  // Public so that a test can set it to false and act out a function whose script environment has
  // gone.
  bool alive_ = true;

 private:
  int id_;
  std::shared_ptr<int> calls_;
};

// Builds widgets on a 1000 x 2000 screen, so an object anchored to the centre of a canvas with
// offset (x, y) has its middle at (500 + x, 1000 + y). The screen size and the sprite source live
// outside the test world; the destructor resets both, even when an assertion ends a test early.
struct UiTest : ::testing::Test {
  TestWorld tw;
  UiTest() { ui::setScreenSize({1000.0f, 2000.0f}); }
  ~UiTest() override {
    ui::setScreenSize({1080.0f, 1920.0f});
    ui::setSpriteSource(nullptr);
  }

  // Leaves the anchors and the pivot at their defaults, which put the rectangle's middle at `pos`
  // from the parent's middle.
  static RectTransform* rectOn(GameObject* go, glm::vec2 pos, glm::vec2 size) {
    auto* rt = go->AddComponent<RectTransform>();
    rt->anchoredPosition = pos;
    rt->sizeDelta = size;
    return rt;
  }
  // A canvas root with a full-screen rectangle.
  static GameObject* canvas(const std::string& name, int order = 0) {
    auto* go = GameObject::create(name);
    go->AddComponent<Canvas>()->sortingOrder = order;
    // No size is set, because a canvas root takes the whole screen whatever its fields say.
    go->AddComponent<RectTransform>();
    return go;
  }
  // An image of `size` centred at `pos` from the parent's centre.
  static GameObject* image(const std::string& name, GameObject* parent, glm::vec2 pos, glm::vec2 size) {
    auto* go = GameObject::create(name, parent);
    rectOn(go, pos, size);
    go->AddComponent<Image>();
    return go;
  }
  // The listener keeps the raw pointer, so the counter must stay alive for as long as the button
  // can be pressed.
  static GameObject* button(const std::string& name, GameObject* parent, glm::vec2 pos, glm::vec2 size, int* clicks) {
    auto* go = image(name, parent, pos, size);
    go->AddComponent<Button>()->onClick().AddListener([clicks] { ++*clicks; });
    return go;
  }
};

// Allows 0.001 pixels for float rounding and repeats `what` for each field, so a failure names its
// case.
void expectRect(const Rect& got, const Rect& want, const std::string& what) {
  EXPECT_NEAR(got.x, want.x, 1e-3) << what;
  EXPECT_NEAR(got.y, want.y, 1e-3) << what;
  EXPECT_NEAR(got.width, want.width, 1e-3) << what;
  EXPECT_NEAR(got.height, want.height, 1e-3) << what;
}

}  // namespace

TEST_F(UiTest, RectanglesAreLaidOutInTheirParentsRectangle) {
  struct Case {
    const char* what;
    glm::vec2 anchorMin, anchorMax, pivot, position, size;
    Rect want;  // inside a 400 x 200 parent whose lower-left corner is at (100, 300)
  };
  // The size is added to the span of the anchors, and the position moves the pivot from the anchor
  // point. In the top-right case the anchor is the parent's corner (500, 500), the pivot lands on
  // (496, 496), and 40 x 20 to its lower left starts at (456, 476). Stretched with -20, the width
  // is 400 - 20 = 380.
  const Case cases[] = {
      {"centred", {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {40, 20}, {280, 390, 40, 20}},
      {"moved from the centre", {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {10, -5}, {40, 20}, {290, 385, 40, 20}},
      {"pinned to the left, pivot left", {0, 0.5f}, {0, 0.5f}, {0, 0.5f}, {0, 0}, {85, 20}, {100, 390, 85, 20}},
      {"top-right corner, pivot top-right", {1, 1}, {1, 1}, {1, 1}, {-4, -4}, {40, 20}, {456, 476, 40, 20}},
      {"stretched, 10 px margins", {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {-20, -20}, {110, 310, 380, 180}},
      {"stretched across, fixed height at the bottom", {0, 0}, {1, 0}, {0.5f, 0}, {0, 8}, {0, 30}, {100, 308, 400, 30}},
  };
  auto* root = canvas("Canvas");
  auto* parent = GameObject::create("Panel", root);
  auto* prt = parent->AddComponent<RectTransform>();
  // With anchors and pivot all at the lower left, and the canvas starting at (0, 0), position and
  // size read directly as screen coordinates.
  prt->anchorMin = prt->anchorMax = {0, 0};
  prt->pivot = {0, 0};
  prt->anchoredPosition = {100, 300};
  prt->sizeDelta = {400, 200};
  expectRect(prt->screenRect(), {100, 300, 400, 200}, "parent");
  for (const Case& c : cases) {
    auto* go = GameObject::create(c.what, parent);
    auto* rt = go->AddComponent<RectTransform>();
    rt->anchorMin = c.anchorMin;
    rt->anchorMax = c.anchorMax;
    rt->pivot = c.pivot;
    rt->anchoredPosition = c.position;
    rt->sizeDelta = c.size;
    expectRect(rt->screenRect(), c.want, c.what);
    const Rect local = rt->rect();
    // The local rectangle has its origin at the pivot, so a centred 40 x 20 one starts at (-20,
    // -10) wherever it lies on the screen.
    expectRect(local, {-c.pivot.x * c.want.width, -c.pivot.y * c.want.height, c.want.width, c.want.height}, c.what);
  }
  // The canvas fills the screen whatever its own fields say.
  root->GetComponent<RectTransform>()->sizeDelta = {5, 5};
  expectRect(root->GetComponent<RectTransform>()->screenRect(), {0, 0, 1000, 2000}, "canvas");
}

TEST_F(UiTest, SizeWithCurrentAnchorsAccountsForTheAnchorSpan) {
  auto* root = canvas("Canvas");
  auto* go = GameObject::create("Bar", root);
  auto* rt = go->AddComponent<RectTransform>();
  rt->anchorMin = {0.25f, 0.5f};
  rt->anchorMax = {0.75f, 0.5f};  // spans 500 of the 1000 px screen width
  // Axis 0 is the width. The anchors already give 500, so the stored size becomes 300 - 500 =
  // -200. Vertically the anchors coincide, so on axis 1 the 40 is stored as it is.
  rt->SetSizeWithCurrentAnchors(0, 300);
  rt->SetSizeWithCurrentAnchors(1, 40);
  EXPECT_FLOAT_EQ(rt->sizeDelta.x, -200);
  EXPECT_FLOAT_EQ(rt->sizeDelta.y, 40);
  EXPECT_FLOAT_EQ(rt->rect().width, 300);
  rt->SetSizeWithCurrentAnchors(2, 999);  // no such axis: nothing changes
  EXPECT_FLOAT_EQ(rt->rect().width, 300);
}

TEST_F(UiTest, TheHitTestFindsTheTopmostTargetUnderThePoint) {
  auto* low = canvas("Low", 0);
  auto* back = image("Back", low, {0, 0}, {600, 600});       // (200..800, 700..1300)
  auto* front = image("Front", low, {100, 0}, {200, 200});   // (500..700, 900..1100)
  auto* high = canvas("High", 5);
  auto* popup = image("Popup", high, {-300, 0}, {200, 200});  // (100..300, 900..1100)
  // Scene order puts High after Low here; an earlier canvas with a higher order must still win.
  auto* early = canvas("Early", 9);
  early->transform()->SetAsFirstSibling();
  auto* corner = image("Corner", early, {-450, -950}, {100, 100});  // (0..100, 0..100)

  struct Case {
    glm::vec2 point;
    GameObject* want;
  };
  // (900, 1000) lies beyond the back image's right edge at 800 and hits nothing, although each
  // canvas fills the screen: a rectangle without a graphic is no target.
  const Case cases[] = {
      {{600, 1000}, front},   // later sibling over the earlier one
      {{250, 750}, back},
      {{150, 1000}, popup},   // only the high canvas there
      {{50, 50}, corner},
      {{900, 1000}, nullptr},
      {{500, 1100}, back},    // the front image's upper edge is outside it
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ui::raycast(tw.world(), c.point), c.want) << c.point.x << "," << c.point.y;
    EXPECT_EQ(ui::isPointerOverUI(tw.world(), c.point), c.want != nullptr);
  }
  // A popup over the back image, on the higher canvas, takes the point from it.
  popup->GetComponent<RectTransform>()->anchoredPosition = {-100, 0};  // (300..500, 900..1100)
  // Both images cover (400, 1000) now, and the canvas order of 5 against 0 decides.
  EXPECT_EQ(ui::raycast(tw.world(), {400, 1000}), popup);

  // What the hit test does not see: no raycast target, a disabled graphic, an inactive object, an
  // object outside every canvas, a disabled canvas.
  front->GetComponent<Image>()->raycastTarget = false;
  // A graphic that is no target lets the point through to the one behind it instead of blocking
  // it.
  EXPECT_EQ(ui::raycast(tw.world(), {600, 1000}), back);
  back->GetComponent<Image>()->setEnabled(false);
  EXPECT_EQ(ui::raycast(tw.world(), {600, 1000}), nullptr);
  popup->SetActive(false);
  EXPECT_EQ(ui::raycast(tw.world(), {400, 1000}), nullptr);
  auto* loose = GameObject::create("Loose");
  // Large enough to cover the point, so what keeps it from being hit is that it has no canvas
  // above it.
  rectOn(loose, {0, 0}, {2000, 4000});
  loose->AddComponent<Image>();
  EXPECT_EQ(ui::raycast(tw.world(), {600, 1000}), nullptr);
  early->GetComponent<Canvas>()->setEnabled(false);
  EXPECT_EQ(ui::raycast(tw.world(), {50, 50}), nullptr);
}

TEST_F(UiTest, ClicksGoToTheNearestButtonAboveTheHitAndOnlyWhenItCanBePressed) {
  auto* root = canvas("Canvas");
  int clicks = 0;
  auto* ok = button("Ok", root, {0, 0}, {300, 100}, &clicks);
  auto* label = GameObject::create("Label", ok);
  rectOn(label, {0, 0}, {200, 50});
  // A text is a hit target unless told otherwise and lies over its parent, so it is the first
  // thing under the point.
  label->AddComponent<Text>()->text = "OK";
  auto* b = ok->GetComponent<Button>();

  EXPECT_EQ(ui::raycast(tw.world(), {500, 1000}), label);
  // The label has no button of its own, so the search climbs from the hit object to its parent.
  EXPECT_EQ(ui::buttonAt(tw.world(), {500, 1000}), b);
  EXPECT_TRUE(ui::click(tw.world(), {500, 1000}));
  EXPECT_TRUE(ui::click(tw.world(), {380, 1040}));  // on the button, beside its label
  EXPECT_EQ(clicks, 2);
  EXPECT_FALSE(ui::click(tw.world(), {100, 100}));

  // A button can be switched off in three ways: not interactable, component disabled, object
  // inactive. Press returns false for each and calls no listener, so the count rises by just one,
  // from 2 to 3, once all three are undone.
  b->interactable = false;
  EXPECT_FALSE(ui::click(tw.world(), {500, 1000}));
  EXPECT_FALSE(b->Press());
  b->interactable = true;
  b->setEnabled(false);
  // A disabled button is not even found, while one that is merely not interactable is tested
  // through the refused click above.
  EXPECT_EQ(ui::buttonAt(tw.world(), {500, 1000}), nullptr);
  EXPECT_FALSE(b->Press());
  b->setEnabled(true);
  ok->SetActive(false);
  EXPECT_FALSE(b->Press());
  ok->SetActive(true);
  EXPECT_TRUE(b->Press());
  EXPECT_EQ(clicks, 3);
}

TEST_F(UiTest, ClickListenersRunInOrderAndSurviveChangesAndFailures) {
  auto* go = GameObject::create("Button");
  // Held by reference, since the listeners below change the button's own event while it is being
  // invoked.
  ClickEvent& click = go->AddComponent<Button>()->onClick();
  std::vector<std::string> seen;
  // Captured by reference in the first listener, because the id it removes is not known until the
  // second listener has been added.
  std::uint64_t second = 0;
  click.AddListener([&] {
    seen.push_back("first");
    click.RemoveListener(second);  // removed before its turn: not called
    click.AddListener([&] { seen.push_back("added"); });  // waits for the next click
  });
  second = click.AddListener([&] { seen.push_back("second"); });
  // An exception must stay within its listener: it is logged, and the listener after it still
  // runs.
  click.AddListener([&]() { throw std::runtime_error("listener broke"); });
  click.AddListener([&] { seen.push_back("last"); });
  // An empty function is refused and yields id 0, so 0 can stand for no listener.
  EXPECT_EQ(click.AddListener(ClickEvent::Action{}), 0u);
  EXPECT_EQ(click.AddListener(CallablePtr{}), 0u);
  // Has to exist before the invocation to catch the message.
  log::Capture log;
  click.Invoke();
  EXPECT_TRUE(log.contains("listener broke"));
  EXPECT_EQ(seen, (std::vector<std::string>{"first", "last"}));
  seen.clear();
  // The listener added by the first click runs now; the one added by this click waits.
  click.Invoke();
  // The second listener stays away, and asking again to remove its id does no harm.
  EXPECT_EQ(seen, (std::vector<std::string>{"first", "last", "added"}));
  click.RemoveAllListeners();
  EXPECT_EQ(click.listenerCount(), 0u);

  // A listener that destroys its button ends the click there.
  auto* doomed = GameObject::create("Doomed")->AddComponent<Button>();
  bool after = false;
  // Destroys the object at once, in the middle of its own event, so the invocation has to notice
  // this and stop instead of going on through a list that has gone.
  doomed->onClick().AddListener([doomed] { DestroyImmediate(doomed->gameObject()); });
  doomed->onClick().AddListener([&after] { after = true; });
  doomed->Press();
  EXPECT_FALSE(after);
  EXPECT_EQ(GameObject::Find("Doomed"), nullptr);
}

TEST_F(UiTest, ScriptListenersAreCalledAndRemovedByTheirFunction) {
  auto* go = GameObject::create("Button");
  auto* b = go->AddComponent<Button>();
  auto calls = std::make_shared<int>(0);
  // f and g differ in their id but add to the same counter.
  auto f = std::make_shared<CountingCallable>(1, calls);
  auto g = std::make_shared<CountingCallable>(2, calls);
  b->onClick().AddListener(CallablePtr(f));
  // Adding a function twice makes two entries, so one press calls f twice and g once.
  b->onClick().AddListener(CallablePtr(f));
  b->onClick().AddListener(CallablePtr(g));
  EXPECT_TRUE(b->Press());
  EXPECT_EQ(*calls, 3);
  // Another wrapper of the same function removes both of its listeners.
  b->onClick().RemoveListener(CallablePtr(std::make_shared<CountingCallable>(1, calls)));
  EXPECT_EQ(b->onClick().listenerCount(), 1u);
  b->Press();
  EXPECT_EQ(*calls, 4);
  // A function whose VM is gone is skipped.
  g->alive_ = false;
  b->Press();
  EXPECT_EQ(*calls, 4);

  // Scripts reach the listeners through the registered members.
  const TypeInfo* buttonType = registry().find("Button");
  ASSERT_NE(buttonType, nullptr);
  // The field yields an object handle, and the object table must lead it back to the button's own
  // event: listeners added to a copy would not be called by a press.
  const Value onClick = buttonType->findField("onClick")->get(b);
  Object* event = ObjectTable::find(onClick.asObject());
  ASSERT_EQ(event, &b->onClick());
  const Value fn[] = {Value(CallablePtr(f))};
  // front() takes the first overload registered under the name, which has to accept a callable for
  // this call to work.
  event->type()->findMethods("AddListener").front()->call(event, fn);
  // Only f runs and takes the count from 4 to 5; g is still registered but no longer alive.
  event->type()->findMethods("Invoke").front()->call(event, {});
  EXPECT_EQ(*calls, 5);
}

TEST_F(UiTest, ImagesKeepTheirSpriteFillAndNamesFromTheSpriteSource) {
  // Pixels take four bytes each, so 2 x 2 needs 16 and 15 are refused. A negative side is refused
  // as well; both give a null sprite and no exception.
  EXPECT_EQ(Sprite::create("bad", 2, 2, std::vector<std::uint8_t>(15)), nullptr);
  EXPECT_EQ(Sprite::create("neg", -1, 0, {}), nullptr);
  auto dot = Sprite::create("dot", 1, 1, {255, 0, 0, 255});
  ASSERT_NE(dot, nullptr);
  ui::setSpriteSource([dot](std::string_view name) { return name == "dot" ? dot : nullptr; });

  auto* go = GameObject::create("Icon");
  auto* img = go->AddComponent<Image>();
  img->setSpriteName("dot");
  EXPECT_EQ(img->sprite(), dot);
  img->setSpriteName("missing");
  EXPECT_EQ(img->sprite(), nullptr);
  // A name that finds no sprite is kept all the same, so it can still be read back.
  EXPECT_EQ(img->spriteName(), "missing");
  // A sprite set directly brings its own name along and replaces the missing one.
  img->setSprite(dot);
  EXPECT_EQ(img->spriteName(), "dot");

  struct Fill {
    float in, want;
  };
  // The fill is held within 0..1. NaN is listed separately because its comparisons are all false,
  // so a plain clamp could let it through; it has to end as 0.
  for (const Fill f : {Fill{0.5f, 0.5f}, Fill{-1.0f, 0.0f}, Fill{3.0f, 1.0f}, Fill{std::nanf(""), 0.0f}}) {
    img->setFillAmount(f.in);
    EXPECT_EQ(img->fillAmount(), f.want) << f.in;
  }
}

TEST_F(UiTest, WidgetsLoadFromSceneJsonAndCopyWithTheirSprite) {
  auto dot = Sprite::create("dot", 1, 1, {255, 255, 255, 255});
  ui::setSpriteSource([dot](std::string_view name) { return name == "dot" ? dot : nullptr; });
  TempDir dir;
  dir.write("scenes/menu.json", R"({"name": "menu", "objects": [
    {"name": "Canvas", "components": [{"type": "Canvas", "fields": {"sortingOrder": 3}}, {"type": "RectTransform"}],
     "children": [
       {"name": "Play", "components": [
          {"type": "RectTransform", "fields": {"anchoredPosition": [0, -100], "sizeDelta": [300, 80],
                                              "anchorMin": [0.5, 0.5], "anchorMax": [0.5, 0.5], "pivot": [0.5, 0.5]}},
          {"type": "Image", "fields": {"spriteName": "dot", "color": [0.2, 0.4, 0.6, 1], "fillAmount": 0.5,
                                      "raycastTarget": true}},
          {"type": "Button", "fields": {"interactable": true}}],
        "children": [
          {"name": "Label", "components": [
             {"type": "RectTransform", "fields": {"sizeDelta": [200, 40]}},
             {"type": "Text", "fields": {"text": "Play", "fontSize": 32, "raycastTarget": false}}]}]}]}]})");
  SceneLoader loader(dir.path());
  loader.loadScene("menu");
  GameObject* play = GameObject::Find("Canvas/Play");
  ASSERT_NE(play, nullptr);
  EXPECT_EQ(GameObject::Find("Canvas")->GetComponent<Canvas>()->sortingOrder, 3);
  auto* img = play->GetComponent<Image>();
  EXPECT_EQ(img->sprite(), dot);
  EXPECT_EQ(img->color, (Color{0.2f, 0.4f, 0.6f, 1.0f}));
  EXPECT_FLOAT_EQ(img->fillAmount(), 0.5f);
  // The centre (500, 1000 - 100) less half of 300 x 80 gives (350, 860).
  expectRect(play->GetComponent<RectTransform>()->screenRect(), {350, 860, 300, 80}, "Play");
  auto* label = GameObject::Find("Canvas/Play/Label")->GetComponent<Text>();
  EXPECT_EQ(label->text, "Play");
  EXPECT_EQ(label->fontSize, 32);
  EXPECT_FALSE(label->raycastTarget);
  // The label covers this point too, but its raycastTarget is false in the scene, so the hit is
  // the button's own image.
  EXPECT_EQ(ui::raycast(tw.world(), {500, 900}), play);

  // A copy keeps a sprite that was set at run time and not by name.
  auto made = Sprite::create("made", 1, 1, {0, 0, 0, 255});
  // The sprite source does not know "made", so a copy that looked its sprite up by name would end
  // up without one.
  img->setSprite(made);
  GameObject* copy = Instantiate(play, GameObject::Find("Canvas"));
  EXPECT_EQ(copy->GetComponent<Image>()->sprite(), made);
  EXPECT_EQ(copy->GetComponent<RectTransform>()->sizeDelta, glm::vec2(300, 80));
  EXPECT_EQ(copy->GetComponent<Button>()->onClick().listenerCount(), 0u);

  // A field of the wrong kind is refused with the place named.
  dir.write("scenes/bad.json", R"({"name": "bad", "objects": [{"name": "T", "components": [
    {"type": "Text", "fields": {"fontSize": "big"}}]}]})");
  try {
    loader.loadScene("bad");
    // Reached when the load does not throw, which would otherwise let the test pass unnoticed.
    ADD_FAILURE() << "loaded";
  } catch (const ContentError& e) {
    EXPECT_NE(std::string(e.what()).find("fontSize"), std::string::npos) << e.what();
  }
}

TEST_F(UiTest, InjectedClicksPressButtonsByPathOrPoint) {
  auto* root = canvas("Canvas");
  auto* panel = GameObject::create("Panel", root);
  // Covers the whole canvas but has no graphic, so it cannot be hit itself.
  panel->AddComponent<RectTransform>()->sizeDelta = {1000, 2000};
  int yes = 0, no = 0;
  auto* yesGo = button("Yes", panel, {-200, 0}, {200, 100}, &yes);  // (200..400, 950..1050)
  button("No", panel, {200, 0}, {200, 100}, &no);                     // (600..800, 950..1050)
  auto* label = GameObject::create("Label", yesGo);
  // Has no graphic either, so the label is reached by its path; the click then climbs to the
  // button above it.
  label->AddComponent<RectTransform>();
  EventInjector injector;
  // One event per line. Two may share a frame, and both of frame 3 are carried out: one presses
  // Yes, the other finds nothing at (10, 10).
  injector.loadText(R"({"frame": 1, "click": {"object": "Canvas/Panel/Yes"}}
{"frame": 2, "click": {"x": 700, "y": 1000}}
{"frame": 3, "click": {"object": "Canvas/Panel/Yes/Label"}}
{"frame": 3, "click": {"x": 10, "y": 10}}
{"frame": 4, "click": {"object": "Canvas/Panel/Gone"}}
)",
                    "clicks.jsonl");
  injector.attach(tw.world());
  tw.frames(2);
  EXPECT_EQ(yes, 1);
  EXPECT_EQ(no, 1);
  // Started before frames 3 and 4, whose failed clicks are reported in the log and do not stop the
  // run.
  log::Capture log;
  tw.frames(2);
  EXPECT_EQ(yes, 2);  // a click on the label reaches its button
  EXPECT_EQ(no, 1);
  EXPECT_TRUE(log.contains("no button to press there"));
  EXPECT_TRUE(log.contains("no active object \"Canvas/Panel/Gone\""));

  struct Bad {
    const char* line;
    const char* problem;
  };
  // The click is not an object, the path is empty or not a string, a coordinate is absent, or a
  // coordinate is text instead of a number.
  const Bad bad[] = {
      {R"({"frame": 1, "click": "Canvas/Yes"})", "must be an object"},
      {R"({"frame": 1, "click": {"object": ""}})", "non-empty scene path"},
      {R"({"frame": 1, "click": {"object": 5}})", "non-empty scene path"},
      {R"({"frame": 1, "click": {"x": 5}})", "needs \"object\""},
      {R"({"frame": 1, "click": {"x": "5", "y": 6}})", "needs \"object\""},
  };
  for (const Bad& b : bad) {
    EventInjector other;
    try {
      other.loadText(b.line, "bad.jsonl");
      ADD_FAILURE() << b.line;
    } catch (const InjectError& e) {
      EXPECT_NE(std::string(e.what()).find(b.problem), std::string::npos) << e.what();
      // The message must give the source name and the line, so that an entry can be found in a
      // longer text.
      EXPECT_NE(std::string(e.what()).find("bad.jsonl:1:"), std::string::npos) << e.what();
    }
    // A rejected text leaves nothing queued.
    EXPECT_EQ(other.pending(), 0u);
  }
}

TEST_F(UiTest, MasksClipWhatTheyHoldForTheHitTestAndTheDrawer) {
  auto* root = canvas("Canvas");
  auto* back = image("Back", root, {0, 0}, {1000, 2000});
  auto* view = image("View", root, {0, 0}, {400, 300});  // (300..700, 850..1150)
  // The mask clips to the view's rectangle. The content inside is 1000 high and reaches from y 500
  // to 1500, well past the view on both sides.
  view->AddComponent<RectMask2D>();
  auto* content = GameObject::create("Content", view);
  rectOn(content, {0, 0}, {400, 1000});
  int inside = 0, half = 0, outside = 0;
  button("Inside", content, {0, 0}, {200, 100}, &inside);     // (400..600, 950..1050)
  button("Half", content, {0, 150}, {200, 100}, &half);       // (400..600, 1100..1200): half shown
  auto* out = button("Outside", content, {0, 300}, {200, 100}, &outside);  // (400..600, 1250..1350)

  struct Case {
    glm::vec2 point;
    const GameObject* hit;
    int inside, half, outside;
  };
  // The counters add up over the cases, so a case that should press nothing repeats the numbers of
  // the one before. Half is cut at y 1150: (500, 1120) still presses it, while (500, 1180) falls
  // through to the image behind the view.
  const Case cases[] = {
      {{500, 1000}, GameObject::Find("Canvas/View/Content/Inside"), 1, 0, 0},
      {{500, 1120}, GameObject::Find("Canvas/View/Content/Half"), 1, 1, 0},
      {{500, 1180}, back, 1, 1, 0},   // the part of Half above the view
      {{500, 1300}, back, 1, 1, 0},   // Outside: clipped away whole
      {{650, 1000}, GameObject::Find("Canvas/View/Content"), 1, 1, 0},
  };
  // Gives the content a graphic, so that it and not the view behind it is hit at (650, 1000),
  // beside the buttons. The buttons are its children and still come first.
  content->AddComponent<Image>();
  for (const Case& c : cases) {
    EXPECT_EQ(ui::raycast(tw.world(), c.point), c.hit) << c.point.y;
    ui::click(tw.world(), c.point);
    EXPECT_EQ(inside, c.inside) << c.point.y;
    EXPECT_EQ(half, c.half) << c.point.y;
    EXPECT_EQ(outside, c.outside) << c.point.y;
  }

  // What a drawer reads: the clip rectangle of each element, in screen pixels.
  EXPECT_EQ(ui::clipRect(back), std::nullopt);
  // The clip is the mask's rectangle and does not depend on where the element lies: Outside is
  // wholly beyond it and gets the same one. Without an enabled mask there is no value, so check
  // for one before dereferencing.
  expectRect(*ui::clipRect(out), {300, 850, 400, 300}, "clip of a child");
  expectRect(*ui::clipRect(view), {300, 850, 400, 300}, "the mask's own graphic");
  auto* inner = image("Inner", content, {200, 0}, {400, 200});  // (500..900, 900..1100), sticks out right
  inner->AddComponent<RectMask2D>();
  auto* deep = image("Deep", inner, {0, 0}, {10, 10});
  // x 500..900 cut by 300..700 leaves 500..700, and y 900..1100 lies within the view, so 200 x 200
  // remains.
  expectRect(*ui::clipRect(deep), {500, 900, 200, 200}, "masks in masks clip to the overlap");
  inner->GetComponent<RectTransform>()->anchoredPosition = {0, -400};  // (300..700, 500..700), below the view
  // Masks that do not meet give a height of 0, not a negative one and not an absent clip: no value
  // would mean unclipped, the very opposite.
  EXPECT_EQ(ui::clipRect(deep)->height, 0);
  EXPECT_EQ(ui::raycast(tw.world(), {500, 600}), back) << "nothing of the inner mask is left";

  // A disabled mask clips nothing.
  view->GetComponent<RectMask2D>()->setEnabled(false);
  // The content no longer cuts anything off, so Outside can be hit and pressed for the first time
  // and its counter goes to 1. The inner mask does not matter here, as Outside is not among its
  // children.
  EXPECT_EQ(ui::raycast(tw.world(), {500, 1300}), out);
  EXPECT_TRUE(ui::click(tw.world(), {500, 1300}));
  EXPECT_EQ(outside, 1);
  EXPECT_FALSE(ui::clipRect(out).has_value());
}

TEST_F(UiTest, MasksAndOutlinesLoadFromSceneJson) {
  TempDir dir;
  // The outline on Plain has no fields, which lets the checks at the end read the component's
  // defaults.
  dir.write("scenes/level.json", R"({"name": "level", "objects": [
    {"name": "Canvas", "components": [{"type": "Canvas"}, {"type": "RectTransform"}],
     "children": [
       {"name": "Scroll", "components": [{"type": "RectTransform", "fields": {"sizeDelta": [200, 200]}},
                                         {"type": "RectMask2D"}]},
       {"name": "Level3", "components": [{"type": "RectTransform"}, {"type": "Image"},
          {"type": "Outline", "fields": {"effectColor": [1, 0.8, 0, 1], "effectDistance": [3, -3],
                                         "useGraphicAlpha": false, "enabled": false}}]},
       {"name": "Plain", "components": [{"type": "RectTransform"}, {"type": "Text"}, {"type": "Outline"}]}]}]})");
  SceneLoader loader(dir.path());
  loader.loadScene("level");
  EXPECT_TRUE(GameObject::Find("Canvas/Scroll")->GetComponent<RectMask2D>()->enabled());
  const auto* lit = GameObject::Find("Canvas/Level3")->GetComponent<Outline>();
  EXPECT_EQ(lit->effectColor, (Color{1, 0.8f, 0, 1}));
  EXPECT_EQ(lit->effectDistance, glm::vec2(3, -3));
  EXPECT_FALSE(lit->useGraphicAlpha);
  // "enabled" loads like any other field, so a scene can hold a component that starts switched
  // off.
  EXPECT_FALSE(lit->enabled());
  const auto* plain = GameObject::Find("Canvas/Plain")->GetComponent<Outline>();
  EXPECT_EQ(plain->effectColor, (Color{0, 0, 0, 0.5f}));
  EXPECT_EQ(plain->effectDistance, glm::vec2(1, -1));
  EXPECT_TRUE(plain->useGraphicAlpha);
}
