/*
 * Feeds JSON lines to an `EventInjector` and checks what a test world does with them frame by
 * frame. The usual path is to load text, attach the injector to the world and run frames; each
 * line's effect is then looked for in the platform state, the frame keyboard, a listener or an
 * added handler. `pending()` tells how many loaded events still wait. The refusal tests need no
 * world, because a bad line throws `InjectError` while the text is being loaded.
 */
#include "engine/input/inject.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/input.h"
#include "engine/core/platform.h"
#include "tests/support/test_world.h"

namespace {

using engine::EventInjector;
using engine::InjectError;
using engine::Phase;
using engine::Reachability;
using testing_support::TempDir;
using testing_support::TestWorld;

// Records, in each frame's input phase, what the platform says then.
struct InputPhaseLog {
  // One frame's snapshot. The values are copied when the input phase runs, so later events can't
  // change an earlier entry.
  struct Seen {
    std::int64_t frame;
    bool paused;
    bool focused;
    Reachability network;
  };
  // The hook captures `this`, so a log must stay at one address for as long as the hook can fire;
  // copying or moving it would leave the callback writing to the old object.
  explicit InputPhaseLog(engine::World& w)
      : hook(w.onPhase(Phase::Input, [this, &w] {
          seen.push_back({w.time().frameCount, w.platform().paused(), w.platform().focused(), w.platform().reachability()});
        })) {}
  // Declared before `hook` because members are built in this order and destroyed in reverse: the
  // vector exists before the callback is registered and outlives the hook.
  std::vector<Seen> seen;
  engine::World::PhaseHook hook;
};

// The log hooks the input phase before the injector is attached, yet it must already see the
// events of the same frame. Delivery therefore has to come ahead of input hooks that were
// registered earlier.
TEST(EventInjector, EventsArriveInTheInputPhaseOfTheirFrame) {
  TestWorld tw;
  // Gives the network a known start value, which frames 1 and 2 must still show before the wifi
  // line of frame 3.
  tw->platform().overrideReachability(Reachability::NotReachable);
  InputPhaseLog log(tw.world());
  EventInjector injector;
  // The line for frame 4 stands before the one for frame 3 on purpose: the frame number decides
  // when an event arrives, not its place in the text.
  injector.loadText(R"({"frame": 2, "event": "pause"}
{"frame": 4, "event": "resume"}
{"frame": 3, "event": "network", "network": "wifi"}
{"frame": 5, "event": "blur"}
{"frame": 6, "event": "network", "network": "mobile"}
)",
                    "events.jsonl");
  injector.attach(tw.world());
  // Attaching delivers nothing by itself; all five events wait until frames run.
  EXPECT_EQ(injector.pending(), 5u);
  tw.frames(6);

  ASSERT_EQ(log.seen.size(), 6u);
  // Index i stands for frame i + 1. The pause of frame 2 shows at index 1 and lasts through index
  // 2, and the resume of frame 4 clears it at index 3.
  const bool paused[] = {false, true, true, false, false, false};
  // Pausing leaves the focus alone, so frames 2 and 3 are paused but focused. The blur of frame 5
  // is what turns index 4 to false.
  const bool focused[] = {true, true, true, true, false, false};
  const Reachability network[] = {Reachability::NotReachable, Reachability::NotReachable, Reachability::ViaLocalAreaNetwork,
                                  Reachability::ViaLocalAreaNetwork, Reachability::ViaLocalAreaNetwork,
                                  Reachability::ViaCarrierData};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(log.seen[i].frame, static_cast<std::int64_t>(i + 1));
    EXPECT_EQ(log.seen[i].paused, paused[i]) << "frame " << i + 1;
    EXPECT_EQ(log.seen[i].focused, focused[i]) << "frame " << i + 1;
    EXPECT_EQ(log.seen[i].network, network[i]) << "frame " << i + 1;
  }
  EXPECT_EQ(injector.pending(), 0u);
}

// Both orders of the same two lines are run, since a single order could pass by luck. With pause
// last the world must end paused, with resume last it must not.
TEST(EventInjector, EventsOfOneFrameArriveInFileOrder) {
  for (const bool pauseLast : {false, true}) {
    TestWorld tw;
    EventInjector injector;
    const std::string pause = R"({"frame": 2, "event": "pause"})";
    const std::string resume = R"({"frame": 2, "event": "resume"})";
    // A pause on frame 1 makes the resume of frame 2 meaningful in either order.
    injector.loadText(R"({"frame": 1, "event": "pause"})"
                      "\n" +
                          (pauseLast ? resume + "\n" + pause : pause + "\n" + resume),
                      "events.jsonl");
    injector.attach(tw.world());
    tw.frames(2);
    EXPECT_EQ(tw->platform().paused(), pauseLast);
  }
}

