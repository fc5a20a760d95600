// The engine log (spdlog). The host may switch it off (release builds); `--log-level` forces it on.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <spdlog/spdlog.h>

namespace engine::log {

// The logger everything writes to ("engine"), writing plain lines to standard error. Safe to use from
// any thread.
spdlog::logger& get();

// Switches logging on or off unless a forced level is set.
void setEnabled(bool enabled);
bool enabled();
// Forces a level ("trace", "debug", "info", "warn", "error", "critical", "off"); later setEnabled
// calls are ignored. Returns false, changing nothing, for an unknown name.
bool forceLevel(std::string_view level);
// Drops a forced level (the current level stays) so that setEnabled works again.
void clearForcedLevel();

template <class... A>
void info(spdlog::format_string_t<A...> fmt, A&&... args) { get().info(fmt, std::forward<A>(args)...); }
template <class... A>
void warn(spdlog::format_string_t<A...> fmt, A&&... args) { get().warn(fmt, std::forward<A>(args)...); }
template <class... A>
void error(spdlog::format_string_t<A...> fmt, A&&... args) { get().error(fmt, std::forward<A>(args)...); }
template <class... A>
void debug(spdlog::format_string_t<A...> fmt, A&&... args) { get().debug(fmt, std::forward<A>(args)...); }

// Test support: captures the message text of the lines written while alive, and keeps them off
// standard error (expected errors are muted, not ignored). Captures may nest; each sees every line.
class Capture {
 public:
  Capture();
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  // A copy, so it may be read while other threads still log.
  std::vector<std::string> lines() const;
  bool contains(std::string_view text) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace engine::log
