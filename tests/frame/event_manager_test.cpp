/*
 * Checks a bus that files listeners under event names and calls them with a list of values. Tests
 * add journal listeners to a private bus, dispatch, then compare the journal with the exact lines
 * expected, so a missing, extra or misplaced call fails. Script listeners record their arguments
 * in a shared list instead. A few tests file a second bus with the facade to tell the main bus
 * from the private one. The time tests replace static clock sources, which must be put back
 * afterwards.
 */
#include "frame/event_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "frame/commands.h"
#include "frame/facade.h"
#include "frame/lua_helper.h"
#include "frame/manager_name.h"
#include "tests/frame/frame_fixture.h"

using frame::EventManager;
using frame::ManyParamsAction;
using engine::Value;
using engine::ValueList;
using Kind = frame::EventManager::EntryKind;

namespace {

// Host listeners that write into one journal, each identified by its label.
struct Journal {
  // Lines stand in the order the listeners ran; tests clear them between phases to look at one
  // dispatch alone.
  std::vector<std::string> lines;
  ManyParamsAction listener(const std::string& label) {
    // The journal's address and the label's hash form the identity, so two calls with the same
    // label give equal listeners. That is why a test can remove a listener with a freshly built
    // one. The callback keeps a raw pointer to the journal, which must stay where it is while the
    // listener can run.
    return ManyParamsAction(this, std::hash<std::string>{}(label), [this, label](const ValueList& v) {
      // Only the number of values is noted: label "A" called with {1} writes "A:1".
      lines.push_back(label + ":" + std::to_string(v.size()));
    });
  }
};

// A listener equal to the one registered with this target and key (host listeners compare by identity).
ManyParamsAction same(const void* target, std::uintptr_t key) {
  // The empty body never matters, since the result serves only to name a listener for removal. It
  // lets a callback remove itself without needing its own object.
  return ManyParamsAction(target, key, [](const ValueList&) {});
}

// The test framework builds a new fixture for each test, so the bus and the journal both start
// empty.
struct BusTest : frame_test::FrameTest {
  EventManager bus;  // a private bus, never attached
  Journal journal;
};

}  // namespace

TEST_F(BusTest, OneListenerBecomesAListAndLeavesWithItsLastListener) {
  bus.addListener("e", journal.listener("A"));
  EXPECT_EQ(bus.entryKind("e"), Kind::Single);
  // An equal listener is not added twice, so the entry does not grow into a list.
  bus.addListener("e", journal.listener("A"));
  EXPECT_EQ(bus.entryKind("e"), Kind::Single);
  EXPECT_EQ(bus.listenerCount("e"), 1u);

  // A second, different listener is what turns the single entry into a list.
  bus.addListener("e", journal.listener("B"));
  EXPECT_EQ(bus.entryKind("e"), Kind::List);
  bus.addListener("e", journal.listener("B"));
  EXPECT_EQ(bus.listenerCount("e"), 2u);

  bus.removeListener("e", journal.listener("A"));
  // A list left with one listener stays a list.
  EXPECT_EQ(bus.entryKind("e"), Kind::List);
  bus.Dispatch("e");
  EXPECT_EQ(journal.lines, (std::vector<std::string>{"B:0"}));

  // Removing the last listener drops the whole entry: the kind becomes None, not an empty list.
  bus.removeListener("e", journal.listener("B"));
  EXPECT_EQ(bus.entryKind("e"), Kind::None);
  bus.Dispatch("e");
  EXPECT_EQ(journal.lines.size(), 1u);
}