// The frame that receives the quit is still finished and counted, so `run` returns 3 rather than
// 2. The 100 is only a ceiling that a missed quit would run into.
TEST(EventInjector, QuitOnFrameNEndsTheRunAfterThatFrame) {
  TestWorld tw;
  EventInjector injector;
  injector.loadText(R"({"frame": 3, "event": "quit"})", "events.jsonl");
  injector.attach(tw.world());
  EXPECT_EQ(tw->run(100), 3);
  EXPECT_TRUE(tw->quitRequested());
}

TEST(EventInjector, BackKeyAndLowMemoryReachTheirListenersOnTheirFrame) {
  TestWorld tw;
  std::vector<std::int64_t> escapeFrames, lowMemoryFrames;
  // `GetKeyDown` holds just for the frame of the press, so four frames must give a single entry. A
  // key that stayed newly pressed would add frames 3 and 4 as well.
  auto update = tw->onPhase(Phase::Update, [&] {
    if (engine::Input::GetKeyDown(engine::KeyCode::Escape)) escapeFrames.push_back(tw->time().frameCount);
  });
  tw->platform().onLowMemory([&] { lowMemoryFrames.push_back(tw->time().frameCount); });
  EventInjector injector;
  // The back event arrives as the Escape key, while low memory goes to the callback registered on
  // the platform.
  injector.loadText("{\"frame\": 2, \"event\": \"back\"}\n{\"frame\": 3, \"event\": \"low_memory\"}\n", "events.jsonl");
  injector.attach(tw.world());
  tw.frames(4);
  EXPECT_EQ(escapeFrames, std::vector<std::int64_t>{2});
  EXPECT_EQ(lowMemoryFrames, std::vector<std::int64_t>{3});
}

// Three frames run past the event's frame 2 with the injector detached. The event is neither
// delivered nor thrown away, so one stays pending.
TEST(EventInjector, DetachedInjectorFeedsNothing) {
  TestWorld tw;
  EventInjector injector;
  injector.loadText(R"({"frame": 2, "event": "pause"})", "events.jsonl");
  injector.attach(tw.world());
  injector.detach();
  tw.frames(3);
  EXPECT_FALSE(tw->platform().paused());
  EXPECT_EQ(injector.pending(), 1u);
}

// A text that must be refused and the beginning of the message it must give. The tables leave out
// the tail of some messages, such as the column or the full list of keys.
struct BadFile {
  const char* text;
  const char* expected;
};

TEST(EventInjector, MalformedLinesAreRefusedWithFileAndLine) {
  const BadFile cases[] = {
      {"{\"frame\": 1, \"event\": \"pause\"}\n{\"frame\": 2, \"event\": }", "events.jsonl:2: malformed JSON at column"},
      {"[1, 2]", "events.jsonl:1: a line must be a JSON object"},
      {R"({"frame": 1e999, "event": "pause"})", "events.jsonl:1: malformed JSON: a value is out of range"},
      {R"({"event": "pause"})", "events.jsonl:1: \"frame\" is missing"},
      {R"({"frame": 0, "event": "pause"})", "events.jsonl:1: \"frame\" must be a whole number from 1 on"},
      {R"({"frame": 1.5, "event": "pause"})", "events.jsonl:1: \"frame\" must be a whole number from 1 on"},
      {R"({"frame": "2", "event": "pause"})", "events.jsonl:1: \"frame\" must be a whole number from 1 on"},
      {R"({"frame": 2, "event": "explode"})",
       "events.jsonl:1: unknown event \"explode\" (known: pause, resume, focus, blur, back, low_memory, network, quit)"},
      {R"({"frame": 2, "event": 7})", "events.jsonl:1: unknown event 7"},
      {R"({"frame": 2, "event": "network"})", "events.jsonl:1: a \"network\" event needs \"network\": \"none\", \"wifi\" or \"mobile\""},
      {R"({"frame": 2, "event": "network", "network": "5g"})", "events.jsonl:1: a \"network\" event needs"},
      // Blank lines count: the bad line is the third.
      {"{\"frame\": 1, \"event\": \"pause\"}\n\n{\"frame\": 2}", "events.jsonl:3: nothing to inject: the line has none of the keys \"event\""},
      {R"({"frame": 2, "vibrate": {"x": 1}})", "events.jsonl:1: nothing to inject: the line has none of the keys \"event\""},
  };
  // A new injector for each case, so the count of 0 at the end speaks for this text alone.
  for (const auto& c : cases) {
    EventInjector injector;
    try {
      injector.loadText(c.text, "events.jsonl");
      // Records the failure without leaving the loop, so the remaining cases still run.
      ADD_FAILURE() << "accepted " << c.text;
    } catch (const InjectError& e) {
      // A prefix test: `rfind` with position 0 can match at the very start only, and gives 0 when
      // it does.
      EXPECT_EQ(std::string(e.what()).rfind(c.expected, 0), 0u) << e.what();
    }
    // A refused file adds nothing.
    EXPECT_EQ(injector.pending(), 0u);
  }
}

