/*
 * Exercises PanelManager from request to scene: a panel name selects a package, its template is
 * copied under the object tagged "GuiCamera", and the callback receives the copy. The fixture
 * supplies one ready package and one camera, and the tests then vary what is missing, doubled or
 * destroyed. Results are read from the camera's children, the recorded callback arguments and the
 * resource manager's package table.
 */
#include "assets/panel_manager.h"

#include <gtest/gtest.h>

#include "frame/lua_behaviour.h"
#include "tests/assets/assets_fixture.h"

namespace {

using assets_test::AssetsTest;
using engine::AssetKind;
using engine::GameObject;

// The name, layer, position and scale are deliberately unlike what a placed panel must have, so a
// value that was not reset shows up in the first test.
const char* kPanel = R"({"name": "Saved", "layer": 5,
  "transform": {"localPosition": [5, 6, 7], "localScale": [2, 2, 2]},
  "children": [{"name": "Button"}]})";

struct PanelManagerTest : AssetsTest {
  GameObject* camera = nullptr;
  std::shared_ptr<std::vector<engine::ValueList>> calls = std::make_shared<std::vector<engine::ValueList>>();
  // Must stay below `calls`: members are initialised in the order of declaration, and the callable
  // shares that list.
  engine::CallablePtr func = std::make_shared<frame_test::TestCallable>(1, calls);

  PanelManagerTest() {
    package("uimainpanel", {{"UIMainPanel", AssetKind::Template, "UIMainPanel.json", kPanel}});
    camera = makeCamera();
    rm().Initialize();
  }
  static GameObject* makeCamera() {
    GameObject* c = GameObject::create("UICamera");
    c->setTag("GuiCamera");
    return c;
  }
  std::vector<std::string> childNames(GameObject* go) const {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < go->transform()->childCount(); ++i) {
      GameObject* c = go->transform()->GetChild(i)->gameObject();
      // An object due for destruction can still hang under its parent until the frame runs, so it
      // is left out of the names.
      if (!c->destroyRequested()) out.push_back(c->name());
    }
    return out;
  }
};

TEST_F(PanelManagerTest, CreatePanelPlacesACopyUnderTheGuiCameraWithAScriptComponent) {
  EXPECT_FLOAT_EQ(panels().UpdateInterval, 0.5f);
  panels().CreatePanel("UIMain", func, engine::Value(3));
  ASSERT_EQ(childNames(camera), (std::vector<std::string>{"UIMainPanel"}));
  GameObject* panel = camera->transform()->GetChild(0)->gameObject();
  // The template's layer 5, position (5, 6, 7) and scale 2 give way to 0, the origin and 1, while
  // its child "Button" survives.
  EXPECT_EQ(panel->layer(), 0);
  EXPECT_EQ(panel->transform()->localPosition(), glm::vec3(0));
  EXPECT_EQ(panel->transform()->localScale(), glm::vec3(1));
  EXPECT_NE(panel->transform()->Find("Button"), nullptr);
  EXPECT_NE(panel->GetComponent<frame::LuaBehaviour>(), nullptr);
  ASSERT_EQ(calls->size(), 1u);
  // The callback gets the panel's id as its one argument; the Value(3) passed to CreatePanel does
  // not reach it.
  EXPECT_EQ(calls->front(), (engine::ValueList{engine::Value(panel->id())}));
  EXPECT_EQ(table(), (std::vector<std::string>{"uimainpanel"}));
}

TEST_F(PanelManagerTest, AMissingTemplateCreatesNothingAndCallsNothing) {
  panels().CreatePanel("Shop", func, {});
  content.write("Resources/abResources/UIMainPanel.txt", "text, not a template");
  // Here both the package and the asset exist, but the asset is a text, which is treated like a
  // missing template.
  textPackage("otherpanel", "OtherPanel", "text, not a template");
  panels().CreatePanel("Other", func, {});
  EXPECT_TRUE(childNames(camera).empty());
  EXPECT_TRUE(calls->empty());
}

// The check for an open panel looks for a child called "UIMain", while created panels are called
// "UIMainPanel", so it does not notice them.
TEST_F(PanelManagerTest, TheGuardLooksForTheBareNameSoTwoCallsMakeTwoPanels) {
  panels().CreatePanel("UIMain", nullptr, {});
  panels().CreatePanel("UIMain", nullptr, {});
  EXPECT_EQ(childNames(camera), (std::vector<std::string>{"UIMainPanel", "UIMainPanel"}));
  GameObject::create("UIMain", camera);
  panels().CreatePanel("UIMain", func, {});
  // Three children are the two panels and the bare "UIMain"; the third request was refused and its
  // callback not called.
  EXPECT_EQ(childNames(camera).size(), 3u);
  EXPECT_TRUE(calls->empty());
}

TEST_F(PanelManagerTest, ClosePanelDestroysOnlyThePanelChild) {
  GameObject::create("UIMain", camera);
  panels().CreatePanel("UIMain", nullptr, {});  // refused: a child named UIMain exists
  GameObject::create("UIMainPanel", camera);
  panels().ClosePanel("UIMain");
  // A frame is run so that the requested destruction is carried out.
  tw.frames(1);
  EXPECT_EQ(childNames(camera), (std::vector<std::string>{"UIMain"}));
  // Closing a panel that is not open must pass without an error.
  panels().ClosePanel("Nothing");
}

TEST_F(PanelManagerTest, TheParentIsLookedUpAgainOnceTheCameraIsGone) {
  EXPECT_EQ(panels().Parent(), camera->transform());
  // The parent was already looked up once above, so a pointer kept from that lookup would now
  // dangle; null is expected instead.
  engine::DestroyImmediate(camera);
  EXPECT_EQ(panels().Parent(), nullptr);
  GameObject* second = makeCamera();
  panels().CreatePanel("UIMain", nullptr, {});
  EXPECT_EQ(childNames(second), (std::vector<std::string>{"UIMainPanel"}));
}

TEST_F(PanelManagerTest, LoadAssetLeavesThePackageInTheTable) {
  panels().LoadAsset("UIMain");
  EXPECT_EQ(table(), (std::vector<std::string>{"uimainpanel"}));
  EXPECT_TRUE(childNames(camera).empty());
}

// For "ui/art/Icon" the last segment "Icon" names the asset and leads to the package "iconpanel".
// Without such a package the whole path is tried as a built-in resource.
TEST_F(PanelManagerTest, LoadPrefabUsesTheLastSegmentThenTheFullBuiltInPath) {
  textPackage("iconpanel", "Icon", "from package");
  content.write("Resources/ui/art/Other.txt", "built in");
  EXPECT_EQ(textOf(panels().LoadPrefab("ui/art/Icon")), "from package");
  EXPECT_EQ(textOf(panels().LoadPrefab("ui/art/Other")), "built in");
  EXPECT_EQ(panels().LoadPrefab("ui/art/None"), nullptr);
}

}  // namespace
