/*
 * Checks the registry that files managers by name and attaches them to one host object, then the
 * start-up command that fills it and the helpers that read it. Recorder managers write into a
 * journal what was already filed when they awoke, which makes the order of events visible. Removal
 * has two stages, the name first and the component at the end of the frame, so several tests step
 * one frame before they look again.
 */
#include "frame/facade.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "frame/base.h"
#include "frame/empty_managers.h"
#include "frame/event_manager.h"
#include "frame/lua_helper.h"
#include "frame/manager_name.h"
#include "frame/pending_managers.h"
#include "frame/timer_manager.h"
#include "tests/frame/frame_fixture.h"

using frame::AppFacade;
using frame::ManagerName;

namespace {

// A manager that notes, in its Awake, which of the names are filed at that moment.
struct Recorder : frame::Manager {
  // Static, because AddManager creates the component itself and leaves no place to hand it a
  // journal. Null means nobody is recording.
  static inline std::vector<std::string>* log = nullptr;
  // The names to look up in Awake; a name appears in the line only if it is filed at that moment.
  static inline std::vector<std::string> watch;
  std::string label;
  void Awake() override {
    std::string seen = "awake:";
    for (const std::string& n : watch)
      if (AppFacade::Instance().GetManager(n)) seen += n + ",";
    if (log) log->push_back(seen);
  }
};

struct RegistryTest : frame_test::FrameTest {
  std::vector<std::string> journal;
  RegistryTest() {
    // The base link makes a Recorder count as a Manager in the engine's type checks, such as the
    // lookup by base class.
    engine::registry().add<Recorder>("Recorder").base = engine::registry().find<frame::Manager>();
    Recorder::log = &journal;
    Recorder::watch = {"First", "Second"};
  }
  // This runs before the journal member is destroyed and before the base fixture is torn down, so
  // a late Awake finds null rather than a dead journal.
  ~RegistryTest() override { Recorder::log = nullptr; }
  AppFacade& facade() { return AppFacade::Instance(); }
  // Counts on the host itself, not through the registry, so a component that was attached but
  // never filed would show.
  std::size_t count(const engine::TypeInfo* t) { return host->GetComponents(*t).size(); }
};

}  // namespace

TEST_F(RegistryTest, AwakeRunsInsideAddManagerBeforeTheNameIsFiled) {
  EXPECT_EQ(facade().AddManager<Recorder>("First"), nullptr);  // a fresh add answers nothing
  EXPECT_EQ(facade().AddManager<Recorder>("Second"), nullptr);
  // The first manager saw neither name, not even its own; the second saw only "First". Code in
  // Awake therefore cannot look its own manager up by name.
  EXPECT_EQ(journal, (std::vector<std::string>{"awake:", "awake:First,"}));
  auto* first = facade().GetManager<Recorder>("First");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->gameObject(), host);
}

TEST_F(RegistryTest, AddManagerOfATakenNameReturnsTheFiledObjectAndAttachesNothing) {
  facade().AddManager<Recorder>("First");
  Recorder* filed = facade().GetManager<Recorder>("First");
  // A taken name answers with the filed object, whereas a fresh add answers null.
  EXPECT_EQ(facade().AddManager<Recorder>("First"), filed);
  EXPECT_EQ(count(engine::registry().find<Recorder>()), 1u);
  // One journal line means that no second Recorder was created and awoken, even briefly.
  EXPECT_EQ(journal.size(), 1u);

  // Filing an existing object respects a taken name too.
  auto* loose = engine::GameObject::create("loose")->AddComponent<Recorder>();
  // This overload files a component that already exists elsewhere, but it does not replace the
  // holder of a taken name.
  facade().AddManager("First", loose);
  EXPECT_EQ(facade().GetManager<Recorder>("First"), filed);
  facade().AddManager("Loose", loose);
  EXPECT_EQ(facade().GetManager<Recorder>("Loose"), loose);
  // A null object leaves the name reading as unfiled.
  facade().AddManager("Nothing", nullptr);
  EXPECT_EQ(facade().GetManager("Nothing"), nullptr);
}

