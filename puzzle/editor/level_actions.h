// The editor's level actions: saving (every panel's lines into the level file), loading (the level
// table into every panel, behind the loading screen), and test play (the board scene on the level).
#pragma once

#include <optional>
#include <string>

#include "engine/core/game_object.h"
#include "engine/core/routine.h"
#include "engine/core/type_registry.h"
#include "engine/core/value.h"
#include "engine/ui/ui.h"
#include "puzzle/editor/notification.h"

namespace lc {

// The save button (on an object with a Button).
class SaveLevelData : public engine::Behaviour {
 public:
  SaveLevelData() : engine::Behaviour(NoFrameHooks) {}
  void Awake() override;

  // The level file's text: "local level = {}", every active panel's lines in scene order, "return
  // level".
  static std::string levelText();
  // Writes the current level's file (and, through the level list, the list file). False, with the
  // reason on the status line, when it could not (a field that is not a whole number, a level that
  // is not open: never created or opened, or still being made), and the level's file is as it was.
  static bool save();
  static void bind(engine::TypeRegistry::Builder<SaveLevelData>& c);
};

// The load button: raises onLoadingLevel.
class LoadLevelData : public engine::Behaviour {
 public:
  LoadLevelData() : engine::Behaviour(NoFrameHooks) {}
  void Awake() override;
  static void bind(engine::TypeRegistry::Builder<LoadLevelData>& c);
};

// The loading screen: shown from the start of a create or load until its routine ends. Creating
// clears every panel and starts the first view (9 rows, 11 columns) with drop doors on its top row;
// loading clears every panel and reads the level table into each. A level that does not load (no
// file, a script error, a malformed table) shows its error and leaves the panels cleared; a level
// is saved only while it is open (created or loaded to the end), so cleared panels never overwrite
// a level's file.
class LoadingView : public engine::Behaviour {
 public:
  LoadingView() : engine::Behaviour(NoFrameHooks) {}
  // What is shown and hidden (default: this component's object).
  engine::Ref<engine::GameObject> _panel;

  void Awake() override;
  void OnDestroy() override;

  void onCreateLevel();
  void onLoadingLevel();
  bool showing() const;

  // The level whose load failed, while it has not been created or loaded since.
  static std::optional<int> failedLevel();
  // The level table of a level number from the scripts' level function, with the module read again
  // from its file; nothing (with the reason in `error`) when it does not load.
  static std::optional<engine::Value> levelTable(int level, std::string& error);
  // Drops the level's module from the scripts' module cache, so the next `require` reads the file.
  static void forgetLevelModule(int level);

  static void bind(engine::TypeRegistry::Builder<LoadingView>& c);

 private:
  void show(bool on);
  static engine::Routine createRoutine(engine::Ref<LoadingView> self);
  static engine::Routine loadRoutine(engine::Ref<LoadingView> self);
  Subscriptions subscriptions_;
  engine::RoutineId routine_ = 0;
};

// The test button: saves the level and plays it in the board scene ("EliminateGame").
class TestGame : public engine::Behaviour {
 public:
  static constexpr const char* kBoardScene = "EliminateGame";
  TestGame() : engine::Behaviour(NoFrameHooks) {}
  void Awake() override;
  // Loads the board scene; once it is there, places its camera and starts the board on the level.
  static void play();
  static void bind(engine::TypeRegistry::Builder<TestGame>& c);
};

// A button of the board scene during test play: back to the editor, reopening the level (the
// Escape key does the same).
class BackToEditor : public engine::Behaviour {
 public:
  BackToEditor() : engine::Behaviour(UpdateHook) {}
  void Awake() override;
  void Update() override;
  static void back();
  static void bind(engine::TypeRegistry::Builder<BackToEditor>& c);
};

}  // namespace lc