TEST_F(BusTest, ARepeatedDispatchSeesEveryChangeMadeBetweenDispatches) {
  // Clearing first makes the returned copy hold only what this one dispatch wrote.
  auto dispatch = [&](std::string_view name) {
    journal.lines.clear();
    bus.Dispatch(name);
    return journal.lines;
  };
  using Lines = std::vector<std::string>;
  bus.addListener("e", journal.listener("A"));
  bus.addListener("f", journal.listener("F"));  // a name of the same length
  EXPECT_EQ(dispatch("e"), Lines{"A:0"});
  // The name was dispatched just before this change and is dispatched again just after. A lookup
  // remembered from the earlier dispatch and not refreshed would miss B here, or still call A
  // after the removal below.
  bus.addListener("e", journal.listener("B"));
  EXPECT_EQ(dispatch("e"), (Lines{"A:0", "B:0"}));
  bus.removeListener("e", journal.listener("A"));
  EXPECT_EQ(dispatch("e"), Lines{"B:0"});
  EXPECT_EQ(dispatch("f"), Lines{"F:0"});
  bus.removeHandle("e");
  EXPECT_EQ(dispatch("e"), Lines{});
  bus.addListener("e", journal.listener("C"));
  EXPECT_EQ(dispatch("e"), Lines{"C:0"});
  // No dispatch happens between this removal and the next add, so the entry ends and starts again
  // unseen; a stale memory would still call C.
  bus.removeListener("e", journal.listener("C"));
  bus.addListener("e", journal.listener("D"));
  EXPECT_EQ(dispatch("e"), Lines{"D:0"});
  EXPECT_EQ(dispatch("f"), Lines{"F:0"});
  // Long names are compared in eight-byte steps: a difference in the tail or the overlap still counts.
  bus.addListener("DownloadZIPProgress", journal.listener("long"));
  EXPECT_EQ(dispatch("DownloadZIPProgress"), Lines{"long:0"});
  // The name has 19 characters. This spelling differs in the last one, index 18, which only a
  // comparison of the tail sees. The next differs at index 13, which lies both in the second step
  // (8 to 15) and in the last eight characters (11 to 18).
  EXPECT_EQ(dispatch("DownloadZIPProgresS"), Lines{});
  EXPECT_EQ(dispatch("DownloadZIPPrugress"), Lines{});
  EXPECT_EQ(dispatch("DownloadZIPProgress"), Lines{"long:0"});
}

TEST_F(BusTest, ListenersRunInRegistrationOrderAndNamesAreExact) {
  bus.addListener("Loading", journal.listener("A"));
  bus.addListener("Loading", journal.listener("B"));
  // This name differs only in the case of its first letter, so its listener must stay silent
  // below.
  bus.addListener("loading", journal.listener("lower"));
  bus.Dispatch("Loading", {1});
  EXPECT_EQ(journal.lines, (std::vector<std::string>{"A:1", "B:1"}));
}

TEST_F(BusTest, AddingTheSameListenerTwiceLeavesOneRegistrationThatOneRemovalClears) {
  bus.addListener("e", journal.listener("A"));
  bus.addListener("e", journal.listener("A"));
  bus.Dispatch("e");
  EXPECT_EQ(journal.lines.size(), 1u);
  // Had the second add been kept, this single removal would leave one registration and the next
  // dispatch would write a second line.
  bus.removeListener("e", journal.listener("A"));
  bus.Dispatch("e");
  EXPECT_EQ(journal.lines.size(), 1u);
  EXPECT_EQ(bus.entryKind("e"), Kind::None);
}

TEST_F(BusTest, MissingListenersNamesAndValuesAreIgnored) {
  // An empty listener must not create an entry, or the name would count as having one listener
  // that cannot be called.
  bus.addListener("e", ManyParamsAction());
  EXPECT_EQ(bus.entryKind("e"), Kind::None);
  // Unknown names are accepted by removal, handle removal and dispatch alike; callers need not
  // check first.
  bus.removeListener("nothing", journal.listener("A"));
  bus.removeHandle("nothing");
  bus.Dispatch("nothing", {1, 2});

  bus.addListener("e", journal.listener("A"));
  // Removing an empty listener matches nothing, so A is still there for the dispatch below.
  bus.removeListener("e", ManyParamsAction());
  bus.Dispatch("e");  // no value array: the listener sees an empty one
  EXPECT_EQ(journal.lines, (std::vector<std::string>{"A:0"}));
}

