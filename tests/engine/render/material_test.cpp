/*
 * Checks how materials are read from JSON, loaded by name, handed to mesh renderers and written in
 * scenes, and how sorting layer names become draw order. The same river material text goes
 * straight to the parser in one test and through a temporary content folder in others, so parsing
 * and lookup are judged against the same values. Refusals are checked by the text of the thrown
 * error or the captured log, including the place inside the JSON. Loaded resources and sorting
 * layers outlive a single call, so the tests release or reset them when they end.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/content/asset_package.h"
#include "engine/content/builtin_resources.h"
#include "engine/content/content_error.h"
#include "engine/content/scene_loader.h"
#include "engine/core/log.h"
#include "engine/media_types.h"
#include "engine/render/material.h"
#include "engine/render/mesh_renderer.h"
#include "tests/support/test_world.h"
#include "tests/support/zip_builder.h"

using engine::Material;
using engine::MeshRenderer;

namespace {

// The gaps here are deliberate inputs: the colour has three numbers and must gain alpha 1, and
// _Flow has two and must be filled up with zeros. _Transparency is what the tint's alpha is
// expected to come from, so changing 0.5 here changes that check too.
const char* kRiver = R"({"name": "River", "shader": "Town/Water", "renderQueue": 3000, "color": [0.5, 0.6, 0.7],
  "mainTexture": "Town/river", "floats": {"_Transparency": 0.5, "_Speed": 2},
  "colors": {"_Shore": [1, 0, 0, 0.25]}, "vectors": {"_Flow": [1, 2]}, "textures": {"_Noise": "Town/noise"}})";

// The destructor's body runs before the members are destroyed, so built-in resources are released
// while the world and the temporary folder still exist.
struct MaterialTest : ::testing::Test {
  testing_support::TestWorld tw;
  testing_support::TempDir content;
  MaterialTest() {
    engine::registerMediaTypes();
    // Resource names resolve below this folder, so a file written as Resources/Materials/River.mat
    // is loaded as Materials/River.
    tw->platform().contentFolder = content.str();
  }
  ~MaterialTest() override { engine::BuiltinResources::UnloadAll(); }
  MeshRenderer* renderer(const char* name) { return engine::GameObject::create(name)->AddComponent<MeshRenderer>(); }
};

TEST_F(MaterialTest, AMaterialFileGivesItsShaderAndNamedProperties) {
  // The last argument is a fallback name. The JSON has its own name, so "ignored" must not show
  // up; the last check of this test covers the other case.
  auto m = Material::parse(kRiver, "River.mat", "ignored");
  EXPECT_EQ(m->name, "River");
  EXPECT_EQ(m->shader, "Town/Water");
  EXPECT_EQ(m->renderQueue, 3000);
  EXPECT_EQ(m->color(), (engine::Color{0.5f, 0.6f, 0.7f, 1}));
  EXPECT_EQ(m->mainTexture(), "Town/river");
  EXPECT_FLOAT_EQ(m->GetFloat("_Speed"), 2);
  EXPECT_EQ(m->GetColor("_Shore"), (engine::Color{1, 0, 0, 0.25f}));
  EXPECT_EQ(m->GetVector("_Flow"), glm::vec4(1, 2, 0, 0));
  EXPECT_EQ(m->GetTextureName("_Noise"), "Town/noise");
  // The tint a drawer uses carries the transparency.
  EXPECT_FLOAT_EQ(m->tint().a, 0.5f);
  // Missing properties, and a property read as another kind, read as the defaults.
  EXPECT_FALSE(m->HasProperty("_Glow"));
  EXPECT_EQ(m->GetColor("_Glow"), (engine::Color{1, 1, 1, 1}));
  EXPECT_EQ(m->GetFloat("_Shore"), 0);
  EXPECT_EQ(m->GetTextureName("_Speed"), "");
  // Setting a name to another kind replaces it.
  m->SetColor("_Speed", {0, 0, 0, 1});
  EXPECT_EQ(m->GetFloat("_Speed"), 0);
  EXPECT_EQ(m->GetColor("_Speed"), (engine::Color{0, 0, 0, 1}));
  // Without a name, the file's.
  EXPECT_EQ(Material::parse(R"({"shader": "x"})", "Plain.mat", "Plain")->name, "Plain");
}

TEST_F(MaterialTest, MalformedMaterialsAreRefusedNamingTheFileAndThePlace) {
  // Each message gives the file, then the path of the offending value inside the JSON. List
  // positions count from 0, so the "x" in [1, 0, "x"] is at /color/2.
  struct Case {
    const char* json;
    const char* message;
  } cases[] = {
      {"[1, 2]", "Bad.mat: /: a material is an object"},
      {R"({"shadr": "x"})", "Bad.mat: /shadr: unknown key"},
      {R"({"color": [1, 0]})", "Bad.mat: /color: expected [r, g, b] or [r, g, b, a]"},
      {R"({"color": [1, 0, "x"]})", "Bad.mat: /color/2: expected a number"},
      {R"({"floats": {"_A": "1"}})", "Bad.mat: /floats/_A: expected a number"},
      {R"({"floats": {"_A": 1e999}})", "Bad.mat"},
      {R"({"vectors": {"_V": [1, 2, 3, 4, 5]}})", "Bad.mat: /vectors/_V: expected a list of one to four numbers"},
      {R"({"textures": {"_T": 3}})", "Bad.mat: /textures/_T: expected a text"},
      {R"({"renderQueue": 1.5})", "Bad.mat: /renderQueue: expected an integer"},
      {R"({"floats": [1]})", "Bad.mat: /floats: expected an object of property names"},
      {"{\"shader\": ", "Bad.mat:1:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    try {
      Material::parse(c.json, "Bad.mat", "Bad");
      // Reached when nothing was thrown. It records a failure without leaving the test, so the
      // remaining cases still run.
      ADD_FAILURE() << "accepted";
    } catch (const engine::ContentError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST_F(MaterialTest, MaterialsLoadFromBuiltInResourcesAndPackages) {
  content.write("Resources/Materials/River.mat", kRiver);
  // This is valid JSON with a text where a list of numbers belongs. Loading it by name must give
  // null and a log line naming the file, whereas calling the parser directly throws.
  content.write("Resources/Materials/Broken.mat", R"({"color": "red"})");
  auto* m = engine::BuiltinResources::Load<Material>("Materials/River");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->shader, "Town/Water");
  // The same object until released.
  EXPECT_EQ(engine::BuiltinResources::Load<Material>("Materials/River"), m);
  {
    engine::log::Capture log;
    EXPECT_EQ(engine::BuiltinResources::Load<Material>("Materials/Broken"), nullptr);
    EXPECT_TRUE(log.contains("Broken.mat"));
  }
  // The index ties the asset name Lake to the entry Lake.mat. That entry has no name of its own,
  // so the name checked below has to come from the fallback.
  const std::string zip = testing_support::makeZip(
      {{"index.json", R"({"format": "luahost-asset-package", "version": 1, "name": "town/water",
          "assets": [{"name": "Lake", "type": "material", "entry": "Lake.mat"}]})"},
       {"Lake.mat", R"({"shader": "Town/Lake", "color": [0, 0, 1, 1]})"}});
  engine::AssetPackage* package = engine::AssetPackage::LoadFromMemory(zip, "water.pkg");
  ASSERT_NE(package, nullptr);
  auto* lake = dynamic_cast<Material*>(package->LoadAsset("Lake"));
  ASSERT_NE(lake, nullptr);
  EXPECT_EQ(lake->name, "Lake");
  EXPECT_EQ(lake->color(), (engine::Color{0, 0, 1, 1}));
  // The fixture's destructor releases built-in resources but not packages, so the package is
  // released here, after the last use of lake.
  engine::AssetPackage::UnloadAllAssetBundles(true);
}

TEST_F(MaterialTest, RenderersShareMaterialsUntilOneAsksForItsOwn) {
  auto shared = Material::create("Water", "Town/Water");
  MeshRenderer* a = renderer("A");
  MeshRenderer* b = renderer("B");
  // The empty second slot is there for the array form further down, which must keep it empty
  // instead of making a material for it.
  a->setSharedMaterials({shared, nullptr});
  b->setSharedMaterial(shared);
  EXPECT_EQ(a->sharedMaterial(), shared.get());
  // The first ask copies; later asks answer the copy; the other renderer keeps the shared one.
  Material* own = a->material();
  ASSERT_NE(own, nullptr);
  EXPECT_NE(own, shared.get());
  EXPECT_EQ(own->name, "Water (Instance)");
  EXPECT_EQ(own->shader, "Town/Water");
  // Changing the copy must not reach the original: shared is still white afterwards, and b still
  // points to it.
  own->setColor({1, 0, 0, 1});
  EXPECT_EQ(a->material(), own);
  EXPECT_EQ(a->sharedMaterial(), own);
  EXPECT_EQ(shared->color(), (engine::Color{1, 1, 1, 1}));
  EXPECT_EQ(b->sharedMaterial(), shared.get());
  // The array form copies every slot once and leaves empty slots empty.
  const auto& all = a->materials();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].get(), own);
  EXPECT_EQ(all[1], nullptr);
  // b has not asked for its own material yet, so here the array form makes the first copy and the
  // single form must then answer that same object. For a it was the other way round.
  auto* bOwn = b->materials()[0].get();
  EXPECT_NE(bOwn, shared.get());
  EXPECT_EQ(b->material(), bOwn);
  // Putting a shared material on makes the next ask copy again; putting the own copy back keeps it.
  const auto before = a->sharedMaterials();
  a->setSharedMaterial(shared);
  EXPECT_NE(a->material(), shared.get());
  a->setSharedMaterials(before);
  EXPECT_EQ(a->material(), own);
}

TEST_F(MaterialTest, ScenesNameMaterialsByResourcePathOrInlineAndCopiesShareThem) {
  content.write("Resources/Materials/River.mat", kRiver);
  engine::SceneLoader loader(content.path());
  // The three slots cover the three ways to fill one: a resource path, a material written in
  // place, and null for an empty slot.
  engine::GameObject* root = loader.instantiateFromText(R"({"name": "Lake", "components": [
      {"type": "MeshRenderer", "fields": {"mesh": "lake", "sortingLayerName": "Water", "sortingOrder": 3,
        "sharedMaterials": ["Materials/River", {"shader": "Town/Foam", "floats": {"_Transparency": 0.2}}, null]}}]})",
                                                        "Lake.json");
  auto* r = root->GetComponent<MeshRenderer>();
  ASSERT_EQ(r->sharedMaterials().size(), 3u);
  // Comparing addresses shows that the scene uses the very object that loading by name gives, not
  // a second parse of the file.
  EXPECT_EQ(r->sharedMaterials()[0].get(), engine::BuiltinResources::Load<Material>("Materials/River"));
  EXPECT_EQ(r->sharedMaterials()[1]->shader, "Town/Foam");
  EXPECT_EQ(r->sharedMaterials()[2], nullptr);
  EXPECT_EQ(r->sortingLayerName, "Water");
  engine::GameObject* copy = engine::Instantiate(root);
  // The lists hold material handles, so equality means the copied object points to the same
  // materials, the inline one included.
  EXPECT_EQ(copy->GetComponent<MeshRenderer>()->sharedMaterials(), r->sharedMaterials());

  // The first two messages carry the slot index, materials[0], because the fault lies in one
  // element. The third has a text where the array belongs, so it names just the field.
  struct Bad {
    const char* materials;
    const char* message;
  } bad[] = {
      {R"(["Materials/Nowhere"])", "field \"sharedMaterials\": materials[0]: no material \"Materials/Nowhere\""},
      {R"([{"colour": [1, 0, 0]}])", "field \"sharedMaterials\": materials[0]: /colour: unknown key"},
      {R"("Materials/River")", "field \"sharedMaterials\" expects array, got string"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.materials);
    try {
      loader.instantiateFromText(std::string(R"({"components": [{"type": "MeshRenderer", "fields": {"sharedMaterials": )") +
                                     b.materials + "}}]}",
                                 "Bad.json");
      ADD_FAILURE() << "accepted";
    } catch (const engine::ContentError& e) {
      EXPECT_NE(std::string(e.what()).find(b.message), std::string::npos) << e.what();
    }
  }
}

TEST(SortingLayers, LayersSortInTheOrderTheGameSetsAndUnknownNamesCountAsDefault) {
  // A layer's value is its position in this list: Background 0, Default 1, Front 2. An unknown
  // name takes Default's value, which is why Nowhere gives 1 and not 0.
  engine::SortingLayers::set({"Background", "Default", "Front"});
  EXPECT_EQ(engine::SortingLayers::value("Background"), 0);
  EXPECT_EQ(engine::SortingLayers::value("Front"), 2);
  EXPECT_EQ(engine::SortingLayers::value("Nowhere"), 1);
  // A list that leaves out Default gets it put in front.
  engine::SortingLayers::set({"Front"});
  EXPECT_EQ(engine::SortingLayers::names(), (std::vector<std::string>{"Default", "Front"}));
  // The layer list is static and would carry over into later tests, so Front is dropped again.
  engine::SortingLayers::set({});
}

}  // namespace
