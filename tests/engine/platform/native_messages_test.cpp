/*
 * Checks how text messages addressed by object name and method name reach components. A component
 * type first declares the methods that may be called; a message then travels in one of three ways:
 * deliver() runs it at once and returns the outcome, send() hands it to a world from another
 * thread, and an EventInjector plays it from JSON lines on a chosen frame. Listener keeps what
 * arrives along with the frame number and its own count of updates, so the tests can check both
 * content and timing.
 */
#include "engine/platform/native_messages.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/type_registry.h"
#include "engine/engine_types.h"
#include "engine/input/inject.h"
#include "tests/support/test_world.h"

namespace {

using engine::NativeDelivery;
using engine::NativeMessage;
using engine::NativeMessages;
using testing_support::TestWorld;

// Records the payloads it is sent and the frame they came in, and whether its Update had run then.
class Listener : public engine::Behaviour {
 public:
  struct Got {
    std::string method;
    std::string payload;
    std::int64_t frame;
    int updatesBefore;
  };
  std::vector<Got> got;
  int updates = 0;
  void Update() override { ++updates; }
  void record(const std::string& method, const std::string& payload) {
    got.push_back({method, payload, engine::World::current().time().frameCount, updates});
  }
  void Hello(const std::string& payload) { record("Hello", payload); }
  void Fail(const std::string&) { throw std::runtime_error("listener broke"); }
  // Has the same signature as Hello but is never passed to declare(), so the missing declaration
  // alone must keep messages out.
  void NotDeclared(const std::string& payload) { record("NotDeclared", payload); }
};
// Adds no members: it is a separate registered type, used to show declarations taken from the base
// and replaced by its own.
class DerivedListener : public Listener {};

struct NativeMessagesTest : ::testing::Test {
  TestWorld tw;
  NativeMessagesTest() {
    engine::registerEngineTypes();
    // The order matters: find() looks up a type already registered, so Behaviour comes before
    // Listener and Listener before DerivedListener.
    engine::registry().add<Listener>("TestNativeListener").base = engine::registry().find<engine::Behaviour>();
    engine::registry().add<DerivedListener>("TestNativeDerivedListener").base = engine::registry().find<Listener>();
    NativeMessages::declare("TestNativeListener", "Hello", &Listener::Hello);
    NativeMessages::declare("TestNativeListener", "Fail", &Listener::Fail);
  }
};

TEST_F(NativeMessagesTest, ReachesEveryDeclaredReceiverOnTheNamedObject) {
  engine::GameObject* go = engine::GameObject::create("Receiver");
  auto* a = go->AddComponent<Listener>();
  auto* b = go->AddComponent<DerivedListener>();  // takes the base class's declaration
  // The receivers run before deliver() returns, so their lists are checked without stepping a
  // frame.
  EXPECT_EQ(NativeMessages::deliver({"Receiver", "Hello", "hi"}), NativeDelivery::Delivered);
  ASSERT_EQ(a->got.size(), 1u);
  ASSERT_EQ(b->got.size(), 1u);
  EXPECT_EQ(a->got[0].payload, "hi");
  EXPECT_EQ(b->got[0].payload, "hi");
}

TEST_F(NativeMessagesTest, UnknownReceiversAndMethodsAreLoggedAndDropped) {
  engine::GameObject* parent = engine::GameObject::create("Parent");
  engine::GameObject* child = engine::GameObject::create("Child", parent);
  auto* listener = child->AddComponent<Listener>();
  engine::GameObject* hidden = engine::GameObject::create("Hidden");
  hidden->AddComponent<Listener>();
  hidden->SetActive(false);
  // NoReceiver means no object was found, and an inactive one counts as not found. NoMethod means
  // the object is there but none of its components declares the method; for Parent, the listener
  // on its child is not considered.
  struct Case {
    NativeMessage message;
    NativeDelivery expected;
  } cases[] = {
      {{"Nobody", "Hello", "x"}, NativeDelivery::NoReceiver},
      {{"", "Hello", "x"}, NativeDelivery::NoReceiver},
      {{"Hidden", "Hello", "x"}, NativeDelivery::NoReceiver},
      // A path would reach objects below another; receivers are found by name only.
      {{"Parent/Child", "Hello", "x"}, NativeDelivery::NoReceiver},
      {{"Child", "Nope", "x"}, NativeDelivery::NoMethod},
      // A member that exists but was not declared is out of reach.
      {{"Child", "NotDeclared", "x"}, NativeDelivery::NoMethod},
      {{"Parent", "Hello", "x"}, NativeDelivery::NoMethod},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message.object + "." + c.message.method);
    // A fresh capture for each case, so a line logged for one message cannot satisfy the check for
    // the next.
    engine::log::Capture logs;
    EXPECT_EQ(NativeMessages::deliver(c.message), c.expected);
    EXPECT_TRUE(logs.contains("dropped"));
  }
  EXPECT_TRUE(listener->got.empty());
}

