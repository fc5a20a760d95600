/*
 * Fixes the life cycle of objects and behaviours by running a test world frame by frame and
 * comparing the hooks that ran with an expected list. `Probe` writes its hook calls to the shared
 * `journal`, and tests clear it midway to look only at what follows. Awake, OnEnable and OnDisable
 * run inside the call that causes them, while Start, Update and LateUpdate need a frame, and
 * `Destroy` takes effect at a frame's end. Other tests cover lookup, frame lists, scene reset and
 * application events.
 */
#include "engine/core/game_object.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/world.h"
#include "tests/support/test_world.h"

using namespace engine;

namespace {

// Global because the hooks have no way to reach the running test. The fixture's constructor
// empties it, so entries from one test do not show up in the next.
std::vector<std::string> journal;

// Records every hook it sees, tagged with its label.
class Probe : public Behaviour {
 public:
  std::string label = "p";
  void Awake() override { journal.push_back(label + ".Awake"); }
  void OnEnable() override { journal.push_back(label + ".OnEnable"); }
  void Start() override { journal.push_back(label + ".Start"); }
  void Update() override { journal.push_back(label + ".Update"); }
  void LateUpdate() override { journal.push_back(label + ".LateUpdate"); }
  void OnDisable() override { journal.push_back(label + ".OnDisable"); }
  void OnDestroy() override { journal.push_back(label + ".OnDestroy"); }
};

class Quiet : public Behaviour {
 public:
  // `NoFrameHooks` tells the base class that there is nothing to call each frame, which keeps the
  // component out of the update list.
  Quiet() : Behaviour(NoFrameHooks) {}
};

struct GameObjectTest : ::testing::Test {
  testing_support::TestWorld tw;
  GameObjectTest() {
    // `Probe` has no `bind` function to declare its base, so the link is set by hand on the entry
    // that `add` returns. The lookup of a Probe by the name "Behaviour" depends on it.
    registry().add<Probe>("Probe").base = registry().find<Behaviour>();
    journal.clear();
  }
  // On an active object `AddComponent` runs Awake and OnEnable before it returns, so those two are
  // journaled under the default label "p" and only later hooks carry the new one. On an inactive
  // object every hook comes later and has the given label.
  Probe* probe(GameObject* go, std::string label) {
    Probe* p = go->AddComponent<Probe>();
    p->label = std::move(label);
    return p;
  }
};

}  // namespace

TEST_F(GameObjectTest, HooksRunInEngineOrderAcrossFrames) {
  GameObject* go = GameObject::create("a");
  Probe* p = go->AddComponent<Probe>();
  // Creation runs inside the add call, so the caller sees it done.
  EXPECT_EQ(journal, (std::vector<std::string>{"p.Awake", "p.OnEnable"}));
  // Start appears once, ahead of the first Update; the second frame adds only Update and
  // LateUpdate.
  tw.frames(2);
  EXPECT_EQ(journal, (std::vector<std::string>{"p.Awake", "p.OnEnable", "p.Start", "p.Update", "p.LateUpdate",
                                                "p.Update", "p.LateUpdate"}));
  journal.clear();
  p->setEnabled(false);
  // This frame must add nothing, since the probe is disabled. Enabling it again calls OnEnable but
  // does not repeat Awake.
  tw.frames(1);
  p->setEnabled(true);
  EXPECT_EQ(journal, (std::vector<std::string>{"p.OnDisable", "p.OnEnable"}));
}

TEST_F(GameObjectTest, InactiveObjectDefersAwakeUntilActivation) {
  GameObject* parent = GameObject::create("parent");
  parent->SetActive(false);
  GameObject* child = GameObject::create("child", parent);
  probe(child, "c");
  EXPECT_TRUE(journal.empty());
  // `activeSelf` is the object's own flag and stays true; `activeInHierarchy` also takes the
  // parents into account.
  EXPECT_TRUE(child->activeSelf());
  EXPECT_FALSE(child->activeInHierarchy());
  // A passing frame does not wake the child: only the activation of its parent does, and then at
  // once.
  tw.frames(1);
  EXPECT_TRUE(journal.empty());
  parent->SetActive(true);
  EXPECT_EQ(journal, (std::vector<std::string>{"c.Awake", "c.OnEnable"}));
  journal.clear();
  parent->SetActive(false);
  EXPECT_EQ(journal, (std::vector<std::string>{"c.OnDisable"}));
}

