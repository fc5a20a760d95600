// The level editor's scene built in code: the "Canvas" with the level list, the grid, the other
// settings, the targets and the weights (the order of their sections in the file), the loading
// screen, and the level list and brick configuration scripts in the data folder. The editor starts
// the way its scene starts it: a LuaMain on the "GameManager" object.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ui/toggle.h"
#include "engine/ui/ui.h"
#include "puzzle/editor/editor_status.h"
#include "puzzle/editor/editor_types.h"
#include "puzzle/editor/game_value.h"
#include "puzzle/editor/grid/square_data.h"
#include "puzzle/editor/grid/square_view.h"
#include "puzzle/editor/lc_main.h"
#include "puzzle/editor/level_actions.h"
#include "puzzle/editor/level_files.h"
#include "puzzle/editor/lua_main.h"
#include "puzzle/editor/panels/level_settings.h"
#include "puzzle/view_factory.h"
#include "tests/frame/script_host_fixture.h"
#include "ui/input_field.h"

namespace editor_test {

inline engine::GameObject* child(engine::GameObject* parent, const std::string& name) {
  engine::GameObject* go = engine::GameObject::create(name, parent);
  go->AddComponent<engine::RectTransform>();
  return go;
}

inline ui::InputField* field(engine::GameObject* parent, const std::string& name, const std::string& text) {
  engine::GameObject* go = child(parent, name);
  auto* f = go->AddComponent<ui::InputField>();
  f->text = text;
  return f;
}

struct EditorTest : script_host_test::ScriptHostTest {
  engine::GameObject* canvas = nullptr;
  lc::LCMain* list = nullptr;
  lc::SquareData* grid = nullptr;
  lc::OtherView* other = nullptr;
  lc::TargetView* targets = nullptr;
  lc::WeightView* weights = nullptr;
  lc::LoadingView* loading = nullptr;
  ui::InputField* levelField = nullptr;
  ui::InputField* movesField = nullptr;
  std::vector<engine::Toggle*> levelTypes, grades;

  EditorTest() {
    lc::registerEditorTypes();
    lc::GameValue::reset();
    lc::LCFacade::Reset();
    lc::LCMain::GetLevel = nullptr;
    script("lua_data/Pebble/Configs/BrickConfig.lua",
           "local B = {}\nfunction B.GetBCount() return 3 end\nfunction B.GetB(i) return {icon = 'Icon/piece_' .. i} end\n"
           "return B");
    data.write("brightvale/lua/lua_data/Pebble/Configs/LCLuaMain.lua", lc::levelListText({3, 1}));
    buildScene();
  }
  ~EditorTest() override {
    lc::LCMain::GetLevel = nullptr;
    lc::LCFacade::Reset();
    lc::GameValue::reset();
    puzzle::ViewFactory::reset();
  }