TEST_F(BusTest, SevenValuesReachEveryListenerEightReachNone) {
  // The list is shared with the script callable, which appends the arguments of each call to it.
  auto calls = std::make_shared<std::vector<ValueList>>();
  bus.addListener("e", journal.listener("host"));
  bus.addListener("e", ManyParamsAction(std::make_shared<frame_test::TestCallable>(1, calls)));

  // Seven values of mixed types are the most that get through, and both kinds of listener must
  // receive them.
  const ValueList seven{1, 2.5, true, "four", 5, 6, 7};
  bus.Dispatch("e", seven);
  EXPECT_EQ(journal.lines, (std::vector<std::string>{"host:7"}));
  ASSERT_EQ(calls->size(), 1u);
  EXPECT_EQ(calls->at(0), seven);  // the script function gets the values as its arguments, in order

  ValueList eight = seven;
  eight.push_back(8);
  // One value too many drops the whole dispatch; the list is not cut down to seven.
  bus.Dispatch("e", eight);
  // Invoke calls a listener without going through a bus and keeps the same limit, so "direct"
  // leaves no line.
  EventManager::Invoke(journal.listener("direct"), eight);
  EXPECT_EQ(journal.lines.size(), 1u);
  EXPECT_EQ(calls->size(), 1u);
}

TEST_F(BusTest, RemoveHandleDropsEveryListenerAndANewOneStartsFresh) {
  bus.addListener("e", journal.listener("A"));
  bus.addListener("e", journal.listener("B"));
  bus.removeHandle("e");
  EXPECT_EQ(bus.entryKind("e"), Kind::None);
  bus.addListener("e", journal.listener("C"));
  // Single, not List: nothing of the old two-listener entry survived the removal.
  EXPECT_EQ(bus.entryKind("e"), Kind::Single);
  bus.Dispatch("e");
  EXPECT_EQ(journal.lines, (std::vector<std::string>{"C:0"}));
}

TEST_F(BusTest, ChangesDuringADispatchTakeEffectWithoutDisturbingIt) {
  // The only listener removes itself.
  ManyParamsAction self(&bus, 1, [&](const ValueList&) {
    journal.lines.push_back("self");
    // The listener is removed while its own callback is running, which also ends the entry the bus
    // is dispatching.
    bus.removeListener("solo", same(&bus, 1));
  });
  bus.addListener("solo", self);
  bus.Dispatch("solo");
  // The second dispatch finds no entry, so "self" stands in the journal once.
  bus.Dispatch("solo");
  EXPECT_EQ(journal.lines, (std::vector<std::string>{"self"}));
  EXPECT_EQ(bus.entryKind("solo"), Kind::None);

  // The first of three removes the third and adds a fourth: the third is not called now, the fourth
  // first runs in the next dispatch.
  journal.lines.clear();
  // This callback makes its changes on each dispatch. The second time, "third" is already gone and
  // "fourth" is a duplicate, so both calls do nothing and the count settles at three: first,
  // second, fourth.
  bus.addListener("e", ManyParamsAction(&bus, 2, [&](const ValueList&) {
    journal.lines.push_back("first");
    bus.removeListener("e", journal.listener("third"));
    bus.addListener("e", journal.listener("fourth"));
  }));
  bus.addListener("e", journal.listener("second"));
  bus.addListener("e", journal.listener("third"));
  bus.Dispatch("e");
  EXPECT_EQ(journal.lines, (std::vector<std::string>{"first", "second:0"}));
  journal.lines.clear();
  bus.Dispatch("e");
  EXPECT_EQ(journal.lines, (std::vector<std::string>{"first", "second:0", "fourth:0"}));
  EXPECT_EQ(bus.listenerCount("e"), 3u);
}

