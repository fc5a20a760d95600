// Contacts, materials and particle systems as scripts reach them through the type registry.
#include <gtest/gtest.h>

#include "engine/media_types.h"
#include "engine/physics/trigger_contacts.h"
#include "engine/render/material.h"
#include "engine/render/mesh_renderer.h"
#include "tests/script/script_fixture.h"

namespace {

// Drives engine objects from Lua and checks the result from both sides: Lua assertions on what
// scripts read back, and C++ accessors on the same objects. The constructor registers the media
// types and only then restarts the VM, and the tests rely on that order. Each test builds its
// scene in a script and, where behaviour takes time, steps it with frames(n). It then reads
// globals the script left behind, so names used across chunks are not declared local.
class MediaScripts : public scripttest::ScriptTest {
 protected:
  MediaScripts() {
    engine::registerMediaTypes();
    resetVm();  // the VM sees the classes registered when it starts
  }
  // The ignored layer pair is set through a free function's state, not through the VM, so it is
  // reset here to keep it from reaching later tests.
  ~MediaScripts() override { engine::physics2d::ResetLayerCollisions(); }
};

TEST_F(MediaScripts, ScriptsHearContactsAndSetTheLayerMatrix) {
  // The 4 by 4 box spans -2 to 2 on each axis, which gives bounds.x == -2 and puts the point (1.5,
  // 1.5) inside it.
  run(R"lua(
    local area = GameObject.New("Area")
    local box = area:AddComponent("BoxCollider2D")
    box.isTrigger = true
    box.size = Vector2(4, 4)
    walker = GameObject.New("Walker")
    walker:AddComponent("CircleCollider2D")
    heard = {}
    local callbacks = TriggerCallbacks2D.Get(area)
    assert(TriggerCallbacks2D.Get(area) == callbacks)
    callbacks.onTriggerEnter2D = function(other) heard[#heard + 1] = "enter " .. other.gameObject.name end
    callbacks.onTriggerStay2D = function(other) heard[#heard + 1] = "stay " .. other.gameObject.name end
    callbacks.onTriggerExit2D = function(other) heard[#heard + 1] = "exit " .. other.gameObject.name end
    Physics2D.IgnoreLayerCollision(0, 9)
    assert(Physics2D.GetIgnoreLayerCollision(9, 0))
    assert(Physics2D.OverlapPoint(Vector2(1.5, 1.5)) == box)
    assert(Physics2D.OverlapPoint(Vector2(1.5, 1.5), 2) == nil)
    local b = box.bounds
    assert(b.x == -2 and b.width == 4)
  )lua");
  frames(2);
  // Layer 9 was set to ignore layer 0 in the first chunk, so this ends the contact although
  // nothing has moved.
  run("walker.layer = 9");
  frames(2);
  // Four frames leave three entries, so a repeated stay or a second exit would fail the
  // comparison.
  EXPECT_EQ(eval("table.concat(heard, ', ')").asString(), "enter Walker, stay Walker, exit Walker");
  EXPECT_TRUE(eval("not walker:GetComponent('CircleCollider2D'):IsTouching(GameObject.Find('Area'):GetComponent('BoxCollider2D'))").asBool());
}

TEST_F(MediaScripts, ScriptsChangeARenderersOwnMaterialAndLeaveTheSharedOneAlone) {
  auto shared = engine::Material::create("River", "Town/Water");
  auto* r = engine::GameObject::create("River1")->AddComponent<engine::MeshRenderer>();
  // The test keeps its own pointer to the shared material, because reading r.material in the
  // script puts an instance in the renderer's slot.
  r->setSharedMaterial(shared);
  run(R"lua(
    local r = GameObject.Find("River1"):GetComponent("MeshRenderer")
    local m = r.material
    assert(m.name == "River (Instance)" and r.sharedMaterial == m)
    m.color = Color(0.2, 0.4, 0.6, 1)
    m:SetFloat("_Transparency", 0.5)
    m:SetVector("_Flow", Vector2(1, 2))
    m:SetTexture("_MainTex", "Town/river")
    local v = m:GetVector("_Flow")
    assert(v.x == 1 and v.y == 2 and v.z == 0 and v.w == 0)
    assert(m:GetTexture("_MainTex") == "Town/river" and m.mainTexture == "Town/river")
    assert(m:HasProperty("_Transparency") and not m:HasProperty("_Glow"))
    -- Inline materials and handles in one array; nil slots stay empty.
    r.sharedMaterials = { m, { shader = "Town/Foam", floats = { _Speed = 3 } } }
    local all = r.sharedMaterials
    assert(#all == 2 and all[1] == m and all[2].shader == "Town/Foam" and all[2]:GetFloat("_Speed") == 3)
  )lua");
  EXPECT_EQ(shared->color(), (engine::Color{1, 1, 1, 1}));
  engine::Material* own = r->sharedMaterial();
  ASSERT_NE(own, nullptr);
  EXPECT_FLOAT_EQ(own->color().b, 0.6f);
  // The colour was set with alpha 1, so the 0.5 here comes from _Transparency.
  EXPECT_FLOAT_EQ(own->tint().a, 0.5f);
  EXPECT_NE(errorOf("GameObject.Find('River1'):GetComponent('MeshRenderer').sharedMaterials = { 'No/Such' }")
                .find("no material \"No/Such\""),
            std::string::npos);
  EXPECT_NE(errorOf("GameObject.Find('River1'):GetComponent('MeshRenderer').material:SetVector('_V', 'x')").find("SetVector"),
            std::string::npos);
}

TEST_F(MediaScripts, ScriptsPlayAndReadParticleSystems) {
  frames(1);
  run(R"lua(
    local go = GameObject.New("Effect")
    ps = go:AddComponent("ParticleSystem")
    ps.loop = false
    ps.duration = 1
    ps.startLifetime = 0.5
    ps.emissionRate = 60
    ps:Stop(true, ParticleSystemStopBehavior.StopEmittingAndClear)
    assert(not ps.isPlaying and ps.isStopped)
    ps:Play()
  )lua");
  frames(3);
  // At 60 particles a second, three frames yield three particles, one per frame. None has expired,
  // as each lives half a second.
  EXPECT_TRUE(eval("ps.isPlaying and ps.particleCount == 3 and ps.time > 0 and ps:IsAlive()").asBool());
  run("ps:Pause() ps.time = 0");
  EXPECT_TRUE(eval("ps.isPaused and ps.time == 0").asBool());
  run("ps:Clear() ps:Stop()");
  // IsAlive turns false only after both steps: Clear removes the existing particles and Stop ends
  // the emission that would make new ones.
  EXPECT_TRUE(eval("ps.particleCount == 0 and not ps:IsAlive(false)").asBool());
}

}  // namespace
