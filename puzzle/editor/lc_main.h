// The level list panel: one button per known level number, the level number field, and the create,
// next and top buttons. Creating selects (or adds) a level and starts a new level on it; clicking a
// button, the next button or Return loads one. Its part of saving is the level list file, which it
// rewrites with the known numbers, in ascending order, when the saved level is one of them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/type_registry.h"
#include "engine/core/value.h"
#include "engine/ui/ui.h"
#include "puzzle/editor/data_view.h"
#include "ui/input_field.h"

namespace lc {

class LCMain : public DataView {
 public:
  LCMain() : DataView(UpdateHook | LateUpdateHook) {}

  // The container of level buttons and the template of one (a Button with a Text below it and an
  // Outline that marks the selected level).
  engine::Ref<engine::GameObject> _levelContent, _levelGO;
  engine::Ref<ui::InputField> _inputField;
  engine::Ref<engine::Button> _createButton, _nextButton, _topButton;
  // The known level numbers, ascending.
  std::vector<int> _level;

  // The scripts' function that returns the level table of a level number.
  static inline engine::CallablePtr GetLevel;

  void Awake() override;
  // Registers the board's view templates.
  void Start() override;
  void Update() override;
  void LateUpdate() override;

  // Adds the numbers of the script list `l` and makes their buttons.
  void initlevel(const engine::Value& l);
  engine::GameObject* createLevel(int n);
  void OnCreateBtn();
  // A level button was clicked.
  void OnLevelClicked(engine::GameObject* button);
  void OnNextBtn();
  void OnTopBtn() {}

  // The button of a level number, or null.
  engine::GameObject* buttonOf(int n) const;
  // Marks the button of `n` (only it) as the selected level.
  void highlight(int n);

  void wairt(std::string& str) override;
  // The level list survives a new level.
  void clear() override {}

  static void bind(engine::TypeRegistry::Builder<LCMain>& c);

 private:
  // The level number in the field; nothing (said on the status line) when it is not a whole number.
  std::optional<int> fieldLevel() const;
  // Puts the buttons in the order of the list.
  void orderButtons();
  engine::Ref<engine::GameObject> lastSelected_;
};

}  // namespace lc