// A line needs at least one key that the injector knows. Here "event" is that key and "vibrate" is
// passed over; the table above shows the same key refused when it stands alone.
TEST(EventInjector, KeysOfLaterFeaturesBesideAKnownKeyAreAccepted) {
  TestWorld tw;
  EventInjector injector;
  injector.loadText(R"({"frame": 1, "event": "pause", "vibrate": {"kind": "long"}})", "events.jsonl");
  injector.attach(tw.world());
  tw.frames(1);
  EXPECT_TRUE(tw->platform().paused());
}

TEST(EventInjector, AddedHandlersGetTheirLinesAndRunOnTheirFrame) {
  TestWorld tw;
  EventInjector injector;
  std::vector<std::pair<std::int64_t, int>> touches;
  // The handler runs while the text is loaded and checks the line then; the action it returns runs
  // later, on the line's frame. That is why a bad touch makes `loadText` throw instead of failing
  // in the middle of a run.
  injector.addHandler("touch", [&](const nlohmann::json& line) -> EventInjector::Action {
    const auto& t = line.at("touch");
    // The handler gives only the problem. The loader puts the file name and line in front, as the
    // last check of this test shows.
    if (!t.is_object() || !t.contains("x")) throw InjectError("\"touch\" needs \"x\"");
    const int x = t.at("x").get<int>();
    // `x` is captured by value because it is a local that is gone when the action runs. `touches`
    // belongs to the test and outlives the frames, so a reference will do.
    return [&touches, x](engine::World& w) { touches.emplace_back(w.time().frameCount, x); };
  });
  // The second line has two known keys, and both must act on frame 3: the touch is recorded and
  // the world is paused.
  injector.loadText(R"({"frame": 2, "touch": {"x": 5}}
{"frame": 3, "touch": {"x": 7}, "event": "pause"})",
                    "events.jsonl");
  injector.attach(tw.world());
  tw.frames(3);
  EXPECT_EQ(touches, (std::vector<std::pair<std::int64_t, int>>{{2, 5}, {3, 7}}));
  EXPECT_TRUE(tw->platform().paused());

  try {
    // The leading line break makes the bad line the second one, so the message must say 2.
    injector.loadText("\n{\"frame\": 4, \"touch\": {}}", "more.jsonl");
    FAIL() << "no error";
  } catch (const InjectError& e) {
    EXPECT_EQ(std::string(e.what()), "more.jsonl:2: \"touch\" needs \"x\"");
  }
}

// The quit on frame 1 ends the run after one frame, which proves that the file's content was read.
// A missing file gives the same error type as a malformed one, so callers need a single catch.
TEST(EventInjector, ReadsAFileAndRefusesAMissingOne) {
  TempDir dir;
  const auto file = dir.write("events.jsonl", "{\"frame\": 1, \"event\": \"quit\"}\n");
  TestWorld tw;
  EventInjector injector;
  injector.loadFile(file);
  injector.attach(tw.world());
  EXPECT_EQ(tw->run(10), 1);
  EXPECT_THROW(injector.loadFile(dir.path() / "absent.jsonl"), InjectError);
}

}  // namespace

