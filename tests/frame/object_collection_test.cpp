/*
 * Checks a component that holds a list of object references filled from a scene file and hands
 * them out by index. Each test writes a small scene into a temporary folder, loads it through the
 * real scene loader and then works with the component on the object Shelf. Lookups are made from
 * C++, plain and typed, and through the type registry as scripts make them. Malformed reference
 * lists must stop the load with a content error.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "engine/content/scene_loader.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/type_registry.h"
#include "frame/object_collection.h"
#include "tests/frame/frame_fixture.h"

using engine::GameObject;
using engine::Value;

namespace {

struct ObjectCollectionTest : frame_test::FrameTest {
  // Declared before loader, whose initializer reads its path.
  testing_support::TempDir dir;
  engine::SceneLoader loader{dir.path()};

  // Pastes the given JSON into the scene unquoted, so a test can also pass a value of the wrong
  // shape. Content errors from the loader pass through to the caller.
  frame::ObjectCollection* load(const std::string& objectsJson) {
    dir.write("scenes/s.json", R"({"objects": [
        {"name": "A"},
        {"name": "B", "children": [{"name": "C"}]},
        {"name": "Shelf", "components": [{"type": "ObjectCollection", "fields": {"objects": )" +
                                   objectsJson + "}}]}]}");
    loader.loadScene("s");
    GameObject* shelf = GameObject::Find("Shelf");
    return shelf ? shelf->GetComponent<frame::ObjectCollection>() : nullptr;
  }
};

}  // namespace

TEST_F(ObjectCollectionTest, ReferencesFromTheSceneFileAreHandedOutByIndex) {
  frame::ObjectCollection* shelf =
      load(R"([{"ref": "A"}, null, {"ref": "B/C", "component": "Transform"}, {"ref": "Shelf", "component": "ObjectCollection"}])");
  ASSERT_NE(shelf, nullptr);
  // The null entry keeps its slot, so the indexes in the scene file and in code agree.
  ASSERT_EQ(shelf->objects.size(), 4u);
  GameObject* a = GameObject::Find("A");
  EXPECT_EQ(shelf->Get(0), a);
  EXPECT_EQ(shelf->Get(1), nullptr);
  // A reference with a component name gives that component; one without, like index 0, gives the
  // GameObject itself.
  EXPECT_EQ(shelf->Get(2), GameObject::Find("B/C")->transform());
  EXPECT_EQ(shelf->Get<frame::ObjectCollection>(3), shelf);

  // Typed: the object as its class, nothing for an empty slot, an error for another class.
  EXPECT_EQ(shelf->Get<GameObject>(0), a);
  EXPECT_EQ(shelf->Get<engine::Transform>(1), nullptr);
  EXPECT_EQ(shelf->Get<engine::Transform>(2), GameObject::Find("B/C")->transform());
  EXPECT_THROW(shelf->Get<engine::Transform>(0), std::logic_error);

  {
    engine::log::Capture log;
    EXPECT_EQ(shelf->Get(4), nullptr);
    EXPECT_EQ(shelf->Get(-1), nullptr);
    // Four objects have indexes 0 to 3, so 4 is the first one outside. It yields null and a log
    // line, not an exception.
    EXPECT_TRUE(log.contains("index 4 is outside the 4 objects of Shelf"));
  }

  engine::Destroy(a);
  tw.frames(1);
  // A destroyed object reads as null through its old index, and the list holds no dangling
  // pointer.
  EXPECT_EQ(shelf->Get(0), nullptr);
}

TEST_F(ObjectCollectionTest, ScriptsReadTheListAndGet) {
  frame::ObjectCollection* shelf = load(R"([{"ref": "B"}, null])");
  ASSERT_NE(shelf, nullptr);
  const engine::TypeInfo* type = engine::registry().find("ObjectCollection");
  ASSERT_TRUE(type && type->scriptVisible);
  const engine::FieldInfo* field = type->findField("objects");
  ASSERT_NE(field, nullptr);
  // Scripts see object ids in place of pointers, and nil for an empty slot.
  EXPECT_EQ(field->get(shelf), Value(engine::ValueList{Value(GameObject::Find("B")->id()), Value()}));
  EXPECT_EQ(type->findMethods("Get").at(0)->call(shelf, {{Value(0)}}), Value(GameObject::Find("B")->id()));
  EXPECT_TRUE(type->findMethods("Get").at(0)->call(shelf, {{Value(1)}}).isNil());
}

TEST_F(ObjectCollectionTest, ContentThatIsNotAReferenceIsRefused) {
  // In order: a number among the references, a bare string, an object where a list belongs, and a
  // reference to a name not in the scene.
  for (const char* bad : {R"([{"ref": "A"}, 5])", R"(["A"])", R"({"ref": "A"})", R"([{"ref": "Nowhere"}])"}) {
    try {
      load(bad);
      ADD_FAILURE() << bad << " was accepted";
    } catch (const engine::ContentError& e) {
      EXPECT_NE(std::string(e.what()).find("s.json"), std::string::npos) << e.what();
      // The message has to name both the file and the field, so that whoever edits the content can
      // find the mistake.
      EXPECT_NE(std::string(e.what()).find("objects"), std::string::npos) << e.what();
    }
  }
}