TEST_F(NativeMessagesTest, AnyPayloadArrivesUnchanged) {
  auto* listener = engine::GameObject::create("Receiver")->AddComponent<Listener>();
  // The length is given because the text holds a zero byte, where construction from a plain C
  // string would stop.
  const std::vector<std::string> payloads = {"", std::string("\xff\xfe\x00\x01 not utf-8", 15),
                                             std::string(2 * 1024 * 1024, 'p'), "{\"country\":\"DE\"}"};
  for (const std::string& p : payloads) NativeMessages::deliver({"Receiver", "Hello", p});
  ASSERT_EQ(listener->got.size(), payloads.size());
  for (std::size_t i = 0; i < payloads.size(); ++i) EXPECT_EQ(listener->got[i].payload, payloads[i]);
}

TEST_F(NativeMessagesTest, AFailingReceiverIsLoggedAndTheOthersStillRun) {
  // Binds the name Fail to Hello for the derived type, so one message makes the first component
  // throw and the second record it.
  NativeMessages::declare("TestNativeDerivedListener", "Fail", &Listener::Hello);
  engine::GameObject* go = engine::GameObject::create("Receiver");
  go->AddComponent<Listener>();
  auto* derived = go->AddComponent<DerivedListener>();
  engine::log::Capture logs;
  // Delivered even though one receiver threw: the result does not tell whether the calls
  // succeeded.
  EXPECT_EQ(NativeMessages::deliver({"Receiver", "Fail", "boom"}), NativeDelivery::Delivered);
  EXPECT_TRUE(logs.contains("listener broke"));
  ASSERT_EQ(derived->got.size(), 1u);  // its own declaration, nearer than the base's
  EXPECT_EQ(derived->got[0].payload, "boom");
}

TEST_F(NativeMessagesTest, SentFromAnotherThreadItArrivesBeforeTheNextFramesHooks) {
  auto* listener = engine::GameObject::create("Receiver")->AddComponent<Listener>();
  tw.frames(2);
  std::thread native([this] { NativeMessages::send(tw.world(), {"Receiver", "Hello", "from native"}); });
  // Joined first, so the message has surely been sent and the empty list below means it is waiting
  // for a frame.
  native.join();
  EXPECT_TRUE(listener->got.empty());  // not before the frame
  const int updates = listener->updates;
  tw.frames(1);
  ASSERT_EQ(listener->got.size(), 1u);
  EXPECT_EQ(listener->got[0].frame, 3);
  // Two frames have run, so the message arrives in the third; an unchanged count shows that this
  // frame's Update had not run yet.
  EXPECT_EQ(listener->got[0].updatesBefore, updates);
}

TEST_F(NativeMessagesTest, InjectedLinesDeliverOnTheirFrame) {
  auto* listener = engine::GameObject::create("Receiver")->AddComponent<Listener>();
  engine::EventInjector injector;
  // The second line leaves out the payload and arrives as empty text. The third names an object
  // that does not exist, which is logged while the other message of that frame still arrives.
  injector.loadText(R"({"frame": 2, "message": {"object": "Receiver", "method": "Hello", "payload": "two"}}
{"frame": 3, "message": {"object": "Receiver", "method": "Hello"}}
{"frame": 3, "message": {"object": "Elsewhere", "method": "Hello", "payload": "lost"}}
)",
                    "messages.jsonl");
  injector.attach(tw.world());
  engine::log::Capture logs;
  tw.frames(3);
  ASSERT_EQ(listener->got.size(), 2u);
  EXPECT_EQ(listener->got[0].payload, "two");
  EXPECT_EQ(listener->got[0].frame, 2);
  EXPECT_EQ(listener->got[0].updatesBefore, 1);
  EXPECT_EQ(listener->got[1].payload, "");
  EXPECT_EQ(listener->got[1].frame, 3);
  EXPECT_TRUE(logs.contains("Elsewhere.Hello: no receiver object of that name; dropped"));
}

TEST_F(NativeMessagesTest, MalformedInjectedMessagesRefuseTheFile) {
  // Each line breaks one rule: the message must be an object, the receiver and method must be
  // given, the payload must be text, the receiver's name must not be empty, and the method must be
  // a string.
  const char* lines[] = {
      R"({"frame": 1, "message": "Receiver.Hello"})",
      R"({"frame": 1, "message": {"method": "Hello", "payload": "x"}})",
      R"({"frame": 1, "message": {"object": "Receiver", "payload": "x"}})",
      R"({"frame": 1, "message": {"object": "Receiver", "method": "Hello", "payload": 5}})",
      R"({"frame": 1, "message": {"object": "", "method": "Hello"}})",
      R"({"frame": 1, "message": {"object": "Receiver", "method": ["Hello"]}})",
  };
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    engine::EventInjector injector;
    try {
      injector.loadText(line, "bad.jsonl");
      // Reached only if loadText() did not throw.
      ADD_FAILURE() << "accepted";
    } catch (const engine::InjectError& e) {
      // Searching from position 0 backwards matches only at the very start, so the error must open
      // with the file name, the line number and the field at fault; the wording after that is
      // free.
      EXPECT_EQ(std::string(e.what()).rfind("bad.jsonl:1: \"message\"", 0), 0u) << e.what();
    }
    // A refused line leaves nothing queued that could still play on a later frame.
    EXPECT_EQ(injector.pending(), 0u);
  }
}

}  // namespace