TEST_F(RegistryTest, GetManagerOfTheWrongClassIsAProgrammingError) {
  facade().AddManager<Recorder>("First");
  EXPECT_THROW(facade().GetManager<frame::EventManager>("First"), std::logic_error);
  // Adding under a taken name returns the filed object as the requested class, so it makes the
  // same class check as the lookup.
  EXPECT_THROW(facade().AddManager<frame::EventManager>("First"), std::logic_error);
  // A base class of the filed one is fine.
  EXPECT_NE(facade().GetManager<frame::Manager>("First"), nullptr);
  // An unknown name is an ordinary case and gives null; only a wrong class throws.
  EXPECT_EQ(facade().GetManager<Recorder>("Unfiled"), nullptr);
}

TEST_F(RegistryTest, RemoveManagerForgetsTheNameAndDestroysTheComponentAtTheEndOfTheFrame) {
  facade().AddManager<Recorder>("First");
  // The reference reads as false once its component is destroyed, so it can be tested after the
  // name is gone.
  engine::Ref<Recorder> ref(facade().GetManager<Recorder>("First"));
  facade().RemoveManager("First");
  facade().RemoveManager("Unfiled");
  EXPECT_EQ(facade().GetManager("First"), nullptr);
  // The name is already free while the component still lives, until the frame ends.
  EXPECT_TRUE(ref);
  tw.frames(1);
  EXPECT_FALSE(ref);
  // The name is free again.
  facade().AddManager<Recorder>("First");
  EXPECT_NE(facade().GetManager<Recorder>("First"), nullptr);
}

TEST_F(RegistryTest, ADestroyedManagerReadsAsUnfiledAndCanBeReplaced) {
  facade().AddManager<Recorder>("First");
  // The component is destroyed without telling the registry, so the name's entry is left pointing
  // at a dead object and the lookup has to notice.
  engine::Destroy(facade().GetManager<Recorder>("First"));
  tw.frames(1);
  EXPECT_EQ(facade().GetManager("First"), nullptr);
  // Null here means a fresh add: the dead entry did not count as a taken name.
  EXPECT_EQ(facade().AddManager<Recorder>("First"), nullptr);
  EXPECT_NE(facade().GetManager<Recorder>("First"), nullptr);
}

TEST_F(RegistryTest, WithoutAGameManagerObjectAddManagerFailsAndFilesNothing) {
  engine::DestroyImmediate(host);
  engine::log::Capture capture;
  // Failure gives null just as a successful fresh add does, so a caller can tell them apart only
  // by looking the name up afterwards.
  EXPECT_EQ(facade().AddManager<Recorder>("First"), nullptr);
  EXPECT_EQ(facade().GetManager("First"), nullptr);
  EXPECT_TRUE(journal.empty());
  EXPECT_TRUE(capture.contains("GameManager"));
}

TEST_F(RegistryTest, AllFacadesShareOneRegistry) {
  // A second facade class with its own set-up; a manager added through it must be visible through
  // the application's facade.
  struct EditorFacade : frame::Facade {
    EditorFacade() { InitFramework(); }
  } editor;
  editor.AddManager<Recorder>("First");
  EXPECT_NE(facade().GetManager<Recorder>("First"), nullptr);
}

// ---- the start-up command ----

namespace {
// Lists the class names in the order the components were attached, leaving out those without a
// type and those that are not managers.
std::vector<std::string> managerClassesOn(engine::GameObject* go) {
  std::vector<std::string> names;
  for (const auto& c : go->components())
    if (c->type() && c->type()->isA(*engine::registry().find<frame::Manager>())) names.push_back(c->type()->name);
  return names;
}
}  // namespace

