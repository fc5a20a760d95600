// Sprites by name and components by index, from content and from scripts.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/content/scene_loader.h"
#include "tests/ui/ui_fixture.h"
#include "ui/ui_collections.h"

using engine::GameObject;

namespace {

// Checks two components whose lists are filled from scene JSON: one finds sprites by name, the
// other hands out components by index. The fixture answers sprite names from its own small library
// while a scene loads, and each test then queries the loaded component from C++; the second test
// also does so from script expressions. Sprites are a single pixel, since only their name and
// identity matter here.
std::shared_ptr<engine::Sprite> sprite(const std::string& name) {
  return engine::Sprite::create(name, 1, 1, std::vector<std::uint8_t>(4, 255));
}

struct CollectionsTest : ui_test::UiTest {
  // Two separate sprites share the name "coin", so comparing pointers shows which one a lookup
  // returned.
  std::vector<std::shared_ptr<engine::Sprite>> library = {sprite("coin"), sprite("gem"), sprite("coin")};
  CollectionsTest() {
    engine::DontDestroyOnLoad(host);  // the script host survives the scenes loaded here
    engine::ui::setSpriteSource([this](std::string_view name) -> std::shared_ptr<engine::Sprite> {
      for (const auto& s : library)
        if (s->name() == name) return s;
      return nullptr;
    });
  }
  // The source captures this fixture, so it is cleared here, before the library member is
  // destroyed.
  ~CollectionsTest() override { engine::ui::setSpriteSource(nullptr); }
  void load(const std::string& json) {
    engine::SceneLoader(content.path()).loadSceneFromText("s", json, "s.json");
  }
};

TEST_F(CollectionsTest, SpritesAreFoundByNameFirstOneFirst) {
  load(R"({"objects": [{"name": "Icons", "components": [
      {"type": "SpriteCollection", "fields": {"_list": ["gem", "nowhere", "coin"]}}]}]})");
  auto* icons = GameObject::Find("Icons")->GetComponent<ui::SpriteCollection>();
  ASSERT_NE(icons, nullptr);
  ASSERT_EQ(icons->GetAll().size(), 3u);
  EXPECT_EQ(icons->Get("gem"), library[1].get());
  EXPECT_EQ(icons->Get("coin"), library[0].get());
  EXPECT_EQ(icons->Get("nowhere"), nullptr);  // the missing sprite is an empty slot
  // An empty name finds nothing, even though the list holds an empty slot.
  EXPECT_EQ(icons->Get(""), nullptr);

  // Both coins now stand in the reverse of their library order: the list's order decides, and a
  // changed list counts at once.
  icons->_list = {library[2], library[0]};
  EXPECT_EQ(icons->Get("coin"), library[2].get());
  icons->_list.clear();
  EXPECT_EQ(icons->Get("coin"), nullptr);
}

TEST_F(CollectionsTest, ComponentsAreHandedOutByIndexAndChecked) {
  // The null entry keeps its place, so the RectTransform stays at index 2.
  load(R"({"objects": [
      {"name": "Title", "components": [{"type": "RectTransform"}, {"type": "Text", "fields": {"text": "Shop"}}]},
      {"name": "Panel", "components": [{"type": "UIComponentCollection", "fields": {"components": [
          {"ref": "Title", "component": "Text"}, null, {"ref": "Title", "component": "RectTransform"}]}}]}]})");
  auto* panel = GameObject::Find("Panel")->GetComponent<ui::UIComponentCollection>();
  ASSERT_NE(panel, nullptr);
  auto* title = GameObject::Find("Title")->GetComponent<engine::Text>();
  EXPECT_EQ(panel->Get(0), title);
  EXPECT_EQ(panel->Get(1), nullptr);
  EXPECT_EQ(panel->Get<engine::Text>(0), title);
  // A base class of the stored component is accepted as the requested type; an unrelated one such
  // as Image throws.
  EXPECT_EQ(panel->Get<engine::Graphic>(0), title);
  EXPECT_THROW(panel->Get<engine::Image>(0), std::logic_error);
  // Three entries make 0 to 2 valid. An empty slot reads as null, but an index outside the list
  // throws.
  EXPECT_THROW(panel->Get(3), std::out_of_range);
  EXPECT_THROW(panel->Get(-1), std::out_of_range);

  EXPECT_EQ(eval("GameObject.Find('Panel'):GetComponent('UIComponentCollection'):Get(0).text").asString(), "Shop");
  // Scripts may give the type as a class, as here, or as a string, as in the last check.
  EXPECT_EQ(eval("GameObject.Find('Panel'):GetComponent('UIComponentCollection'):Get(2, RectTransform).sizeDelta.x")
                .asNumber(),
            100);
  EXPECT_NE(errorOf("GameObject.Find('Panel'):GetComponent('UIComponentCollection'):Get(3)").find("outside"),
            std::string::npos);
  EXPECT_NE(errorOf("GameObject.Find('Panel'):GetComponent('UIComponentCollection'):Get(0, 'Image')").find("not a Image"),
            std::string::npos);
}

}  // namespace
