// `luahost script FILE`: runs a Lua file with the binding layer in a world of its own, then steps
// frames while the routines it started are pending. A script error prints its traceback and makes the
// exit status 1.
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "app/commands.h"
#include "app/register_types.h"
#include "engine/core/clock.h"
#include "engine/core/world.h"
#include "script/vm.h"

namespace {

struct ScriptOptions {
  std::string file;
  std::string content;
  std::string data;
  double fixedDt = 1.0 / 60.0;
  std::int64_t maxFrames = 36000;
};

void runScript(const ScriptOptions& o) {
  // The scripts see every host class the player gives them.
  app::registerAllTypes();
  engine::World world(std::make_unique<engine::FixedClock>(o.fixedDt));
  std::vector<std::filesystem::path> searchPath{std::filesystem::absolute(o.file).parent_path()};
  if (!o.content.empty()) {
    world.platform().contentFolder = o.content;
    searchPath.push_back(std::filesystem::path(o.content) / "lua");
    searchPath.push_back(o.content);
  }
  // PlayerPrefs and Application.persistentDataPath use it; without one the preferences live in memory.
  world.platform().dataFolder = o.data;
  std::size_t errors = 0;
  script::Vm::Options vmOptions;
  vmOptions.world = &world;
  vmOptions.searchPath = std::move(searchPath);
  vmOptions.onError = [&errors](const std::string& error) {
    ++errors;
    std::cerr << "luahost script: " << error << "\n";
  };
  script::Vm vm(std::move(vmOptions));
  if (!vm.doFile(o.file)) throw CLI::RuntimeError(1);
  vm.startFrameEvents();
  std::int64_t frames = 0;
  while (errors == 0 && !world.quitRequested() && vm.pendingRoutines() > 0 && frames < o.maxFrames) {
    world.step();
    ++frames;
  }
  if (errors > 0) throw CLI::RuntimeError(1);
  if (!world.quitRequested() && vm.pendingRoutines() > 0) {
    std::cerr << "luahost script: " << vm.pendingRoutines() << " routine(s) still pending after " << frames
              << " frames\n";
    throw CLI::RuntimeError(1);
  }
}

}  // namespace

void addScriptCommand(CLI::App& app) {
  auto options = std::make_shared<ScriptOptions>();
  CLI::App* cmd = app.add_subcommand("script", "Run a Lua file with the binding layer, then its routines.");
  cmd->add_option("FILE", options->file, "the Lua file to run")->required()->check(CLI::ExistingFile);
  cmd->add_option("--content", options->content, "a content folder: its lua/ folder joins the search path")
      ->check(CLI::ExistingDirectory);
  cmd->add_option("--data", options->data, "the persistent data folder (default: none, preferences in memory)");
  cmd->add_option("--fixed-dt", options->fixedDt, "seconds the deterministic clock advances per frame")
      ->check(CLI::PositiveNumber);
  cmd->add_option("--max-frames", options->maxFrames, "frames to run at most while routines are pending")
      ->check(CLI::NonNegativeNumber);
  cmd->callback([options] { runScript(*options); });
}
