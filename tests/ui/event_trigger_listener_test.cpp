// Pointer and selection events from fingers on the screen to the listeners' handlers.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/ui/ui_fixture.h"
#include "ui/event_trigger_listener.h"

using engine::GameObject;
using engine::Value;
using ui::EventTriggerListener;

namespace {

// Simulated taps and drags pass through the event system into listener components, and the
// handlers' notes in `heard` are compared with an expected sequence. Handlers are attached in two
// ways: on the shared listener that `Get` returns, which passes the object alone, or through the
// `Add...` calls, which use a component per event and pass the event record too. `heard` grows
// until a test clears it, so a step that checks only its own events clears it first. The last test
// repeats both ways with script functions, which collect their notes in a script table instead.
struct ListenerTest : ui_test::UiTest {
  std::vector<std::string> heard;
  GameObject* box = nullptr;    // 300 px square at the middle of the screen
  GameObject* badge = nullptr;  // a child of the box, no listener of its own
  GameObject* other = nullptr;  // elsewhere

  ListenerTest() {
    box = panel("Box", {540, 960}, 300);
    badge = panel("Badge", {540, 960}, 50, box);
    other = panel("Other", {540, 300}, 100);
  }
  // A handler that notes `what`, the object it got and, with a record, the record's class.
  engine::CallablePtr note(const std::string& what) {
    // The argument count shows in the note: a handler given only the object writes "click:Box",
    // one given the record as well writes "click:Box:PointerEventData". The record arrives as an
    // object id, so its class name has to be looked up in the object table.
    return ui::hostHandler([this, what](std::span<const Value> args) {
      std::string line = what;
      if (!args.empty()) line += ":" + engine::ValueTraits<GameObject*>::from(args[0])->name();
      if (args.size() > 1) line += ":" + engine::ObjectTable::find(args[1].asObject())->type()->name;
      heard.push_back(line);
    });
  }
  void listenAll(GameObject* go) {
    EventTriggerListener* l = EventTriggerListener::Get(go);
    l->onClick.add(note("click"));
    l->onDown.add(note("down"));
    l->onEnter.add(note("enter"));
    l->onExit.add(note("exit"));
    l->onUp.add(note("up"));
    l->onSelect.add(note("select"));
    l->onUpdateSelect.add(note("updateSelect"));
  }
  // Reading the notes does not empty `heard`; a second gesture without a `heard.clear()` in
  // between would be appended to the first one's notes.
  std::string joined() const {
    std::string out;
    for (const auto& h : heard) out += (out.empty() ? "" : " ") + h;
    return out;
  }
};

TEST_F(ListenerTest, ATapRaisesEveryEventOnTheObjectInOrder) {
  listenAll(box);
  EXPECT_EQ(EventTriggerListener::Get(box), EventTriggerListener::Get(box));
  tap({540, 960});
  // Down comes before select because the press is what selects the box. The box stays selected
  // once the finger is gone, which is why updateSelect is heard again after exit.
  EXPECT_EQ(joined(),
            "enter:Box down:Box select:Box updateSelect:Box up:Box click:Box exit:Box updateSelect:Box");
  EXPECT_EQ(ui::EventSystem::currentSelectedGameObject(), box);

  // A tap on the child reaches the parent's listener; a tap on nothing clears the selection.
  heard.clear();
  // This point is 5 px off the centre both ways, inside the 50 px badge. The badge has no
  // listener, so the events go to its parent, and the notes name Box rather than Badge. There is
  // no select this time, since the box is still selected from the first tap.
  tap({545, 965});
  EXPECT_EQ(joined(), "enter:Box down:Box updateSelect:Box up:Box click:Box exit:Box updateSelect:Box");
  heard.clear();
  tap({100, 100});
  EXPECT_EQ(joined(), "");
  EXPECT_EQ(ui::EventSystem::currentSelectedGameObject(), nullptr);
}

TEST_F(ListenerTest, AClickNeedsTheFingerToStayNearAndEndOnTheSameObject) {
  struct Case {
    const char* name;
    glm::vec2 to;
    const char* want;
  };
  // The wobble moves 6 and 4 px, about 7 px in all, and still counts as a click. The second drag
  // moves 60 and 40 px, about 72 px, yet stays within the box (390..690 by 810..1110), so only the
  // click is lost. The third ends on Other: exit now comes before up, because the finger leaves
  // the box while still down, and the up still goes to the object that was pressed.
  const Case cases[] = {
      {"a small wobble still clicks", {546, 964}, "down:Box up:Box click:Box exit:Box"},
      {"a drag within the object does not", {600, 1000}, "down:Box up:Box exit:Box"},
      {"lifting over another object does not", {540, 300}, "down:Box exit:Box up:Box"},
  };
  EventTriggerListener* l = EventTriggerListener::Get(box);
  l->onDown.add(note("down"));
  l->onUp.add(note("up"));
  l->onClick.add(note("click"));
  l->onExit.add(note("exit"));
  for (const Case& c : cases) {
    heard.clear();
    drag({540, 960}, c.to);
    EXPECT_EQ(joined(), c.want) << c.name;
  }
}

TEST_F(ListenerTest, PerEventListenersGetTheObjectAndTheRecord) {
  EventTriggerListener::AddClick(box, note("click"));
  EventTriggerListener::AddDown(box, note("down"));
  EventTriggerListener::AddEnter(box, note("enter"));
  EventTriggerListener::AddExit(box, note("exit"));
  EventTriggerListener::AddUp(box, note("up"));
  EventTriggerListener::AddSelect(box, note("select"));
  EventTriggerListener::AddUpdateSelected(box, note("updateSelect"));
  tap({540, 960});
  EXPECT_EQ(joined(),
            "enter:Box:PointerEventData down:Box:PointerEventData select:Box:BaseEventData "
            "updateSelect:Box:BaseEventData up:Box:PointerEventData click:Box:PointerEventData "
            "exit:Box:PointerEventData updateSelect:Box:BaseEventData");
  // Each `Add...` call puts a component of its own class on the box, and there must be exactly one
  // of each.
  for (const char* name : {"ClickListener", "DownListener", "EnterListener", "ExitListener", "UpListener",
                           "SelectListener", "UpdateSelectListener"})
    EXPECT_EQ(box->GetComponents(*engine::registry().find(name)).size(), 1u) << name;
}

TEST_F(ListenerTest, HandlersAddTwiceRunTwiceAndRemoveTakesTheLastOne) {
  auto once = note("a");
  auto two = note("b");
  // The list keeps duplicates and the order of adding, so one tap gives a, b, a.
  EventTriggerListener::AddClick(box, once);
  EventTriggerListener::AddClick(box, two);
  EventTriggerListener::AddClick(box, once);
  tap({540, 960});
  EXPECT_EQ(joined(), "a:Box:PointerEventData b:Box:PointerEventData a:Box:PointerEventData");

  heard.clear();
  // Removing takes the last match: a, b, a becomes a, b. Taking the first one would leave b, a,
  // which the next expectation tells apart.
  EventTriggerListener::RemoveClick(box, once);
  EventTriggerListener::RemoveClick(box, note("never added"));
  EventTriggerListener::RemoveDown(box, once);  // no DownListener: nothing changes
  tap({540, 960});
  EXPECT_EQ(joined(), "a:Box:PointerEventData b:Box:PointerEventData");
  // Removing from an event that has no listener must not create the component as a side effect.
  EXPECT_EQ(box->GetComponent<ui::DownListener>(), nullptr);
}

TEST_F(ListenerTest, OnlyAClickListenerRunsTheConfiguredEntriesOfItsOwnEvent) {
  auto handler = note("click");
  EventTriggerListener::AddClick(box, handler);
  EventTriggerListener::AddDown(box, note("down"));
  auto* click = box->GetComponent<ui::ClickListener>();
  auto* down = box->GetComponent<ui::DownListener>();
  ASSERT_TRUE(click && down);
  // Both listeners get an entry for their own event, but only "clickEntry" is expected below, and
  // ahead of the click handler. "downEntry" must stay silent although the down handler runs.
  click->AddTrigger(ui::EventTriggerType::PointerClick, [this](ui::BaseEventData&) { heard.push_back("clickEntry"); });
  down->AddTrigger(ui::EventTriggerType::PointerDown, [this](ui::BaseEventData&) { heard.push_back("downEntry"); });
  tap({540, 960});
  EXPECT_EQ(joined(), "down:Box:PointerEventData clickEntry click:Box:PointerEventData");

  // Without handlers the listener stays, and a click runs the configured entries only.
  heard.clear();
  // The down handler is still attached, so its note remains in the second tap's result while the
  // click handler's note is gone.
  EventTriggerListener::RemoveClick(box, handler);
  EXPECT_EQ(box->GetComponent<ui::ClickListener>(), click);
  EXPECT_TRUE(click->onClick.empty());
  tap({540, 960});
  EXPECT_EQ(joined(), "down:Box:PointerEventData clickEntry");
}

TEST_F(ListenerTest, ScriptsSelectObjectsAndDisabledListenersHearNothing) {
  listenAll(box);
  // Selecting from code needs no pointer, so select and updateSelect arrive without enter, down or
  // up.
  ui::EventSystem::SetSelectedGameObject(box);
  tw.frames(1);
  EXPECT_EQ(joined(), "select:Box updateSelect:Box");

  heard.clear();
  EventTriggerListener::Get(other);  // the events still run for the rest of the screen
  // With its only listener disabled the box no longer takes the tap at all: the selection made
  // above is cleared, just as by a tap on nothing.
  EventTriggerListener::Get(box)->setEnabled(false);
  tap({540, 960});
  EXPECT_EQ(joined(), "");
  EXPECT_EQ(ui::EventSystem::currentSelectedGameObject(), nullptr);
}

TEST_F(ListenerTest, ScriptHandlersHearEveryEvent) {
  // The functions set on the shared listener get no `ev`, so their notes end at the object's name;
  // those added per event append the pointer's x, 540. `clickRecord` is global because the second
  // script must pass the very same function to `RemoveClick`.
  run(R"(
    heard = {}
    local box = GameObject.Find("Canvas/Box")
    local function note(what) return function(go, ev)
      local line = what .. ":" .. go.name
      if ev then line = line .. ":" .. math.floor(ev.position and ev.position.x or -1) end
      heard[#heard + 1] = line
    end end
    local l = EventTriggerListener.Get(box)
    l.onClick = note("click")
    l.onDown = note("down")
    l.onEnter = note("enter")
    l.onExit = note("exit")
    l.onUp = note("up")
    l.onSelect = note("select")
    l.onUpdateSelect = note("updateSelect")
    assert(EventTriggerListener.Get(box) == l)
    clickRecord = note("Click")
    EventTriggerListener.AddClick(box, clickRecord)
    EventTriggerListener.AddDown(box, note("Down"))
    EventTriggerListener.AddEnter(box, note("Enter"))
    EventTriggerListener.AddExit(box, note("Exit"))
    EventTriggerListener.AddUp(box, note("Up"))
    EventTriggerListener.AddSelect(box, function(go, ev) heard[#heard + 1] = "Select:" .. ev.selectedObject.name end)
    EventTriggerListener.AddUpdateSelected(box, function(go, ev) heard[#heard + 1] = "UpdateSelect:" .. go.name end)
  )");
  tap({540, 960});
  // Each object's components hear an event in the order they were added: the listener first.
  EXPECT_EQ(eval("table.concat(heard, ' ')").asString(),
            "enter:Box Enter:Box:540 down:Box Down:Box:540 select:Box Select:Box updateSelect:Box "
            "UpdateSelect:Box up:Box Up:Box:540 click:Box Click:Box:540 exit:Box Exit:Box:540 "
            "updateSelect:Box UpdateSelect:Box");

  run(R"(
    heard = {}
    EventTriggerListener.RemoveClick(GameObject.Find("Canvas/Box"), clickRecord)
    EventTriggerListener.Get(GameObject.Find("Canvas/Box")).onClick = nil
  )");
  tap({540, 960});
  // "lick" matches both "click" and "Click", so one search proves that the cleared `onClick` and
  // the removed record handler are both silent.
  EXPECT_EQ(eval("table.concat(heard, ' ')").asString().find("lick"), std::string::npos);
}

}  // namespace