TEST_F(GameObjectTest, PerFrameHooksFollowCreationOrderEvenAfterReEnable) {
  GameObject* go = GameObject::create("a");
  Probe* first = probe(go, "1");
  probe(go, "2");
  tw.frames(1);
  // Disabling and enabling takes the first probe out of the frame order and back in. It must
  // return to its place ahead of the second, not to the end. The expected list also shows that all
  // Updates come before the first LateUpdate.
  first->setEnabled(false);
  first->setEnabled(true);
  journal.clear();
  tw.frames(1);
  EXPECT_EQ(journal, (std::vector<std::string>{"1.Update", "2.Update", "1.LateUpdate", "2.LateUpdate"}));
}

TEST_F(GameObjectTest, ComponentAddedDuringUpdateStartsNextFrameBeforeItsFirstUpdate) {
  struct Spawner : Behaviour {
    // Without this flag each Update would add another probe, and the second frame would journal
    // more than one.
    bool done = false;
    void Update() override {
      if (done) return;
      done = true;
      struct LateProbe : Probe {
        // Set in the constructor, so the label is in place before `AddComponent` runs Awake. The
        // `probe` helper would be too late for that.
        LateProbe() { label = "late"; }
      };
      gameObject()->AddComponent<LateProbe>();
    }
  };
  GameObject::create("a")->AddComponent<Spawner>();
  tw.frames(1);
  // Awake and OnEnable run at once; LateUpdate waits for Start.
  EXPECT_EQ(journal, (std::vector<std::string>{"late.Awake", "late.OnEnable"}));
  tw.frames(1);
  EXPECT_EQ(journal, (std::vector<std::string>{"late.Awake", "late.OnEnable", "late.Start", "late.Update",
                                                "late.LateUpdate"}));
}

TEST_F(GameObjectTest, DestructionIsDeferredToTheEndOfTheFrameAndHandlesGoMissing) {
  GameObject* parent = GameObject::create("parent");
  GameObject* child = GameObject::create("child", parent);
  probe(child, "c");
  // A `Ref` tests false once its object is gone, so it can be asked after the frame in which the
  // raw pointers become invalid.
  Ref<GameObject> parentRef(parent);
  Ref<GameObject> childRef(child);
  Ref<Probe> probeRef(child->GetComponent<Probe>());
  tw.frames(1);
  journal.clear();

  // Only marks the parent: the child still gets its Update and LateUpdate in the coming frame,
  // then OnDisable and OnDestroy.
  Destroy(parent);
  EXPECT_TRUE(parentRef) << "still there until the end of the frame";
  tw.frames(1);
  EXPECT_FALSE(parentRef);
  EXPECT_FALSE(childRef);
  EXPECT_FALSE(probeRef);
  // The child was destroyed with its parent; it ran its frame hooks before the end of that frame.
  EXPECT_EQ(journal, (std::vector<std::string>{"c.Update", "c.LateUpdate", "c.OnDisable", "c.OnDestroy"}));
  EXPECT_EQ(tw->activeScene().rootCount(), 0u);
}

TEST_F(GameObjectTest, DestroyedComponentLeavesItsObject) {
  GameObject* go = GameObject::create("a");
  Probe* p = probe(go, "p");
  Ref<Probe> ref(p);
  Destroy(p);
  // The component is already hidden from lookup although its removal waits for the end of the
  // frame.
  EXPECT_EQ(go->GetComponent<Probe>(), nullptr) << "a component being destroyed is no longer found";
  tw.frames(1);
  EXPECT_FALSE(ref);
  // The one component left is the transform.
  EXPECT_EQ(go->components().size(), 1u);
  // Destroying the transform alone is refused.
  Destroy(go->transform());
  tw.frames(1);
  EXPECT_NE(go->transform(), nullptr);
}

TEST_F(GameObjectTest, DelayedDestroyWaitsForGameTime) {
  testing_support::TestWorld slow(0.25);  // a second world, current while it lives
  GameObject* go = GameObject::create("a");
  Ref<GameObject> ref(go);
  // The 1.2 seconds lie between two frame times. With steps of 0.25 the fifth frame is at 1.0 and
  // the sixth at 1.25, so rounding of the float cannot decide the result.
  Destroy(go, 1.2f);
  slow.frames(5);  // 0 .. 1.0 s
  EXPECT_TRUE(ref);
  slow.frames(1);  // 1.25 s
  EXPECT_FALSE(ref);
}

TEST_F(GameObjectTest, IdleBehavioursStayOutOfTheFrameLists) {
  GameObject* go = GameObject::create("a");
  for (int i = 0; i < 10; ++i) go->AddComponent<Quiet>();
  GameObject* off = GameObject::create("off");
  off->SetActive(false);
  for (int i = 0; i < 10; ++i) probe(off, "x");
  // Neither group counts: the ten Quiet components have no frame hooks, and the ten probes sit on
  // an inactive object. One probe on an active object then brings the count to 1.
  EXPECT_EQ(tw->updateListSize(), 0u);
  probe(go, "on");
  EXPECT_EQ(tw->updateListSize(), 1u);
}