  void buildScene() {
    canvas = child(nullptr, "Canvas");
    // The level list.
    engine::GameObject* l = child(canvas, "LevelList");
    list = l->AddComponent<lc::LCMain>();
    list->_levelContent = engine::Ref<engine::GameObject>(child(l, "Levels"));
    engine::GameObject* button = child(l, "LevelButton");
    button->AddComponent<engine::Image>();
    button->AddComponent<engine::Button>();
    button->AddComponent<engine::Outline>();
    child(button, "Label")->AddComponent<engine::Text>();
    button->SetActive(false);
    list->_levelGO = engine::Ref<engine::GameObject>(button);
    levelField = field(l, "Number", "");
    list->_inputField = engine::Ref<ui::InputField>(levelField);
    // The grid: a view template, row templates of 11 cells with ten layer images each.
    engine::GameObject* g = child(canvas, "Grid");
    engine::GameObject* window = child(g, "Window");
    engine::GameObject* content = child(window, "Content");
    engine::GameObject* viewTemplate = child(g, "ViewTemplate");
    viewTemplate->SetActive(false);
    engine::GameObject* rows[2];
    for (int r = 0; r < 2; ++r) {
      rows[r] = child(g, r == 0 ? "Row1" : "Row2");
      for (int c = 0; c < 11; ++c) {
        engine::GameObject* cell = child(rows[r], std::to_string(c));
        cell->AddComponent<engine::Image>();
        cell->AddComponent<lc::SquareView>();
        for (int k = 0; k < 10; ++k) child(cell, "slot" + std::to_string(k))->AddComponent<engine::Image>();
      }
      rows[r]->SetActive(false);
    }
    grid = g->AddComponent<lc::SquareData>();
    grid->_squareView = engine::Ref<engine::GameObject>(viewTemplate);
    grid->_row1 = engine::Ref<engine::GameObject>(rows[0]);
    grid->_row2 = engine::Ref<engine::GameObject>(rows[1]);
    grid->_content = engine::Ref<engine::GameObject>(content);
    // Other settings: level types 1 and 2, grades 1 to 3, moves, side.
    engine::GameObject* o = child(canvas, "Other");
    other = o->AddComponent<lc::OtherView>();
    const auto group = [&](const std::string& name, int count, std::vector<engine::Toggle*>* keep) {
      engine::GameObject* go = child(o, name);
      auto* tg = go->AddComponent<engine::ToggleGroup>();
      for (int i = 1; i <= count; ++i) {
        auto* t = child(go, std::to_string(i))->AddComponent<engine::Toggle>();
        t->setGroup(tg);
        if (keep) keep->push_back(t);
      }
      return tg;
    };
    other->_levelType = engine::Ref<engine::ToggleGroup>(group("LevelType", 2, &levelTypes));
    other->_grade = engine::Ref<engine::ToggleGroup>(group("Grade", 3, &grades));
    movesField = field(o, "Moves", "25");
    other->_numberIF = engine::Ref<ui::InputField>(movesField);
    other->_sideToggle = engine::Ref<engine::Toggle>(child(o, "Side")->AddComponent<engine::Toggle>());
    // Targets: three slots, each an image and a count field.
    engine::GameObject* t = child(canvas, "Targets");
    for (int k = 0; k < 3; ++k) {
      engine::GameObject* slot = child(t, "slot" + std::to_string(k));
      child(slot, "Image")->AddComponent<engine::Image>();
      field(slot, "Count", "0");
    }
    targets = t->AddComponent<lc::TargetView>();
    // Weights: fields for items 1 to 3 in each group.
    engine::GameObject* w = child(canvas, "Weights");
    const auto fields = [&](const std::string& name) {
      engine::GameObject* go = child(w, name);
      for (int item = 1; item <= 3; ++item) field(child(go, std::to_string(item)), "Field", "0");
      return engine::Ref<engine::GameObject>(go);
    };
    engine::Ref<engine::GameObject> weightFields = fields("WeightFields"), current = fields("Current"), global = fields("Global");
    engine::Ref<engine::GameObject> teams(child(w, "team"));
    weights = w->AddComponent<lc::WeightView>();
    weights->_weightGO = weightFields;
    weights->_currentGO = current;
    weights->_globalGO = global;
    weights->_teamGO = teams;
    // The loading screen and the status line, beside the canvas.
    loading = child(nullptr, "Loading")->AddComponent<lc::LoadingView>();
    child(nullptr, "Status")->AddComponent<engine::Text>()->gameObject()->AddComponent<lc::EditorStatus>();
  }

  // Starts the editor as its scene does, and runs until the level list is in.
  void startEditor() {
    host->AddComponent<lc::LuaMain>();
    tw.frames(3);
  }

  // Runs the create or load routine to its end.
  void settle() {
    tw.frames(1);
    ASSERT_TRUE(tw.framesUntil([&] { return !loading->showing(); }));
    tw.frames(5);
  }

  void createLevel(int n) {
    levelField->text = std::to_string(n);
    list->OnCreateBtn();
    settle();
  }
  void loadLevel(int n) {
    levelField->text = std::to_string(n);
    list->OnNextBtn();
    settle();
  }

  void tool(lc::ChangeType t, int id, bool special = false) {
    lc::GameValue::setTool(t, id, special);
    lc::GameValue::onClickIcon(t, id);
  }
  // A press on a cell with the current tool, as the pointer gives it.
  void paint(int view, int row, int column) {
    grid->_isMouseDown = true;
    lc::GameValue::onPointEnter(view, row, column, 0);
    grid->_isMouseDown = false;
  }

  std::string levelText(int n) const {
    return testing_support::readFile(lc::levelFile(n));
  }
  std::vector<std::string> buttons() const {
    std::vector<std::string> out;
    engine::Transform* t = list->_levelContent->transform();
    for (std::size_t i = 0; i < t->childCount(); ++i) out.push_back(t->GetChild(i)->gameObject()->name());
    return out;
  }
};

}  // namespace editor_test
