// Putting a renderer's materials back at the end of a plot.
#include <gtest/gtest.h>

#include "engine/render/material.h"
#include "engine/render/mesh_renderer.h"
#include "tests/town/town_fixture.h"
#include "town/material_reset.h"

using namespace town_test;
using engine::GameObject;
using engine::Material;

namespace {

TEST_F(TownTest, AMaterialResetGivesItsRendererBackTheMaterialsItHadWhenMade) {
  content.write("Resources/Materials/Fade.mat", R"({"shader": "Town/Fade", "floats": {"_Transparency": 1}})");
  auto body = Material::create("Body"), hair = Material::create("Hair");
  GameObject* role = GameObject::create("Role");
  GameObject* model = GameObject::create("Model", role);
  auto* r = model->AddComponent<engine::SkinnedMeshRenderer>();
  r->setSharedMaterials({body, hair});
  auto* reset = model->AddComponent<town::MaterialReset>();
  EXPECT_EQ(reset->_ren.get(), r);
  // The plot fades the model through its own copies, then swaps a material in.
  run(R"(local r = GameObject.Find("Role/Model"):GetComponent("SkinnedMeshRenderer")
         for _, m in ipairs(r.materials) do m:SetFloat("_Transparency", 0.3) end
         r.sharedMaterials = { "Materials/Fade" })");
  EXPECT_EQ(r->sharedMaterial()->shader, "Town/Fade");
  // At its end the plot resets the first IReset below each bound object, inactive ones included.
  model->SetActive(false);
  EXPECT_TRUE(town::IReset::ResetFirstIn(role));
  EXPECT_EQ(r->sharedMaterials(), (std::vector<std::shared_ptr<Material>>{body, hair}));
  EXPECT_FALSE(body->HasProperty("_Transparency"));
  // Scripts may call it too; a renderer without materials, or no renderer, is left alone.
  model->SetActive(true);
  r->setSharedMaterials({});
  run(R"(GameObject.Find("Role/Model"):GetComponent("MaterialReset"):Reset())");
  EXPECT_EQ(r->sharedMaterials().size(), 2u);
  GameObject* bare = GameObject::create("Bare");
  auto* plain = bare->AddComponent<engine::MeshRenderer>();
  bare->AddComponent<town::MaterialReset>();
  plain->setSharedMaterial(Material::create("Later"));
  EXPECT_TRUE(town::IReset::ResetFirstIn(bare));
  EXPECT_EQ(plain->sharedMaterial()->name, "Later");
  GameObject* lone = GameObject::create("Lone");
  lone->AddComponent<town::MaterialReset>()->Reset();
  EXPECT_FALSE(town::IReset::ResetFirstIn(GameObject::create("Nothing")));
  EXPECT_FALSE(town::IReset::ResetFirstIn(nullptr));
}

}  // namespace
