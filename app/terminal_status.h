// The loading screen on a terminal: one status line at the bottom of standard error with the bar's
// progress, the download text and the game version, redrawn each frame while the screen is up.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "engine/core/world.h"

namespace app {

// The text of the status line, cut to `columns` characters:
// "[#########---------]  45%  Update (1/3) : 50%  V: 1.0.0.160".
std::string renderStatusLine(float progress, std::string_view description, std::string_view version, int columns);

class TerminalStatus {
 public:
  // Null unless `fd` (standard error by default) is a terminal.
  static std::unique_ptr<TerminalStatus> attachIfTerminal(engine::World& world, int fd = 2);
  TerminalStatus(engine::World& world, int fd);
  // Ends the line, so the shell prompt starts below it.
  ~TerminalStatus();
  TerminalStatus(const TerminalStatus&) = delete;
  TerminalStatus& operator=(const TerminalStatus&) = delete;

  // The terminal and whether the line is drawn, shared with the log hook.
  struct Shared;

 private:
  void frameStart();
  void frameEnd();

  std::shared_ptr<Shared> shared_;
  engine::World::PhaseHook startHook_;
  engine::World::PhaseHook endHook_;
};

}  // namespace app
