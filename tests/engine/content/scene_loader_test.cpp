/*
 * Loads scene and template JSON from a temporary content folder into a live world and checks the
 * objects, component fields and references that come out. The fixture's tests write files below
 * `dir`, hand their names without extension to `loader`, then look at the world through
 * `GameObject::Find` or at the text of the `ContentError`. `Mover` is registered before a test
 * body runs, because the JSON names it as a component type. Refused content must leave existing
 * objects alone, and copies must refer to their own parts. The last test works on the type
 * registry without the fixture.
 */
#include "engine/content/scene_loader.h"

#include <gtest/gtest.h>

#include "engine/core/game_object.h"
#include "engine/core/world.h"
#include "engine/engine_types.h"
#include "tests/support/test_world.h"

using namespace engine;

namespace {

// A component with one field of each kind content can set.
class Mover : public Behaviour {
 public:
  // The starting values of `speed`, `lives` and `loop` differ from those in `kScene` (1 against
  // 2.5, 3 against 7, false against true), so a field the loader skipped would fail the checks.
  double speed = 1;
  int lives = 3;
  bool loop = false;
  std::string label;
  glm::vec2 offset{0};
  Color tint;
  ValueList waypoints;
  // Content sets this with {"ref": path}. The field's type decides what the path yields: here the
  // Transform of the named object, while a reference that asks for a Mover is refused.
  Transform* target = nullptr;
  // Left out of `bind`, so content cannot set it. Its value comes from `Awake` and shows what
  // `label` held at that moment.
  std::string seenInAwake;
  void Awake() override { seenInAwake = label; }
  // The strings are the keys JSON uses under "fields". A key that is not listed here, such as
  // "sped", is refused as an unknown field of Mover.
  static void bind(TypeRegistry::Builder<Mover>& c) {
    c.base<Behaviour>();
    c.field("speed", &Mover::speed);
    c.field("lives", &Mover::lives);
    c.field("loop", &Mover::loop);
    c.field("label", &Mover::label);
    c.field("offset", &Mover::offset);
    c.field("tint", &Mover::tint);
    c.field("waypoints", &Mover::waypoints);
    c.field("target", &Mover::target);
  }
};

struct SceneLoaderTest : ::testing::Test {
  testing_support::TestWorld tw;
  testing_support::TempDir dir;
  // Must stay declared after `dir`: members are initialised in declaration order, and this one
  // reads `dir.path()`.
  SceneLoader loader{dir.path()};
  SceneLoaderTest() { registry().add<Mover>("Mover"); }

  // Returns the message of the `ContentError`, or an empty string when the load succeeds, so an
  // accepted bad text fails the caller's search for a message. Each call overwrites the same file,
  // which lets a loop run many texts under one expected path. Other exception types are not caught
  // and fail the test.
  std::string loadError(const std::string& text) {
    dir.write("scenes/bad.json", text);
    try {
      loader.loadScene("bad");
    } catch (const ContentError& e) {
      return e.what();
    }
    return "";
  }
};

// The reference to Root/Arm/Hand stands before the children that define it, so it can only be
// resolved with the whole file in view. Off covers an inactive child, and Second gives the scene a
// second root.
const char* kScene = R"({
  "name": "town",
  "objects": [
    {"name": "Root", "tag": "Player", "layer": 5,
     "transform": {"localPosition": [1, 2, 3], "localEulerAngles": [0, 0, 90], "localScale": [2, 2, 2]},
     "components": [{"type": "Mover", "fields": {
        "speed": 2.5, "lives": 7, "loop": true, "label": "hero", "offset": [1, -1], "tint": [1, 0, 0],
        "waypoints": [1, "two", {"three": 3}], "target": {"ref": "Root/Arm/Hand"}}}],
     "children": [{"name": "Arm", "children": [{"name": "Hand"}]}, {"name": "Off", "active": false}]},
    {"name": "Second"}
  ]})";

}  // namespace