// More names than the bus remembers, dispatched in turn: names that share a remembered place take
// turns without reaching each other's listeners, and a name gone and back is found anew.
TEST_F(BusTest, ManyNamesInTurnReachOnlyTheirOwnListeners) {
  std::vector<std::string> names;
  // Odd and even numbers get different prefixes, which mixes the name lengths: 1 gives "Event7919"
  // and 2 gives "E15838".
  for (int i = 0; i < 40; ++i) names.push_back((i % 2 ? "Event" : "E") + std::to_string(i * 7919));
  for (const std::string& n : names) bus.addListener(n, journal.listener(n));
  // In the second round each name comes back after the 39 others, when its remembered place may
  // have been taken over.
  for (int round = 0; round < 2; ++round)
    for (const std::string& n : names) {
      journal.lines.clear();
      bus.Dispatch(n, {round});
      EXPECT_EQ(journal.lines, std::vector<std::string>{n + ":1"});
    }
  // Four neighbours cover the cases: 5 loses its only listener, 6 loses its entry, 7 gains a
  // listener and 8 is left alone. So 5 and 6 add no line below.
  bus.removeListener(names[5], journal.listener(names[5]));
  bus.removeHandle(names[6]);
  bus.addListener(names[7], journal.listener("second"));
  journal.lines.clear();
  for (const std::string& n : {names[5], names[6], names[7], names[8]}) bus.Dispatch(n);
  EXPECT_EQ(journal.lines, (std::vector<std::string>{names[7] + ":0", "second:0", names[8] + ":0"}));
  bus.addListener(names[6], journal.listener("back"));
  journal.lines.clear();
  bus.Dispatch(names[6]);
  EXPECT_EQ(journal.lines, std::vector<std::string>{"back:0"});
}

// Enough listeners on one name that the bus finds them by key and closes up removals in batches;
// the script listeners here all share the key 0, so finding one must still compare.
TEST_F(BusTest, ManyListenersOfOneNameKeepTheirOrderThroughAddsRemovalsAndADispatch) {
  auto calls = std::make_shared<std::vector<ValueList>>();
  // Each call makes a new callable, but callables with the same id count as the same function.
  auto script = [&](int id) { return ManyParamsAction(std::make_shared<frame_test::TestCallable>(id, calls)); };
  auto host = [&](int i) { return journal.listener("L" + std::to_string(i)); };
  // Runs first; once armed, it removes the last host listener and brings back a removed one.
  bool armed = false;
  bus.addListener("e", ManyParamsAction(&bus, 8, [&](const ValueList&) {
    // The exchange disarms the listener as it runs, so its changes happen in one dispatch only. It
    // writes no journal line, which keeps it out of the expected order.
    if (!std::exchange(armed, false)) return;
    bus.removeListener("e", host(59));
    bus.addListener("e", host(57));
  }));
  std::vector<std::string> expected;
  for (int i = 0; i < 60; ++i) {
    bus.addListener("e", host(i));
    bus.addListener("e", host(i));  // no second registration
    expected.push_back("L" + std::to_string(i) + ":0");
  }
  for (int i = 0; i < 20; ++i) bus.addListener("e", script(i));
  // The same twenty ids again, all ignored: 1 arming listener, 60 host and 20 script listeners
  // make 81.
  for (int i = 0; i < 20; ++i) bus.addListener("e", script(i));
  EXPECT_EQ(bus.listenerCount("e"), 81u);

  // Every third host listener goes, from the back; every other script listener goes.
  for (int i = 57; i >= 0; i -= 3) {
    bus.removeListener("e", host(i));
    // Going from the back keeps label i at index i until its turn: erasing 57 moves only 58 and
    // 59. From the front, the first erase would shift all later indexes.
    expected.erase(expected.begin() + i);
  }
  // Ids 0, 2 and so on to 18 go, ten in all, so 1 + 40 + 10 = 51 listeners remain.
  for (int i = 0; i < 20; i += 2) bus.removeListener("e", script(i));
  EXPECT_EQ(bus.listenerCount("e"), 81u - 20u - 10u);
  bus.Dispatch("e");
  EXPECT_EQ(journal.lines, expected);
  EXPECT_EQ(calls->size(), 10u);

  // Changes during a dispatch: L59 is not called now, L57 first runs, last, in the next dispatch.
  armed = true;
  // L57 is absent at this point, as 57 was the first index the loop above removed, so adding it
  // back makes a new registration at the end.
  journal.lines.clear();
  bus.Dispatch("e");
  // 59 is not a multiple of three, so L59 survived the loop and is the last expected line; the
  // armed listener removes it before its turn comes.
  expected.pop_back();
  EXPECT_EQ(journal.lines, expected);
  journal.lines.clear();
  bus.Dispatch("e");
  expected.push_back("L57:0");
  EXPECT_EQ(journal.lines, expected);

  // Removing them all, in the order they came, ends the name.
  bus.removeListener("e", same(&bus, 8));
  // Many of these were removed earlier, so the loop also shows that removing an absent listener is
  // harmless in a long list.
  for (int i = 0; i < 60; ++i) bus.removeListener("e", host(i));
  for (int i = 0; i < 20; ++i) bus.removeListener("e", script(i));
  EXPECT_EQ(bus.entryKind("e"), Kind::None);
  EXPECT_EQ(bus.listenerCount("e"), 0u);
}