TEST_F(GameObjectTest, FindByNamePathAndTagSeesOnlyActiveObjects) {
  GameObject* ui = GameObject::create("UI");
  GameObject* panel = GameObject::create("Panel", ui);
  GameObject* button = GameObject::create("Button", panel);
  button->setTag("Clickable");
  GameObject* hidden = GameObject::create("Hidden", ui);
  hidden->SetActive(false);

  // A bare name is found at any depth, while a name with a slash is a path from a root, with or
  // without a leading slash.
  EXPECT_EQ(GameObject::Find("Button"), button);
  EXPECT_EQ(GameObject::Find("UI/Panel/Button"), button);
  EXPECT_EQ(GameObject::Find("/UI/Panel"), panel);
  EXPECT_EQ(GameObject::Find("Hidden"), nullptr);
  EXPECT_EQ(GameObject::Find("Panel/Button"), nullptr) << "a path starts at a root";
  EXPECT_EQ(GameObject::FindWithTag("Clickable"), button);
  EXPECT_EQ(ui->transform()->Find("Hidden"), hidden->transform()) << "transform search includes inactive";
  button->SetActive(false);
  // The tag search skips the button as soon as it is inactive and answers with an empty list.
  EXPECT_TRUE(GameObject::FindGameObjectsWithTag("Clickable").empty());
}

TEST_F(GameObjectTest, ComponentsAreFoundByTypeNameAndBase) {
  GameObject* root = GameObject::create("root");
  GameObject* kid = GameObject::create("kid", root);
  Probe* p = probe(kid, "p");
  EXPECT_EQ(kid->GetComponent("Probe"), p);
  EXPECT_EQ(kid->GetComponent("Behaviour"), p);
  EXPECT_EQ(kid->GetComponent("NoSuchType"), nullptr);
  EXPECT_EQ(root->GetComponentInChildren<Probe>(), p);
  // The search includes the object it starts from: one transform of `root` and one of `kid`.
  EXPECT_EQ(root->GetComponentsInChildren(*registry().find("Transform")).size(), 2u);
  kid->SetActive(false);
  EXPECT_EQ(root->GetComponentInChildren<Probe>(), nullptr);
  // Passing true includes inactive objects, which are skipped by default.
  EXPECT_EQ(root->GetComponentInChildren<Probe>(true), p);
}

TEST_F(GameObjectTest, SceneResetRunsDestroyHooksAndKeepsPersistentObjects) {
  GameObject* kept = GameObject::create("kept");
  probe(kept, "kept");
  DontDestroyOnLoad(kept);
  probe(GameObject::create("gone"), "gone");
  journal.clear();
  // The destroy hooks run inside this call, without a frame. The persistent object is not disabled
  // and enabled again, so it adds nothing to the journal.
  tw->resetActiveScene("next");
  EXPECT_EQ(journal, (std::vector<std::string>{"gone.OnDisable", "gone.OnDestroy"}));
  EXPECT_EQ(GameObject::Find("kept"), kept);
  EXPECT_EQ(tw->activeScene().name(), "next");
}

TEST_F(GameObjectTest, ApplicationEventsReachEnabledBehaviours) {
  struct Listener : Behaviour {
    std::vector<std::string> seen;
    void OnApplicationPause(bool p) override { seen.push_back(p ? "pause" : "resume"); }
    void OnApplicationFocus(bool f) override { seen.push_back(f ? "focus" : "blur"); }
    void OnApplicationQuit() override { seen.push_back("quit"); }
  };
  auto* l = GameObject::create("l")->AddComponent<Listener>();
  auto* off = GameObject::create("off")->AddComponent<Listener>();
  off->setEnabled(false);
  using K = PlatformEvent::Kind;
  // Six events go in and five calls come out, in the same order: the second Pause has no effect
  // because the application is already paused.
  for (K k : {K::Pause, K::Pause, K::Resume, K::FocusLost, K::FocusGained, K::Quit}) tw->platform().inject({k});
  tw.frames(1);
  EXPECT_EQ(l->seen, (std::vector<std::string>{"pause", "resume", "blur", "focus", "quit"}));
  EXPECT_TRUE(off->seen.empty());
  // The quit event both reaches the behaviours and marks the world as asked to quit.
  EXPECT_TRUE(tw->quitRequested());
}