TEST_F(SceneLoaderTest, BuildsObjectsComponentsFieldsAndReferences) {
  dir.write("scenes/town.json", kScene);
  loader.loadScene("town");
  EXPECT_EQ(tw->activeScene().name(), "town");
  ASSERT_EQ(tw->activeScene().rootCount(), 2u);
  GameObject* root = GameObject::Find("Root");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->tag(), "Player");
  EXPECT_EQ(root->layer(), 5);
  EXPECT_EQ(root->transform()->localPosition(), glm::vec3(1, 2, 3));
  // The position is expected back exactly, the angle only within 0.001 degrees.
  EXPECT_NEAR(root->transform()->localEulerAngles().z, 90.0f, 1e-3f);
  auto* m = root->GetComponent<Mover>();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->speed, 2.5);
  EXPECT_EQ(m->lives, 7);
  EXPECT_TRUE(m->loop);
  EXPECT_EQ(m->offset, glm::vec2(1, -1));
  // The file gives three numbers, [1, 0, 0]; the missing fourth component becomes 1.
  EXPECT_EQ(m->tint, (Color{1, 0, 0, 1}));
  EXPECT_EQ(m->waypoints, (ValueList{Value(1), Value("two"), Value(ValueMap{{Value("three"), Value(3)}})}));
  EXPECT_EQ(m->target, GameObject::Find("Root/Arm/Hand")->transform());
  // Fields are in place before the creation hook runs.
  EXPECT_EQ(m->seenInAwake, "hero");
  // Searched through the parent's transform because `GameObject::Find` does not return inactive
  // objects.
  EXPECT_FALSE(root->transform()->Find("Off")->gameObject()->activeSelf());
}

TEST_F(SceneLoaderTest, LoadingReplacesTheSceneButKeepsPersistentObjects) {
  DontDestroyOnLoad(GameObject::create("Keeper"));
  GameObject::create("Old");
  dir.write("scenes/town.json", kScene);
  loader.loadScene("town");
  // No frame runs between the load and this check, so the old scene's objects must be out of reach
  // as soon as `loadScene` returns, unlike those passed to `Destroy`, which last until the end of
  // the frame.
  EXPECT_EQ(GameObject::Find("Old"), nullptr);
  EXPECT_NE(GameObject::Find("Keeper"), nullptr);
  EXPECT_NE(GameObject::Find("Second"), nullptr);
}

TEST_F(SceneLoaderTest, BadContentIsRefusedWithFileAndPlaceAndChangesNothing) {
  GameObject::create("Survivor");
  // 30000 opening brackets stand far above the limit of 1000 levels in the expected message. The
  // string needs a name because the table below keeps only its `c_str()` pointer, which must stay
  // valid through the loop.
  const std::string nestedList = R"({"objects": [{"name": "A", "components": [{"type": "Mover", "fields": {"waypoints": )" +
                                 std::string(30000, '[') + std::string(30000, ']') + "}}]}]}";
  const std::string file = (dir.path() / "scenes/bad.json").string();
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"{\"objects\": [\n  {\"name\": \"A\",}\n]}", ":2:16: malformed JSON"},
      {R"({"objects": [{"name": "A", "tag": 1e999}]})", ": malformed JSON: number overflow"},
      {R"({"objects": [{"name": "A", "components": [{"type": "Nope"}]}]})", ": /A/components[0]: unknown component type \"Nope\""},
      {R"({"objects": [{"name": "A", "components": [{"type": "Mover", "fields": {"sped": 1}}]}]})", ": /A/components[0]/Mover: unknown field \"sped\" of Mover"},
      {R"({"objects": [{"name": "A", "components": [{"type": "Mover", "fields": {"lives": "many"}}]}]})", "field \"lives\" expects integer, got string"},
      {R"({"objects": [{"name": "A", "components": [{"type": "Mover", "fields": {"lives": 1.5}}]}]})", "field \"lives\" expects integer, got number"},
      {R"({"objects": [{"name": "A", "children": [{"name": "B", "transform": {"localScale": [1, 2]}}]}]})", ": /A/B/transform: field \"localScale\" expects [x, y, z]"},
      {R"({"objects": [{"name": "A", "colour": 3}]})", ": /A: unknown field \"colour\" of GameObject"},
      {R"({"objects": [{"name": "A", "components": [{"type": "Mover", "fields": {"target": {"ref": "A/Missing"}}}]}]})", "reference \"A/Missing\" names no object of this file"},
      {R"({"objects": [{"name": "A", "components": [{"type": "Mover", "fields": {"target": {"ref": "A", "component": "Mover"}}}]}]})", "field \"target\" expects Transform, got Mover"},
      {R"({"objects": {}})", "a scene needs an \"objects\" array"},
      // A list field nested far too deep for the recursive copies of the value.
      {nestedList.c_str(), ": malformed JSON: arrays and objects are nested deeper than 1000 levels"},
      {R"([1, 2])", "a scene must be a JSON object"},
  };
  for (const auto& c : cases) {
    const std::string error = loadError(c.text);
    // `rfind` with position 0 can only match at the very start, so this demands that the message
    // begins with the full path of the file.
    EXPECT_EQ(error.rfind(file, 0), 0u) << error;
    EXPECT_NE(error.find(c.expected), std::string::npos) << "got: " << error << "\nwanted: " << c.expected;
    EXPECT_EQ(error.find('\n'), std::string::npos) << "one line";
    // Checked after each refusal: a loader that cleared the scene before it had finished checking
    // the file would lose this object.
    EXPECT_NE(GameObject::Find("Survivor"), nullptr) << c.text;
  }
  // An empty file is malformed JSON too, not an empty scene.
  EXPECT_NE(loadError("").find("malformed JSON"), std::string::npos);
  try {
    loader.loadScene("absent");
    FAIL();
  } catch (const ContentError& e) {
    EXPECT_NE(std::string(e.what()).find("absent.json: cannot read the file"), std::string::npos);
  }
}