TEST_F(BusTest, AThrowingListenerEndsTheDispatchAndTheErrorReachesTheDispatcher) {
  bus.addListener("e", journal.listener("A"));
  bus.addListener("e", ManyParamsAction(&bus, 9, [](const ValueList&) { throw std::runtime_error("boom"); }));
  bus.addListener("e", journal.listener("C"));
  // The bus does not catch the exception: the caller gets it with its type intact, and C,
  // registered later, is not called.
  EXPECT_THROW(bus.Dispatch("e"), std::runtime_error);
  EXPECT_EQ(journal.lines, (std::vector<std::string>{"A:0"}));

  // The bus is usable afterwards: a removal takes effect at once.
  bus.removeListener("e", same(&bus, 9));
  bus.Dispatch("e");
  // The first "A:0" is from the dispatch that was cut short, the other two lines from this one.
  EXPECT_EQ(journal.lines, (std::vector<std::string>{"A:0", "A:0", "C:0"}));
}

TEST_F(BusTest, ScriptListenersCompareByTheirFunction) {
  auto calls = std::make_shared<std::vector<ValueList>>();
  auto wrap = [&](int id) { return ManyParamsAction(std::make_shared<frame_test::TestCallable>(id, calls)); };
  // Two separate wrapper objects are equal when their callables stand for the same function.
  EXPECT_EQ(wrap(1), wrap(1));
  EXPECT_FALSE(wrap(1) == wrap(2));
  EXPECT_FALSE(wrap(1) == journal.listener("A"));

  bus.addListener("e", wrap(1));
  bus.addListener("e", wrap(1));
  EXPECT_EQ(bus.listenerCount("e"), 1u);
  bus.removeListener("e", wrap(1));  // a second wrapper of the same function removes it
  EXPECT_EQ(bus.entryKind("e"), Kind::None);

  // A function whose VM is gone is not called.
  auto dead = std::make_shared<frame_test::TestCallable>(3, calls);
  // Nothing was dispatched to the live function above, so any recorded call at the end could only
  // come from this dead one.
  dead->kill();
  bus.addListener("e", ManyParamsAction(dead));
  bus.Dispatch("e");
  EXPECT_TRUE(calls->empty());
}

namespace {
struct Target : engine::Behaviour {
  // Each component keeps its own list, so a call that reached the wrong target would show.
  std::vector<std::string> got;
  void onA(const ValueList&) { got.push_back("a"); }
  void onB(const ValueList&) { got.push_back("b"); }
};
}  // namespace