TEST_F(RegistryTest, StartUpAddsTheManagersInTheirFixedOrderOnce) {
  AppFacade::Instance().StartUp();
  // Awake runs inside AddComponent, so the order of the components is the order of creation. The
  // managers that other libraries provide are plain Managers when only the frame is linked.
  const std::vector<std::string> classes = {
      "LuaManager",        "Manager",       "Manager",     "Manager",     "TimerManager",
      "Manager",           "Manager",       "Manager",     "Manager",     "Manager",
      "ObjectPoolManager", "EventManager",  "DataManager", "Manager",     "LocalizationManager",
      "SecurityManager",   "TeachManager",  "SocialManager", "AdManager", "Manager",
      "Manager",           "GameManager"};
  EXPECT_EQ(managerClassesOn(host), classes);

  // Runs parallel to the class list: entry i here is the name under which entry i there is filed.
  // The two often differ, as with "TimeManager" for the class TimerManager.
  const std::vector<std::string> keys = {
      "LuaManager",        "PanelManager",        "CorvaneSDKInitManager", "SoundManager",  "TimeManager",
      "NetworkManager",    "DaataCountRequest",   "ResourceManager",       "ThreadManager", "WebClientManager",
      "ObjectPoolManager", "EventManager",        "DataManager",           "InputManager",  "LocalizationManager",
      "SecurityManager",   "TeachManager",        "SocialManager",         "AdManager",     "FacebookManager2",
      "PlotManager",       "GameManager"};
  for (std::size_t i = 0; i < keys.size(); ++i) {
    engine::Object* filed = AppFacade::Instance().GetManager(keys[i]);
    ASSERT_NE(filed, nullptr) << keys[i];
    EXPECT_EQ(filed->type()->name, classes[i]) << keys[i];
  }
  // The exact spelling of the names matters: the filed one has a double "a", and the usual
  // spelling finds nothing. The timer likewise is not found under its class name.
  EXPECT_EQ(AppFacade::Instance().GetManager("DataCountRequest"), nullptr);
  EXPECT_EQ(AppFacade::Instance().GetManager("TimerManager"), nullptr);

  // The start-up command unregisters itself once it has run, while the message command stays. This
  // is why the second call below adds no managers.
  EXPECT_FALSE(AppFacade::Instance().HasCommand("StartUp"));
  EXPECT_TRUE(AppFacade::Instance().HasCommand("DispatchMessage"));
  AppFacade::Instance().StartUp();
  EXPECT_EQ(managerClassesOn(host).size(), classes.size());
}

namespace {
struct StartUpWatcher : frame::View {
  int seen = 0;
  void OnMessage(const frame::Message& m) override {
    if (m.Name == "StartUp") ++seen;
  }
};
}  // namespace

TEST_F(RegistryTest, ASecondStartUpReachesOnlyViewsListeningToIt) {
  auto* watcher = host->AddComponent<StartUpWatcher>();
  // A view hears only the names it is registered for, so the watcher has to ask for this one.
  frame::Base::RegisterMessage(watcher, {"StartUp"});
  AppFacade::Instance().StartUp();
  EXPECT_EQ(watcher->seen, 0);  // the command claimed the first
  AppFacade::Instance().StartUp();
  // With the command gone after the first run, the same message now goes to the listening view.
  EXPECT_EQ(watcher->seen, 1);
}