TEST_F(SceneLoaderTest, NamesThatLeaveTheirFolderAreRefused) {
  // A real scene and template outside the folders they would be read from.
  dir.write("outside.json", R"({"name": "outside", "objects": [{"name": "Stranger"}]})");
  // The names cover climbing out, climbing out by way of the folder itself, an absolute path, an
  // empty part and a "." part. Scenes and templates have separate entry points, and both must
  // refuse each name.
  for (const std::string& name : std::vector<std::string>{"../outside", "../scenes/../outside", dir.str() + "/outside", "a//b", "./x"}) {
    EXPECT_THROW(loader.loadScene(name), ContentError) << name;
    EXPECT_THROW(loader.instantiateTemplate(name), ContentError) << name;
  }
  EXPECT_EQ(GameObject::Find("Stranger"), nullptr);
  // An empty string means no problem. A slash as such is allowed, so scenes can lie in subfolders.
  EXPECT_EQ(engine::contentNameProblem("levels/one"), "");
}

TEST_F(SceneLoaderTest, TemplatesInstantiateUnderAParent) {
  dir.write("templates/enemy.json", R"({"name": "Enemy", "components": [{"type": "Mover", "fields": {"label": "grunt"}}],
      "children": [{"name": "Eye"}]})");
  GameObject* parent = GameObject::create("Spawn");
  // Two calls with one template must give two separate objects under the same parent, hence the
  // child count of 2 below.
  GameObject* a = loader.instantiateTemplate("enemy", parent);
  GameObject* b = loader.instantiateTemplate("enemy", parent);
  EXPECT_NE(a, b);
  EXPECT_EQ(parent->transform()->childCount(), 2u);
  // Template fields, like scene fields, are set before `Awake` runs.
  EXPECT_EQ(a->GetComponent<Mover>()->seenInAwake, "grunt");
  EXPECT_NE(a->transform()->Find("Eye"), nullptr);
  dir.write("templates/broken.json", R"({"name": "X", "components": [{"type": "Mover", "fields": {"speed": "fast"}}]})");
  // `validateTemplate` reports the wrong field type by the same exception as instantiation, so a
  // template can be checked ahead of its use.
  EXPECT_THROW(loader.validateTemplate("broken"), ContentError);
  EXPECT_THROW(loader.instantiateTemplate("broken"), ContentError);
  EXPECT_EQ(parent->transform()->childCount(), 2u);
}

