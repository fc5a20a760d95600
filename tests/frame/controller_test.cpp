/*
 * Checks how messages sent through the facade are shared out between commands and views: a
 * registered command takes its name over, and views hear the names no command holds. Each test
 * registers listeners on the fixture's host, sends names and compares a shared journal with the
 * expected deliveries, in order. Since the journal outlives a test, the fixture empties it before
 * the test body runs.
 */
#include "frame/controller.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/base.h"
#include "frame/facade.h"
#include "tests/frame/frame_fixture.h"

using frame::Controller;
using frame::Message;

namespace {

std::vector<std::string> journal;

struct Counting : frame::ControllerCommand {
  // Counts constructions, which shows whether an instance is reused between messages.
  static inline int made = 0;
  Counting() { ++made; }
  void Execute(const Message& m) override { journal.push_back("command:" + m.Name + ":" + m.Body.describe()); }
};

struct Listener : frame::View {
  std::string label;
  void OnMessage(const Message& m) override { journal.push_back(label + ":" + m.Name); }
};

struct ControllerTest : frame_test::FrameTest {
  ControllerTest() {
    journal.clear();
    Counting::made = 0;
  }
  Listener* view(const std::string& label, std::vector<std::string> names) {
    auto* v = host->AddComponent<Listener>();
    v->label = label;
    frame::Base::RegisterMessage(v, names);
    return v;
  }
  void send(const std::string& name) { frame::AppFacade::Instance().SendMessageCommand(name, 1); }
};

}  // namespace

TEST_F(ControllerTest, ACommandClaimsItsNameAndViewsGetTheRest) {
  view("v1", {"A", "B"});
  view("v2", {"B"});
  frame::AppFacade::Instance().RegisterCommand<Counting>("A");
  send("A");
  send("B");
  send("C");
  // C has neither a command nor a view, so it leaves no entry, and v1 does not hear A while the
  // command holds it.
  EXPECT_EQ(journal, (std::vector<std::string>{"command:A:1", "v1:B", "v2:B"}));

  // A fresh command instance per message.
  send("A");
  EXPECT_EQ(Counting::made, 2);

  // Removing the command hands A back to v1, whose own registration was never dropped.
  frame::AppFacade::Instance().RemoveCommand("A");
  journal.clear();
  send("A");
  EXPECT_EQ(journal, (std::vector<std::string>{"v1:A"}));
}

TEST_F(ControllerTest, MultiCommandsAndViewRemoval) {
  frame::AppFacade::Instance().RegisterMultiCommand<Counting>({"X", "Y"});
  EXPECT_TRUE(frame::AppFacade::Instance().HasCommand("X"));
  EXPECT_TRUE(frame::AppFacade::Instance().HasCommand("Y"));
  frame::AppFacade::Instance().RemoveMultiCommand({"X", "Y"});
  EXPECT_FALSE(frame::AppFacade::Instance().HasCommand("X"));

  Listener* v = view("v", {"A", "B"});
  frame::Base::RemoveMessage(v, {"A"});
  send("A");
  send("B");
  EXPECT_EQ(journal, (std::vector<std::string>{"v:B"}));
  frame::Base::RemoveMessage(v, {"B"});
  // An empty list registers nothing, so B stays unheard and the journal keeps its one entry.
  frame::Base::RegisterMessage(v, {});
  send("B");
  EXPECT_EQ(journal.size(), 1u);
}

TEST_F(ControllerTest, ADestroyedViewIsNoLongerCalled) {
  view("first", {"A"});
  Listener* gone = view("gone", {"A"});
  engine::Destroy(gone);
  // The frame lets the destruction take effect before the message goes out.
  tw.frames(1);
  send("A");
  EXPECT_EQ(journal, (std::vector<std::string>{"first:A"}));
}

TEST_F(ControllerTest, AViewRemovedByAnEarlierViewIsSkipped) {
  Listener* second = nullptr;
  struct Remover : frame::View {
    Listener** victim;
    void OnMessage(const Message&) override {
      journal.push_back("remover");
      frame::Base::RemoveMessage(*victim, {"A"});
    }
  };
  auto* remover = host->AddComponent<Remover>();
  // The victim is reached through the address of a local because it is created only after the
  // remover has registered. That order puts it later in the delivery, so the sender must notice a
  // removal made while it is still delivering.
  remover->victim = &second;
  frame::Base::RegisterMessage(remover, {"A"});
  second = view("second", {"A"});
  send("A");
  EXPECT_EQ(journal, (std::vector<std::string>{"remover"}));
}
