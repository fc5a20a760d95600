// Input fields on the keyboard: a click focuses one, the frame's text goes through its filter into
// it, Return submits, Escape ends the editing and is still the back key; touches press buttons and
// toggles unless a mask clips them away.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/input.h"
#include "engine/input/inject.h"
#include "engine/ui/layout.h"
#include "engine/ui/toggle.h"
#include "tests/ui/ui_fixture.h"
#include "ui/input_filed_controller.h"

namespace {

using engine::Input;
using engine::KeyCode;

struct InputFieldTest : ui_test::UiTest {
  std::vector<std::string> heard;
  ui::InputFiledController* name = nullptr;
  ui::InputField* age = nullptr;

  InputFieldTest() {
    Input::reset();
    name = field<ui::InputFiledController>("Name", {300, 1000});
    age = field<ui::InputField>("Age", {700, 1000});
    tw.frames(1);
  }
  ~InputFieldTest() override { Input::reset(); }

  // A 200 px field centred at `at` whose events are written down as "Name changed Bob" and so on.
  template <class F>
  F* field(const std::string& id, glm::vec2 at) {
    auto* f = panel(id, at, 200)->AddComponent<F>();
    f->onValueChanged().AddListener([this, id](const std::string& t) { heard.push_back(id + " changed " + t); });
    f->onEndEdit().AddListener([this, id](const std::string& t) { heard.push_back(id + " ended " + t); });
    f->onSubmit().AddListener([this, id](const std::string& t) { heard.push_back(id + " submitted " + t); });
    return f;
  }
  void press(KeyCode k) {
    Input::keyDown(k);
    Input::keyUp(k);
    tw.frames(1);
  }
  void type(const std::string& text) {
    ASSERT_TRUE(Input::textTyped(text));
    tw.frames(1);
  }
  std::string joined() {
    std::string out;
    for (const auto& h : heard) out += (out.empty() ? "" : ", ") + h;
    heard.clear();
    return out;
  }
};

TEST_F(InputFieldTest, TheFocusedFieldTakesTheKeyboardThroughItsFilter) {
  type("lost");  // no field has the focus yet
  EXPECT_EQ(joined(), "");
  tap({300, 1000});
  EXPECT_TRUE(name->isFocused());
  EXPECT_FALSE(age->isFocused());
  type("Bob😀");  // the emoji is refused by the field's patterns
  press(KeyCode::Backspace);
  EXPECT_EQ(name->text, "Bo");
  EXPECT_EQ(joined(), "Name changed Bob, Name changed Bo");

  // A click elsewhere ends the editing there and starts it here.
  tap({700, 1000});
  EXPECT_FALSE(name->isFocused());
  EXPECT_TRUE(age->isFocused());
  type("4");
  type("2");
  press(KeyCode::Return);
  EXPECT_EQ(joined(), "Name ended Bo, Age changed 4, Age changed 42, Age submitted 42, Age ended 42");
  EXPECT_FALSE(age->isFocused());
  EXPECT_EQ(ui::EventSystem::currentSelectedGameObject(), nullptr);
  type("x");
  press(KeyCode::Return);
  EXPECT_EQ(joined(), "") << "nothing is focused after a submit";
  EXPECT_EQ(age->text, "42");

  // A character outside the basic plane goes whole with one Backspace; the limit counts 16-bit units.
  age->ActivateInputField();
  age->characterLimit = 5;
  type("𝄞é");
  press(KeyCode::Backspace);
  press(KeyCode::Backspace);
  type("abcdef");
  EXPECT_EQ(age->text, "42abc");
  joined();
  // Tapping nothing ends the editing too.
  tap({540, 300});
  EXPECT_EQ(joined(), "Age ended 42abc");
}

TEST_F(InputFieldTest, InjectedLinesClickTypeAndLeaveWithEscapeWhichStaysTheBackKey) {
  std::vector<std::int64_t> backs;
  auto hook = tw->onPhase(engine::Phase::Update, [&] {
    if (Input::GetKeyUp(KeyCode::Escape)) backs.push_back(tw->time().frameCount);
  });
  engine::EventInjector injector;
  const std::int64_t f = tw->time().frameCount;
  injector.loadText("{\"frame\": " + std::to_string(f + 1) + ", \"click\": {\"object\": \"Canvas/Name\"}}\n" +
                        "{\"frame\": " + std::to_string(f + 1) + ", \"text\": \"Zoë\"}\n" +
                        "{\"frame\": " + std::to_string(f + 2) + ", \"key\": \"Escape\"}\n" +
                        "{\"frame\": " + std::to_string(f + 3) + ", \"text\": \"!\"}\n",
                    "keys.jsonl");
  injector.attach(tw.world());
  tw.frames(3);
  EXPECT_EQ(name->text, "Zoë");
  EXPECT_EQ(joined(), "Name changed Zoë, Name ended Zoë") << "Escape ends the editing without a submit";
  EXPECT_EQ(backs, std::vector<std::int64_t>{f + 2});
}

TEST_F(InputFieldTest, AFieldThatCannotTakeTheKeyboardIsLeftAlone) {
  name->interactable = false;
  tap({300, 1000});
  EXPECT_FALSE(name->isFocused());
  name->ActivateInputField();
  type("a");
  EXPECT_EQ(name->text, "");
  name->interactable = true;

  // Hidden while focused: the focus goes quietly and does not come back by itself.
  name->ActivateInputField();
  EXPECT_TRUE(name->isFocused());
  name->gameObject()->SetActive(false);
  name->gameObject()->SetActive(true);
  type("b");
  EXPECT_EQ(name->text, "");
  EXPECT_EQ(joined(), "");
  name->DeactivateInputField();
  EXPECT_EQ(ui::EventSystem::currentSelectedGameObject(), nullptr);

  // A listener that destroys its field at once stops there.
  age->ActivateInputField();
  age->onSubmit().AddListener([this](const std::string&) { engine::DestroyImmediate(age->gameObject()); });
  press(KeyCode::Return);
  EXPECT_EQ(engine::GameObject::Find("Canvas/Age"), nullptr);
  EXPECT_EQ(joined(), "Age submitted ");
}

TEST_F(InputFieldTest, TouchesPressButtonsAndTogglesButNotWhatAMaskClipsAway) {
  engine::GameObject* view = panel("View", {540, 500}, 300);  // (390..690, 350..650)
  view->AddComponent<engine::RectMask2D>();
  int shown = 0, clipped = 0;
  panel("Shown", {540, 500}, 100, view)->AddComponent<engine::Button>()->onClick().AddListener([&] { ++shown; });
  panel("Clipped", {540, 800}, 100, view)->AddComponent<engine::Button>()->onClick().AddListener([&] { ++clipped; });
  auto* mute = panel("Mute", {100, 100}, 100)->AddComponent<engine::Toggle>();
  tw.frames(1);

  tap({540, 500});
  tap({540, 800});
  tap({100, 100});
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(clipped, 0);
  EXPECT_TRUE(mute->isOn());

  // A button pressed while a field has the keyboard takes the selection: the editing ends first.
  name->ActivateInputField();
  tap({540, 500});
  EXPECT_EQ(shown, 2);
  EXPECT_EQ(joined(), "Name ended ");
  // A drag that starts on a button does not press it.
  drag({540, 500}, {540, 560});
  EXPECT_EQ(shown, 2);
}

TEST_F(InputFieldTest, ScriptsReachFieldsTogglesLayoutAndKeys) {
  engine::GameObject* tabs = panel("Tabs", {540, 1500}, 400);
  tabs->AddComponent<engine::ToggleGroup>();
  tabs->AddComponent<engine::HorizontalLayoutGroup>();
  for (const char* id : {"1", "2", "3"}) {
    auto* t = panel(id, {0, 0}, 100, tabs)->AddComponent<engine::Toggle>();
    t->setGroup(tabs->GetComponent<engine::ToggleGroup>());
  }
  tw.frames(1);
  run(R"(
    heard = {}
    local group = GameObject.Find("Canvas/Tabs"):GetComponent("ToggleGroup")
    local layout = GameObject.Find("Canvas/Tabs"):GetComponent("HorizontalLayoutGroup")
    layout.padding = {10, 0, 0, 0}
    layout.spacing = 20
    layout.childAlignment = 3
    LayoutRebuilder.ForceRebuildLayoutImmediate(layout.gameObject:GetComponent("RectTransform"))
    third = GameObject.Find("Canvas/Tabs/3"):GetComponent("Toggle")
    third.onValueChanged:AddListener(function(on) heard[#heard + 1] = "third " .. tostring(on) end)
    third.isOn = true
    active = group:ActiveToggles()[1].gameObject.name
    first = group:GetFirstActiveToggle().gameObject.name

    local age = GameObject.Find("Canvas/Age"):GetComponent("InputField")
    age.onSubmit:AddListener(function(text) heard[#heard + 1] = "submit " .. text end)
    age.onEndEdit:AddListener(function(text) heard[#heard + 1] = "end " .. text end)
    age:ActivateInputField()
    focused = age.isFocused
  )");
  EXPECT_EQ(eval("active .. first").asString(), "33");
  EXPECT_TRUE(eval("focused").asBool());
  // Padding 10, then 100 px tabs 20 apart, in the middle of the 400 px group's height.
  EXPECT_EQ(eval("third.gameObject:GetComponent('RectTransform').screenRect.x").asNumber(), 340 + 10 + 240);
  EXPECT_EQ(eval("third.gameObject:GetComponent('RectTransform').screenRect.y").asNumber(), 1450);

  engine::GameObject::Find("Canvas/Tabs/3")->AddComponent<engine::Outline>();
  run(R"(
    local outline = GameObject.Find("Canvas/Tabs/3"):GetComponent("Outline")
    outline.effectDistance = Vector2(2, -2)
    outline.enabled = false
  )");
  const auto* outline = engine::GameObject::Find("Canvas/Tabs/3")->GetComponent<engine::Outline>();
  EXPECT_EQ(outline->effectDistance, glm::vec2(2, -2));
  EXPECT_FALSE(outline->enabled());

  type("7");
  Input::keyDown(KeyCode::Return);
  tw.frames(1);
  run(R"(
    down = Input.GetKeyDown(KeyCode.Return) and Input.GetKeyDown("return") and Input.GetKey("Enter")
    up = Input.GetKeyUp(KeyCode.Return)
    typed = Input.inputString
    ok, problem = pcall(Input.GetKey, "Hyper")
  )");
  EXPECT_TRUE(eval("down").asBool());
  EXPECT_FALSE(eval("up").asBool());
  EXPECT_EQ(eval("typed").asString(), "");
  EXPECT_NE(eval("tostring(problem)").asString().find("no key named \"Hyper\""), std::string::npos);
  EXPECT_EQ(eval("table.concat(heard, ', ')").asString(), "third true, submit 7, end 7");
}

}  // namespace