TEST_F(SceneLoaderTest, InstantiateCopiesALiveHierarchyAndRemapsInnerReferences) {
  dir.write("scenes/town.json", kScene);
  loader.loadScene("town");
  GameObject* root = GameObject::Find("Root");
  // The file says 2.5. Changing the live value to 9 shows that the copy is taken from the object
  // as it is now, not from the content it was loaded from.
  root->GetComponent<Mover>()->speed = 9;
  GameObject* copy = Instantiate(root);
  ASSERT_NE(copy, root);
  auto* m = copy->GetComponent<Mover>();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->speed, 9);
  EXPECT_EQ(m->label, "hero");
  EXPECT_EQ(copy->tag(), "Player");
  EXPECT_EQ(copy->transform()->localPosition(), glm::vec3(1, 2, 3));
  // The copy's reference points into the copy, not at the original's hand.
  Transform* hand = copy->transform()->Find("Arm/Hand");
  ASSERT_NE(hand, nullptr);
  EXPECT_EQ(m->target, hand);
  EXPECT_FALSE(copy->transform()->Find("Off")->gameObject()->activeSelf());
  // `Awake` has already run on the copy when `Instantiate` returns, and it saw the copied label.
  EXPECT_EQ(m->seenInAwake, "hero");
}

TEST_F(SceneLoaderTest, ListFieldsMayHoldReferences) {
  dir.write("scenes/list.json", R"({"objects": [{"name": "A", "children": [{"name": "B"}],
      "components": [{"type": "Mover", "fields": {"waypoints": [{"ref": "A/B"}, 5, {"ref": "A", "component": "Mover"}]}}]}]})");
  loader.loadScene("list");
  GameObject* a = GameObject::Find("A");
  auto* m = a->GetComponent<Mover>();
  ASSERT_EQ(m->waypoints.size(), 3u);
  // References inside a list are kept as object ids, not pointers. Without "component" the id is
  // that of the game object; with it, as in the third entry, that of the component.
  EXPECT_EQ(m->waypoints[0].asObject(), GameObject::Find("A/B")->id());
  EXPECT_EQ(m->waypoints[1], Value(5));
  EXPECT_EQ(m->waypoints[2].asObject(), m->id());
  // A copy's list points into the copy.
  GameObject* copy = Instantiate(a);
  auto* cm = copy->GetComponent<Mover>();
  ASSERT_EQ(cm->waypoints.size(), 3u);
  // Looked up below the copy's own transform, so the original's B cannot be found by mistake.
  EXPECT_EQ(cm->waypoints[0].asObject(), copy->transform()->Find("B")->gameObject()->id());
  EXPECT_EQ(cm->waypoints[1], Value(5));
  EXPECT_EQ(cm->waypoints[2].asObject(), cm->id());
  // A bad reference inside a list is reported with its index, here waypoints[0].
  EXPECT_NE(loadError(R"({"objects": [{"name": "A", "components": [{"type": "Mover", "fields": {"waypoints": [{"ref": "Z"}]}}]}]})")
                .find("/A/components[0]/Mover.waypoints[0]: reference \"Z\" names no object"),
            std::string::npos);
}

namespace {
// Needs no content: it only has to be a different C++ class from the one registered as
// "GameObject".
class OtherMover : public engine::Behaviour {};
}  // namespace

// The loader finds classes by name: a second class under a taken name is a programming error, and the
// first registration stays intact.
TEST(TypeRegistryNames, ASecondClassUnderATakenNameIsRefused) {
  // There is no fixture here, so the engine's own types are registered by hand to make sure the
  // name is taken.
  engine::registerEngineTypes();
  EXPECT_THROW(engine::registry().add<OtherMover>("GameObject"), std::logic_error);
  const engine::TypeInfo* t = engine::registry().find("GameObject");
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(t->isGameObject);
  // The refused class must not be left behind under its C++ type either, or lookups by class and
  // by name would disagree.
  EXPECT_EQ(engine::registry().find<OtherMover>(), nullptr);
}