TEST_F(BusTest, MemberListenersCompareByTargetAndMemberAndSkipADestroyedTarget) {
  auto* go = engine::GameObject::create("t");
  // Both components have the same class and the same owner, so only the target pointer can tell
  // their listeners apart.
  auto* t1 = go->AddComponent<Target>();
  auto* t2 = go->AddComponent<Target>();
  EXPECT_EQ(ManyParamsAction::member<&Target::onA>(t1), ManyParamsAction::member<&Target::onA>(t1));
  EXPECT_FALSE(ManyParamsAction::member<&Target::onA>(t1) == ManyParamsAction::member<&Target::onB>(t1));
  EXPECT_FALSE(ManyParamsAction::member<&Target::onA>(t1) == ManyParamsAction::member<&Target::onA>(t2));

  bus.addListener("e", ManyParamsAction::member<&Target::onA>(t1));
  bus.addListener("e", ManyParamsAction::member<&Target::onB>(t1));
  bus.addListener("e", ManyParamsAction::member<&Target::onA>(t2));
  bus.Dispatch("e");
  EXPECT_EQ(t1->got, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(t2->got, (std::vector<std::string>{"a"}));

  // Destroy only marks the component; the frame stepped next carries it out. The listener for t2
  // stays registered on purpose.
  engine::Destroy(t2);
  tw.frames(1);
  bus.Dispatch("e");  // would touch freed memory if the target were not checked
  // t1 has two listeners and saw two dispatches, so four entries show that the dead target did not
  // stop the others.
  EXPECT_EQ(t1->got.size(), 4u);
}

TEST_F(BusTest, ClearAllEndsTheBusEvenDuringADispatch) {
  bus.addListener("e", ManyParamsAction(&bus, 1, [&](const ValueList&) {
    journal.lines.push_back("clearing");
    // The clear happens inside the first listener, and "later" must then not run even though its
    // dispatch had already begun.
    bus.clearAll();
  }));
  bus.addListener("e", journal.listener("later"));
  bus.addListener("other", journal.listener("other"));
  bus.Dispatch("e");
  EXPECT_EQ(journal.lines, (std::vector<std::string>{"clearing"}));
  EXPECT_TRUE(bus.cleared());

  // Clearing is final: a bus that has been cleared also ignores new listeners.
  bus.addListener("e", journal.listener("new"));
  bus.Dispatch("e");
  bus.Dispatch("other");
  EXPECT_EQ(journal.lines.size(), 1u);
  EXPECT_EQ(bus.entryKind("e"), Kind::None);
}

TEST_F(BusTest, APrivateBusDoesNotMixWithTheMainBus) {
  frame::AppFacade::Instance().AddManager<EventManager>(frame::ManagerName::Event);
  EventManager* main = frame::LuaHelper::GetEventManager();
  ASSERT_NE(main, nullptr);
  // The next checks prove something only if these are two separate buses.
  ASSERT_NE(main, &bus);
  main->addListener("NET_MESSAGE", journal.listener("main"));
  bus.addListener("NET_MESSAGE", journal.listener("private"));
  // Both buses have a listener under this name, so a "main:1" line would mean they share entries.
  bus.Dispatch("NET_MESSAGE", {1});
  EXPECT_EQ(journal.lines, (std::vector<std::string>{"private:1"}));
}

TEST_F(BusTest, DownloadSceneHotfixDispatchesFiveValuesOnTheMainBus) {
  frame::AppFacade::Instance().AddManager<EventManager>(frame::ManagerName::Event);
  EventManager* main = frame::LuaHelper::GetEventManager();
  ValueList got;
  // The values are copied out, as the check runs after the call has returned.
  main->addListener("DownloadHotfix", ManyParamsAction(this, 1, [&](const ValueList& v) { got = v; }));
  bus.addListener("DownloadHotfix", journal.listener("private"));

  const Value sizes(ValueList{Value(120), Value(80)});
  // The call is made on the private bus, yet the event goes out on the main one; the private
  // listener under the same name must stay silent.
  bus.DownloadSceneHotfix(3, 9, sizes, true, "scene_7.upk");
  EXPECT_EQ(got, (ValueList{3, 9, sizes, true, "scene_7.upk"}));
  EXPECT_TRUE(journal.lines.empty());
}

TEST_F(BusTest, ReturnLanguageNamesThePlatformLanguage) {
  // The test platform's language is set by hand, so the result does not depend on the machine.
  tw->platform().systemLanguage = "ChineseSimplified";
  EXPECT_EQ(bus.returnLanguage(), "ChineseSimplified");
}

namespace {
// A guard that puts both clocks back when the test leaves its scope, even early. The sources are
// static and would otherwise stay set for later tests, holding callbacks that refer to dead
// locals.
struct TimeSources {
  ~TimeSources() {
    EventManager::setServerTimeSource({});
    EventManager::setLocalTimeSource({});
  }
};
}  // namespace

TEST_F(BusTest, ZeroTimestampsTruncateToTheStartOfTheDay) {
  TimeSources restore;
  const struct {
    // Seconds since the epoch, and beside them the expected start of that day as decimal text. The
    // last case needs rounding down: plain integer division gives -1 / 86400 = 0, which would put
    // the moment in the wrong day.
    std::int64_t now;
    const char* zero;
  } cases[] = {
      {0, "0"},
      {86399, "0"},
      {86400, "86400"},
      {1709683199, "1709596800"},  // 2024-03-05 23:59:59
      {1709683200, "1709683200"},  // 2024-03-06 00:00:00
      {-1, "-86400"},              // 1969-12-31 23:59:59
  };
  for (const auto& c : cases) {
    // The callback refers to the loop variable, so both sources are set anew for each case before
    // they are read.
    EventManager::setServerTimeSource([&] { return c.now; });
    EventManager::setLocalTimeSource([&] { return c.now; });
    EXPECT_EQ(bus.returnZeroTimestamps(), c.zero) << c.now;
    EXPECT_EQ(bus.returnLocalZeroTimestamps(), c.zero) << c.now;
  }
}

TEST_F(BusTest, LocalZeroTimestampUsesTheDeviceTimeZone) {
  TimeSources restore;
  const char* old = std::getenv("TZ");
  // The text is copied because changing the environment may invalidate the pointer, which
  // afterwards only tells whether the variable was set.
  const std::string saved = old ? old : "";
  // Five hours east of UTC (POSIX writes the offset with the opposite sign).
  setenv("TZ", "XXX-5", 1);
  // The C library rereads the zone here; setting the variable alone need not affect its time
  // functions.
  tzset();
  const std::int64_t before = std::time(nullptr);
  const std::string zero = bus.returnLocalZeroTimestamps();
  const std::int64_t after = std::time(nullptr);
  // An unset variable is unset again rather than left empty, as the two can mean different zones.
  if (old) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
  tzset();
  // The offset is added and not taken off again, so the result counts local seconds. For
  // 1709683199, adding 18000 gives 1709701199, which rounds down to 1709683200: already the next
  // day in this zone.
  auto day = [](std::int64_t t) { return std::to_string((t + 5 * 3600) / 86400 * 86400); };
  // Either reading of the clock, should midnight pass between them.
  EXPECT_TRUE(zero == day(before) || zero == day(after)) << zero;
  EventManager::setServerTimeSource([] { return std::int64_t{1709683199}; });
  EXPECT_EQ(bus.returnZeroTimestamps(), "1709596800");  // the server day ignores the zone
}

TEST_F(BusTest, ScriptsUseTheBusThroughItsRegisteredOperations) {
  const engine::TypeInfo* type = engine::registry().find("EventManager");
  ASSERT_NE(type, nullptr);
  EXPECT_TRUE(type->scriptVisible);
  // Finds an operation by its registered name and calls it on the private bus. Exactly one match
  // is required, so an overload registered under the same name would fail here.
  auto call = [&](const char* name, std::vector<Value> args) {
    auto methods = type->findMethods(name);
    ASSERT_EQ(methods.size(), 1u) << name;
    methods[0]->call(&bus, args);
  };
  auto calls = std::make_shared<std::vector<ValueList>>();
  engine::CallablePtr fn = std::make_shared<frame_test::TestCallable>(5, calls);

  call("addListener", {"e", fn});
  call("Dispatch", {"e", ValueList{1, "two"}});
  // A null value in place of the list still reaches the listener, as a call with no arguments; the
  // eight values on the next line do not.
  call("Dispatch", {"e", Value()});
  call("Dispatch", {"e", ValueList{1, 2, 3, 4, 5, 6, 7, 8}});
  ASSERT_EQ(calls->size(), 2u);
  EXPECT_EQ(calls->at(0), (ValueList{1, "two"}));
  EXPECT_TRUE(calls->at(1).empty());

  // A different callable object with the same id, as when a script passes its function a second
  // time.
  call("removeListener", {"e", engine::CallablePtr(std::make_shared<frame_test::TestCallable>(5, calls))});
  call("Dispatch", {"e", ValueList{1}});
  EXPECT_EQ(calls->size(), 2u);
}
