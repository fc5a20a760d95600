// The player: boots the start scene of a content folder and runs it frame by frame.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include <glm/glm.hpp>

namespace app {

struct RunOptions {
  std::filesystem::path content;
  std::optional<std::filesystem::path> data;  // default: the user's data home
  std::optional<std::filesystem::path> settings;
  std::string platform = "desktop";
  std::optional<std::string> network;  // none: detected
  std::int64_t frames = -1;             // < 0: until the game quits
  std::optional<double> fixedDt;        // none: the real clock, paced
  std::optional<std::filesystem::path> inject;
  std::optional<std::string> logLevel;
  std::string audioOut;  // empty: no audio output; else the WAV file the mix is written to
  bool window = false;                           // play in a window
  std::optional<glm::ivec2> windowSize;          // of this size (none: the screen, scaled to fit)
  std::optional<std::filesystem::path> framesOut;  // write every `every`-th frame here as PNG
  std::int64_t every = 1;
  std::optional<std::filesystem::path> snapshot;   // write the last frame here (luahost snapshot)
  std::optional<std::string> scene;                // instead of the settings' start scene
  std::optional<glm::ivec2> screen;                // the screen size without a window
};

// "WxH" as a size of at least 1 x 1, or nothing.
std::optional<glm::ivec2> parseSize(const std::string& text);

// Runs the player; returns the exit status. Bad arguments and content are reported as one line on
// `err` (status 2). Other failures are left to the caller as exceptions.
int runPlayer(const RunOptions& options, std::ostream& err);

// "$XDG_DATA_HOME/luahost", else "$HOME/.local/share/luahost"; none without either.
std::optional<std::filesystem::path> defaultDataFolder();

}  // namespace app
