/*
 * Carries out the editor's buttons for saving, opening and test-playing a level. Three values
 * outside any component tie them together: the level that last failed to open, the level the
 * panels now hold, and whether a create or load is running. The create and load routines clear the
 * panels, fill them across several waits and set these values as they end; save() checks them
 * before it gathers the panels' text. Test play goes through save() first and stops if it refuses.
 */
#include "puzzle/editor/level_actions.h"

#include <filesystem>

#include "engine/content/scene_loader.h"
#include "engine/core/log.h"
#include "engine/core/world.h"
#include "frame/facade.h"
#include "frame/lua_manager.h"
#include "frame/manager_name.h"
#include "puzzle/editor/data_view.h"
#include "puzzle/editor/editor_status.h"
#include "puzzle/editor/game_value.h"
#include "puzzle/editor/grid/square_data.h"
#include "engine/core/input.h"
#include "puzzle/editor/lc_main.h"
#include "puzzle/editor/lua_main.h"
#include "puzzle/editor/level_files.h"
#include "puzzle/pebble_main.h"
#include "script/vm.h"

namespace lc {

namespace {

// The level whose last load gave up, or nothing. A create empties it at its start, a load only
// once every panel has read the table.
std::optional<int>& failed() {
  static std::optional<int> level;
  return level;
}

// The level the panels hold: set when a create or load ends, cleared when one starts.
std::optional<int>& open() {
  static std::optional<int> level;
  return level;
}

// Whether a create or load is under way (its panels are half made).
bool& busy() {
  static bool b = false;
  return b;
}

script::Vm* scriptVm() {
  auto* lua = frame::AppFacade::Instance().GetManager<frame::LuaManager>(frame::ManagerName::Lua);
  return lua ? lua->vm() : nullptr;
}

// A script error's first line: the message without its traceback.
std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

void onClick(engine::GameObject* go, void (*action)()) {
  if (auto* b = go ? go->GetComponent<engine::Button>() : nullptr) b->onClick().AddListener(action);
}

}  // namespace

// ---- saving ----

void SaveLevelData::Awake() { onClick(gameObject(), +[] { save(); }); }

std::string SaveLevelData::levelText() {
  std::string text = "local level = {}\n";
  for (DataView* v : DataView::underCanvas()) v->wairt(text);
  text += "return level";
  return text;
}

bool SaveLevelData::save() {
  const int n = GameValue::level;
  // Asked before open(), which is empty during a create or load too, so that the message names the
  // real cause.
  if (busy()) {
    EditorStatus::report("level " + std::to_string(n) + " is not saved: a level is being made or opened", true);
    return false;
  }
  // An empty optional is unequal to every number, so this refuses when nothing is open and also
  // when the number has moved on: with level 12 in the panels and GameValue::level at 15, level
  // 15's file is not written.
  if (open() != n) {
    EditorStatus::report("level " + std::to_string(n) + " is not saved: it is not open; create it or open it first", true);
    return false;
  }
  std::error_code ec;
  if (failed() == n && std::filesystem::exists(levelFile(n), ec)) {
    EditorStatus::report("level " + std::to_string(n) + " did not open, so its file is not saved over; open it again or create it anew",
                         true);
    return false;
  }
  try {
    // The whole text is made before the file is touched, so a panel that throws here leaves the
    // level's old file in place.
    const std::string text = levelText();
    engine::log::info("Write level => {}", n);
    writeFileReplacing(levelFile(n), text);
    engine::log::info("Write level => {} <<<<<< end", n);
  } catch (const std::exception& e) {
    EditorStatus::report("level " + std::to_string(n) + " is not saved: " + e.what(), true);
    return false;
  }
  // The next `require` of the level (a load, test play) reads what was just written.
  LoadingView::forgetLevelModule(n);
  EditorStatus::report("level " + std::to_string(n) + " saved", false);
  return true;
}

void SaveLevelData::bind(engine::TypeRegistry::Builder<SaveLevelData>& c) {
  c.base<engine::Behaviour>().script();
  c.staticMethod("save", &SaveLevelData::save);
}

void LoadLevelData::Awake() { onClick(gameObject(), +[] { GameValue::onLoadingLevel(); }); }

void LoadLevelData::bind(engine::TypeRegistry::Builder<LoadLevelData>& c) { c.base<engine::Behaviour>(); }

// ---- the loading screen ----

void LoadingView::Awake() {
  subscriptions_.push_back(GameValue::onCreateLevel.subscribe([this] { onCreateLevel(); }));
  subscriptions_.push_back(GameValue::onLoadingLevel.subscribe([this] { onLoadingLevel(); }));
  show(false);
}

void LoadingView::OnDestroy() {
  subscriptions_.clear();
  // The flag outlives this object. A routine cut off with the scene would not reach its own reset,
  // and save() would go on refusing until another create or load ended.
  busy() = false;
  // The panels go with the scene: no level is open until one is created or opened again.
  open().reset();
}

void LoadingView::show(bool on) {
  engine::GameObject* go = _panel ? _panel.get() : gameObject();
  if (go) go->SetActive(on);
}

bool LoadingView::showing() const {
  const engine::GameObject* go = _panel ? _panel.get() : gameObject();
  return go && go->activeSelf();
}

// Stops the routine in progress first, so two never fill the panels at once. Creating and loading
// share routine_, so each also replaces the other; the stopped one leaves busy() set, and the new
// one sets it again for itself.
void LoadingView::onCreateLevel() {
  engine::World& w = engine::World::current();
  w.routines().stop(routine_);
  routine_ = w.routines().start(createRoutine(engine::Ref<LoadingView>(this)), engine::Ref<engine::Object>(this));
}

void LoadingView::onLoadingLevel() {
  engine::World& w = engine::World::current();
  w.routines().stop(routine_);
  routine_ = w.routines().start(loadRoutine(engine::Ref<LoadingView>(this)), engine::Ref<engine::Object>(this));
}

// Static and given a Ref instead of this, because the view can be destroyed during a wait; the Ref
// is asked again before the screen is hidden.
engine::Routine LoadingView::createRoutine(engine::Ref<LoadingView> self) {
  if (!self) co_return;
  busy() = true;
  self->show(true);
  // Read before the first wait, so the level marked open at the end is the one the panels were
  // cleared for, even if GameValue::level changes meanwhile.
  const int level = GameValue::level;
  GameValue::index = 0;
  failed().reset();
  open().reset();
  for (DataView* v : DataView::underCanvas()) v->clear();
  co_await engine::WaitRealSeconds{1};
  GameValue::onCreateView(9, 11, 0, 0);
  co_await engine::WaitRealSeconds{1};
  GameValue::setTool(ChangeType::door, 3, false);
  GameValue::onClickIcon(ChangeType::door, 3);
  // The view has 11 columns, so x runs from 0 to 10 with one door call each on row 0. Without a
  // grid panel the doors are left out and the level still opens.
  if (SquareData* grid = DataView::find<SquareData>())
    for (int x = 0; x < 11; ++x) grid->OnPointEnterDoorData(GameValue::index, 0, x);
  co_await engine::WaitRealSeconds{0.2};
  busy() = false;
  open() = level;
  if (LoadingView* v = self.get()) v->show(false);
  EditorStatus::report("level " + std::to_string(level) + ": a new level", false);
}

engine::Routine LoadingView::loadRoutine(engine::Ref<LoadingView> self) {
  if (!self) co_return;
  busy() = true;
  open().reset();
  self->show(true);
  for (DataView* v : DataView::underCanvas()) v->clear();
  co_await engine::WaitRealSeconds{1};
  const int level = GameValue::level;
  // Both failures below end here. The panels are cleared again because some may already have read
  // their part, and open() has been empty since the start of the load, so save() refuses.
  const auto giveUp = [&](const std::string& why) {
    failed() = level;
    busy() = false;
    for (DataView* v : DataView::underCanvas()) v->clear();
    if (LoadingView* v = self.get()) v->show(false);
    EditorStatus::report("level " + std::to_string(level) + " does not open: " + why, true);
  };
  std::string error;
  const std::optional<engine::Value> lv = levelTable(level, error);
  if (!lv) {
    giveUp(error);
    co_return;
  }
  try {
    for (DataView* v : DataView::underCanvas()) v->read(*lv);
  } catch (const std::exception& e) {
    giveUp(e.what());
    co_return;
  }
  failed().reset();
  co_await engine::WaitRealSeconds{1};
  busy() = false;
  open() = level;
  if (LoadingView* v = self.get()) v->show(false);
  EditorStatus::report("level " + std::to_string(level) + " opened", false);
}

std::optional<int> LoadingView::failedLevel() { return failed(); }

void LoadingView::forgetLevelModule(int level) {
  // The module name is made of a whole number only, so the chunk is fixed text.
  if (script::Vm* vm = scriptVm()) vm->doString("package.loaded[\"" + levelModule(level) + "\"] = nil", "editor");
}

std::optional<engine::Value> LoadingView::levelTable(int level, std::string& error) {
  const engine::CallablePtr& getLevel = LCMain::GetLevel;
  if (!getLevel || !getLevel->alive()) {
    error = "the scripts gave no level function (LCLuaMain.GetLevel)";
    return std::nullopt;
  }
  forgetLevelModule(level);
  script::Vm* vm = scriptVm();
  // A script failure shows as a rise in the error count across the call: 4 before and 5 after
  // means this call failed and lastError() is its message. Older errors do not count.
  const std::size_t errorsBefore = vm ? vm->errorCount() : 0;
  const engine::Value args[] = {engine::Value(level)};
  const std::vector<engine::Value> results = getLevel->call(args);
  if (vm && vm->errorCount() > errorsBefore) {
    error = firstLine(vm->lastError());
    return std::nullopt;
  }
  if (results.empty() || results.front().kind() != engine::ValueKind::Map) {
    error = "its file gave no level table (" + (results.empty() ? std::string("nothing") : results.front().describe()) + ")";
    return std::nullopt;
  }
  return results.front();
}

void LoadingView::bind(engine::TypeRegistry::Builder<LoadingView>& c) {
  c.base<engine::Behaviour>().script();
  c.field("_panel", &LoadingView::_panel);
}

// ---- test play ----

void TestGame::Awake() { onClick(gameObject(), &TestGame::play); }

void TestGame::play() {
  // The board plays the level's file: what is on screen is saved first.
  if (!SaveLevelData::save()) return;
  engine::World& w = engine::World::current();
  const std::string folder = w.platform().contentFolder;
  const int level = GameValue::level;
  // The lambda takes copies of the folder and number, so it depends on no local or component when
  // the world runs it.
  w.requestSceneLoad([folder, level] {
    try {
      engine::SceneLoader(folder).loadScene(kBoardScene);
    } catch (const engine::ContentError& e) {
      EditorStatus::report(std::string("the board scene does not load: ") + e.what(), true);
      return;
    }
    engine::GameObject* camera = engine::GameObject::Find("EliminateGameCamera");
    if (!camera) return;
    camera->transform()->setPosition(glm::vec3(0.0f, 0.0f, -50.0f));
    for (engine::GameObject* root : engine::World::current().activeScene().rootObjects())
      if (auto* board = root->GetComponentInChildren<puzzle::PebbleMain>(true)) {
        board->StartGame(level, true);
        return;
      }
  });
}

void TestGame::bind(engine::TypeRegistry::Builder<TestGame>& c) {
  c.base<engine::Behaviour>().script();
  c.staticMethod("play", &TestGame::play);
}

void BackToEditor::Awake() { onClick(gameObject(), &BackToEditor::back); }

void BackToEditor::Update() {
  if (engine::Input::GetKeyUp(engine::KeyCode::Escape)) back();
}

// The way back belongs to the current LuaMain; while none is alive the scene stays and the status
// line says so.
void BackToEditor::back() {
  if (LuaMain* main = LuaMain::current()) main->loadHollow();
  else EditorStatus::report("test play was not started from the editor", true);
}

void BackToEditor::bind(engine::TypeRegistry::Builder<BackToEditor>& c) {
  c.base<engine::Behaviour>().script();
  c.staticMethod("back", &BackToEditor::back);
}

}  // namespace lc