TEST(EventInjector, KeyAndTextLinesReachTheFrameKeyboard) {
  // The keyboard is reached through static functions, not through the world, so keys left by an
  // earlier test would show up here. The reset at the end does the same for the tests that follow.
  engine::Input::reset();
  TestWorld tw;
  struct Seen {
    std::int64_t frame;
    std::string what;
  };
  std::vector<Seen> seen;
  auto update = tw->onPhase(Phase::Update, [&] {
    using engine::Input;
    using engine::KeyCode;
    std::string s;
    // The order of this list, not that of the events, sets the order of the words. On frame 7
    // Escape is written before Alpha7 although its line comes second.
    for (KeyCode k : {KeyCode::Return, KeyCode::UpArrow, KeyCode::Escape, KeyCode::Q, KeyCode::Alpha7}) {
      if (Input::GetKeyDown(k)) s += " down " + Input::keyName(k);
      if (Input::GetKeyUp(k)) s += " up " + Input::keyName(k);
    }
    if (Input::GetKey(KeyCode::UpArrow)) s += " holding UpArrow";
    if (!Input::inputString().empty()) s += " text " + Input::inputString();
    // Quiet frames leave no entry, so frame 1 is missing from the expected list and seven frames
    // give six entries.
    if (!s.empty()) seen.push_back({tw->time().frameCount, s});
  });
  EventInjector injector;
  // A key without a phase goes down and up within one frame; "down" alone holds it until its "up",
  // here from frame 3 to frame 5. Names may be short or in another case: "up" and "UpArrow" are
  // one key, and "q" is `Q`. A key line types no text, so frame 6 asks for the key and the text
  // separately.
  injector.loadText(R"({"frame": 2, "key": "Return"}
{"frame": 3, "key": {"name": "up", "phase": "down"}}
{"frame": 5, "key": {"name": "UpArrow", "phase": "up"}}
{"frame": 5, "text": "naïve 中文"}
{"frame": 6, "key": {"name": "q"}, "text": "q"}
{"frame": 7, "key": "7"}
{"frame": 7, "key": "escape"}
)",
                    "keys.jsonl");
  injector.attach(tw.world());
  tw.frames(7);
  const std::vector<std::pair<std::int64_t, std::string>> want = {
      {2, " down Return up Return"},
      {3, " down UpArrow holding UpArrow"},
      {4, " holding UpArrow"},
      {5, " up UpArrow text naïve 中文"},
      {6, " down Q up Q text q"},
      {7, " down Escape up Escape down Alpha7 up Alpha7"},
  };
  // Stops here on a wrong count, because the loop below indexes `seen` by the size of `want`.
  ASSERT_EQ(seen.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(seen[i].frame, want[i].first);
    EXPECT_EQ(seen[i].what, want[i].second) << "frame " << seen[i].frame;
  }
  engine::Input::reset();
}

TEST(EventInjector, BadKeyAndTextLinesAreRefusedWithTheirLine) {
  const BadFile cases[] = {
      {"{\"frame\": 1, \"key\": \"Return\"}\n{\"frame\": 2, \"key\": \"Hyper\"}",
       "keys.jsonl:2: unknown key \"Hyper\" (known: Return, Escape,"},
      {R"({"frame": 1, "key": ""})", "keys.jsonl:1: unknown key \"\""},
      {R"({"frame": 1, "key": 13})", "keys.jsonl:1: \"key\" must be a key name or an object"},
      {R"({"frame": 1, "key": {"phase": "down"}})", "keys.jsonl:1: \"key\" needs \"name\""},
      {R"({"frame": 1, "key": {"name": 13}})", "keys.jsonl:1: unknown key 13"},
      {R"({"frame": 1, "key": {"name": "a", "phase": "hold"}})", "keys.jsonl:1: \"key\": \"phase\" must be"},
      {R"({"frame": 1, "text": 5})", "keys.jsonl:1: \"text\" must be a non-empty text"},
      {R"({"frame": 1, "text": ""})", "keys.jsonl:1: \"text\" must be a non-empty text"},
      {"{\"frame\": 1, \"text\": \"ab\\n\"}", "keys.jsonl:1: \"text\" holds a control character"},
      // Bytes that are no UTF-8, in the file itself.
      {"{\"frame\": 1, \"text\": \"a\"}\n{\"frame\": 2, \"text\": \"\xff\xfe\"}", "keys.jsonl:2: malformed JSON"},
      {"{\"frame\": 1, \"text\": \"\xed\xa0\x80\"}", "keys.jsonl:1: malformed JSON"},
      {R"({"frame": 1, "text": "\ud800"})", "keys.jsonl:1: malformed JSON"},
  };
  for (const auto& c : cases) {
    EventInjector injector;
    try {
      injector.loadText(c.text, "keys.jsonl");
      ADD_FAILURE() << "accepted " << c.text;
    } catch (const InjectError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.expected, 0), 0u) << e.what();
    }
    EXPECT_EQ(injector.pending(), 0u);
  }
}