TEST_F(RegistryTest, SocketMessagesReachTheScriptsAsKeyAndBuffer) {
  AppFacade::Instance().StartUp();
  // No script host yet: nothing happens.
  AppFacade::Instance().SendMessageCommand("DispatchMessage", engine::ValueList{7, "\x01\x02"});

  // From here on a script host exists and keeps each call it is given; the message sent earlier
  // was dropped, not saved up for it.
  frame_test::RecordingBridge bridge;
  // The length is given because the buffer has a zero byte in the middle; without it the text
  // would end after one byte.
  AppFacade::Instance().SendMessageCommand("DispatchMessage", engine::ValueList{7, std::string("\x01\x00\x02", 3)});
  // A message without a body makes no script call, so the count below stays at one.
  AppFacade::Instance().SendMessageCommand("DispatchMessage");
  ASSERT_EQ(bridge.calls.size(), 1u);
  EXPECT_EQ(bridge.calls[0].module, "Network");
  EXPECT_EQ(bridge.calls[0].function, "OnSocket");
  EXPECT_EQ(bridge.calls[0].args, (engine::ValueList{7, std::string("\x01\x00\x02", 3)}));

  engine::log::Capture capture;
  // A body of the wrong shape is logged and dropped; it neither throws nor reaches the scripts.
  AppFacade::Instance().SendMessageCommand("DispatchMessage", "not a pair");
  EXPECT_EQ(bridge.calls.size(), 1u);
  EXPECT_TRUE(capture.contains("SocketCommand"));
}

TEST_F(RegistryTest, TheDiagnosticViewAppearsOnlyWithAGlobalGenerator) {
  // The object has to exist before start-up, which looks for it then and puts the view on it, not
  // on the host.
  auto* generator = engine::GameObject::create("GlobalGenerator");
  AppFacade::Instance().StartUp();
  EXPECT_EQ(host->GetComponent("AppView"), nullptr);
  auto* view = generator->GetComponent("AppView");
  ASSERT_NE(view, nullptr);
  engine::log::Capture capture;
  // The view shows that it is listening by writing the message's text to the log.
  AppFacade::Instance().SendMessageCommand("UpdateExtract", "extracting 3/10");
  EXPECT_TRUE(capture.contains("extracting 3/10"));
}

// ---- Base accessors and LuaHelper ----

namespace {
struct User : frame::Base {};
}  // namespace

TEST_F(RegistryTest, BaseAccessorsFindManagersOnceRegisteredAndForgetDestroyedOnes) {
  auto* user = engine::GameObject::create("user")->AddComponent<User>();
  // A null answer must not be remembered: the same user finds the timer once it is filed.
  EXPECT_EQ(user->timerManager(), nullptr);
  EXPECT_EQ(user->securityManager(), nullptr);

  facade().AddManager<frame::TimerManager>(ManagerName::Timer);
  auto* timer = facade().GetManager<frame::TimerManager>(ManagerName::Timer);
  ASSERT_NE(timer, nullptr);
  EXPECT_EQ(user->timerManager(), timer);

  // After the frame ends, a pointer the user found earlier would lead to a destroyed object, so
  // the accessor has to answer null.
  facade().RemoveManager(ManagerName::Timer);
  tw.frames(1);
  EXPECT_EQ(user->timerManager(), nullptr);

  facade().AddManager<frame::TimerManager>(ManagerName::Timer);
  EXPECT_EQ(user->timerManager(), facade().GetManager<frame::TimerManager>(ManagerName::Timer));
  // Needed beside the line above, which would also hold if both sides were null.
  EXPECT_NE(user->timerManager(), nullptr);
}

TEST_F(RegistryTest, LuaHelperAsksTheRegistryEveryTime) {
  // Before start-up the helper answers null instead of failing.
  EXPECT_EQ(frame::LuaHelper::GetDCRequest(), nullptr);
  AppFacade::Instance().StartUp();
  EXPECT_EQ(frame::LuaHelper::GetDCRequest(), facade().GetManager<frame::Manager>("DaataCountRequest"));
  EXPECT_EQ(frame::LuaHelper::GetFBManager(), facade().GetManager<frame::Manager>("FacebookManager2"));
  EXPECT_NE(frame::LuaHelper::GetEventManager(), nullptr);

  facade().RemoveManager(ManagerName::Event);
  // No frame has passed, so the component itself still lives; the null answer comes from the freed
  // name alone.
  EXPECT_EQ(frame::LuaHelper::GetEventManager(), nullptr);
}
