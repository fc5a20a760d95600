/*
 * Runs the level list: a sorted set of numbers, one button for each, and a field for typing a
 * number. Whichever way a level is chosen, its number is put into GameValue::level before a
 * notification without arguments is raised, so listeners find the level there. Buttons are
 * identified by their object names, which are the level numbers as text; creating, ordering,
 * highlighting and clicking all depend on that.
 */
#include "puzzle/editor/lc_main.h"

#include <algorithm>

#include "engine/content/scene_loader.h"
#include "engine/core/input.h"
#include "engine/core/log.h"
#include "frame/util.h"
#include "puzzle/editor/editor_status.h"
#include "puzzle/editor/game_value.h"
#include "puzzle/editor/level_files.h"
#include "puzzle/editor/level_text.h"
#include "puzzle/editor/view_registrations.h"
#include "ui/event_system.h"

namespace lc {

void LCMain::Awake() {
  if (engine::Button* b = _createButton.get()) b->onClick().AddListener([this] { OnCreateBtn(); });
  if (engine::Button* b = _nextButton.get()) b->onClick().AddListener([this] { OnNextBtn(); });
  if (engine::Button* b = _topButton.get()) b->onClick().AddListener([this] { OnTopBtn(); });
}

void LCMain::Start() { registerBoardViews(); }

void LCMain::Update() {
  // Return loads the level in the field, unless it ended the editing of another field.
  if (!engine::Input::GetKeyUp(engine::KeyCode::Return)) return;
  // This is the selection from the end of the previous frame. The field can lose its selection on
  // Return, so the current selection would not tell which field was being edited.
  engine::GameObject* before = lastSelected_.get();
  const ui::InputField* field = _inputField.get();
  if (!before || (field && before == field->gameObject())) OnNextBtn();
}

// Runs after the Update calls of the frame, so the next Update still sees what was selected before
// its own input.
void LCMain::LateUpdate() { lastSelected_ = engine::Ref<engine::GameObject>(ui::EventSystem::currentSelectedGameObject()); }

// Adds the saved numbers to those already known, without duplicates: 3, 1, 3 ends as 1, 3. It can
// be called again, since only numbers without a button get one.
void LCMain::initlevel(const engine::Value& l) {
  if (isTable(l)) {
    try {
      for (const auto& [key, v] : numberedPairs(l, "LCLuaMain.level")) {
        const int n = integer(v, "LCLuaMain.level[" + std::to_string(key) + "]");
        if (std::find(_level.begin(), _level.end(), n) == _level.end()) _level.push_back(n);
      }
    } catch (const LevelReadError& e) {
      // Numbers read before the damaged entry stay in the list and still get their buttons.
      EditorStatus::report(std::string("the level list is damaged: ") + e.what(), true);
    }
  }
  std::sort(_level.begin(), _level.end());
  for (int n : _level)
    if (!buttonOf(n)) createLevel(n);
  orderButtons();
}

engine::GameObject* LCMain::createLevel(int n) {
  engine::GameObject* content = _levelContent.get();
  engine::GameObject* tmpl = _levelGO.get();
  if (!content || !tmpl) return nullptr;
  engine::GameObject* button = engine::Instantiate(tmpl, content);
  const std::string name = std::to_string(n);
  button->setName(name);
  button->SetActive(true);
  if (auto* label = button->GetComponentInChildren<engine::Text>(true)) label->text = name;
  // A new button starts unmarked; highlight turns the outline on.
  if (auto* outline = button->GetComponentInChildren<engine::Outline>(true)) outline->setEnabled(false);
  if (auto* b = button->GetComponent<engine::Button>()) {
    // The listener holds a Ref, so a button that no longer exists arrives as null in
    // OnLevelClicked, which ignores it.
    engine::Ref<engine::GameObject> self(button);
    b->onClick().AddListener([this, self] { OnLevelClicked(self.get()); });
  }
  return button;
}

engine::GameObject* LCMain::buttonOf(int n) const {
  engine::GameObject* content = _levelContent.get();
  if (!content) return nullptr;
  const std::string name = std::to_string(n);
  engine::Transform* t = content->transform();
  for (std::size_t i = 0; i < t->childCount(); ++i) {
    engine::GameObject* go = t->GetChild(i)->gameObject();
    // A button already marked for destruction may still be among the children and must not count
    // as the level's button.
    if (go->name() == name && !go->destroyRequested()) return go;
  }
  return nullptr;
}

// Expects _level to be sorted. Indices are given from the front, so later moves do not disturb the
// buttons already placed; numeric order puts 10 after 9, which order by name would not.
void LCMain::orderButtons() {
  for (std::size_t i = 0; i < _level.size(); ++i)
    if (engine::GameObject* b = buttonOf(_level[i])) b->transform()->SetSiblingIndex(static_cast<int>(i));
}

void LCMain::highlight(int n) {
  engine::GameObject* content = _levelContent.get();
  if (!content) return;
  const std::string name = std::to_string(n);
  engine::Transform* t = content->transform();
  for (std::size_t i = 0; i < t->childCount(); ++i) {
    engine::GameObject* go = t->GetChild(i)->gameObject();
    // Outlines that do not match are switched off in the same pass, so a number without a button
    // leaves none lit.
    if (auto* outline = go->GetComponentInChildren<engine::Outline>(true)) outline->setEnabled(go->name() == name);
  }
}

// A missing field is treated like unreadable text: the error is reported here, and callers just
// stop on an empty result.
std::optional<int> LCMain::fieldLevel() const {
  const ui::InputField* field = _inputField.get();
  const auto n = field ? parseInteger(field->text) : std::nullopt;
  if (!n) EditorStatus::report("the level number must be a whole number", true);
  return n;
}

void LCMain::OnCreateBtn() {
  const auto n = fieldLevel();
  if (!n) return;
  GameValue::level = *n;
  // A number already in the list is not added twice, but the notification below is still raised
  // for it.
  if (std::find(_level.begin(), _level.end(), *n) == _level.end()) {
    _level.push_back(*n);
    if (!buttonOf(*n)) createLevel(*n);
  }
  std::sort(_level.begin(), _level.end());
  orderButtons();
  highlight(*n);
  GameValue::onCreateLevel();
}

void LCMain::OnLevelClicked(engine::GameObject* button) {
  if (!button) return;
  const auto n = parseInteger(button->name());
  if (!n) return;
  // The field follows the click, so Return or the next button afterwards loads the same level.
  if (ui::InputField* field = _inputField.get()) field->text = button->name();
  GameValue::level = *n;
  highlight(*n);
  GameValue::onLoadingLevel();
}

// Loads the typed number even when it is not in the list, and does not add it.
void LCMain::OnNextBtn() {
  const auto n = fieldLevel();
  if (!n) return;
  GameValue::level = *n;
  highlight(*n);
  GameValue::onLoadingLevel();
}

void LCMain::wairt(std::string&) {
  // The list goes to its own file, so the string passed in is left alone. Nothing is written while
  // the current level is not in the list.
  if (std::find(_level.begin(), _level.end(), GameValue::level) == _level.end()) return;
  const std::string path = levelListFile();
  const std::string text = levelListText(_level);
  // An unchanged list is not written again.
  if (const auto old = frame::Util::GetFileText(path); old && *old == text) return;
  writeFileReplacing(path, text);
}

void LCMain::bind(engine::TypeRegistry::Builder<LCMain>& c) {
  c.base<DataView>().script();
  c.field("_levelContent", &LCMain::_levelContent);
  c.field("_levelGO", &LCMain::_levelGO);
  c.field("_inputField", &LCMain::_inputField);
  c.field("_createButton", &LCMain::_createButton);
  c.field("_nextButton", &LCMain::_nextButton);
  c.field("_topButton", &LCMain::_topButton);
  c.method("OnCreateBtn", &LCMain::OnCreateBtn);
  c.method("OnNextBtn", &LCMain::OnNextBtn);
  c.method("OnTopBtn", &LCMain::OnTopBtn);
}

}  // namespace lc
