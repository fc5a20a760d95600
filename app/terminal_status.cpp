#include "app/terminal_status.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <mutex>

#include <fmt/format.h>
#include <spdlog/sinks/base_sink.h>

#include "delivery/game_loading.h"
#include "engine/core/log.h"

namespace app {

namespace {

constexpr int kBarCells = 24;
constexpr std::string_view kClearLine = "\r\x1b[K";

void writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // a terminal that went away: nothing left to draw on
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

int terminalColumns(int fd) {
  winsize ws{};
  if (::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

}  // namespace

std::string renderStatusLine(float progress, std::string_view description, std::string_view version, int columns) {
  const float p = std::isfinite(progress) ? std::clamp(progress, 0.0f, 1.0f) : 0.0f;
  const int filled = static_cast<int>(std::lround(p * kBarCells));
  std::string line = "[" + std::string(static_cast<std::size_t>(filled), '#') +
                     std::string(static_cast<std::size_t>(kBarCells - filled), '-') + "]";
  line += fmt::format(" {:3d}%", static_cast<int>(std::lround(p * 100)));
  if (!description.empty()) line += fmt::format("  {}", description);
  if (!version.empty()) line += fmt::format("  {}", version);
  // One column short of the width: a line that fills the last column wraps on some terminals.
  const std::size_t room = static_cast<std::size_t>(std::max(columns - 1, 1));
  if (line.size() > room) {
    std::size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;  // whole UTF-8 characters
    line.resize(cut);
  }
  return line;
}

struct TerminalStatus::Shared {
  std::mutex mutex;
  int fd = -1;
  bool drawn = false;  // the status line is on the screen, the cursor at its end
  std::string last;    // the line last drawn
};

namespace {

// Runs before the log's own output: takes the status line off the screen so the log line starts
// at the left edge; the next frame draws the status again below it.
class ClearStatusSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit ClearStatusSink(std::weak_ptr<TerminalStatus::Shared> shared) : shared_(std::move(shared)) {}

 protected:
  void sink_it_(const spdlog::details::log_msg&) override {
    auto shared = shared_.lock();
    if (!shared) return;
    std::lock_guard lock(shared->mutex);
    if (!shared->drawn) return;
    writeAll(shared->fd, kClearLine);
    shared->drawn = false;
  }
  void flush_() override {}

 private:
  std::weak_ptr<TerminalStatus::Shared> shared_;
};

}  // namespace

std::unique_ptr<TerminalStatus> TerminalStatus::attachIfTerminal(engine::World& world, int fd) {
  if (!::isatty(fd)) return nullptr;
  return std::make_unique<TerminalStatus>(world, fd);
}

TerminalStatus::TerminalStatus(engine::World& world, int fd) : shared_(std::make_shared<Shared>()) {
  shared_->fd = fd;
  // Added before the first frame, while nothing else logs yet; it stays (inert once this status is
  // gone) because the logger's sink list may not change while other threads log.
  auto& sinks = engine::log::get().sinks();
  sinks.insert(sinks.begin(), std::make_shared<ClearStatusSink>(shared_));
  startHook_ = world.onPhase(engine::Phase::MainThreadQueue, [this] { frameStart(); });
  endHook_ = world.onPhase(engine::Phase::EndOfFrame, [this] { frameEnd(); });
}

TerminalStatus::~TerminalStatus() {
  startHook_.reset();
  endHook_.reset();
  std::lock_guard lock(shared_->mutex);
  if (shared_->drawn) writeAll(shared_->fd, "\n");
  shared_->drawn = false;
}

// Scripts print to standard output during the frame; when that is the same terminal, their lines
// must not be glued to the end of the status line.
void TerminalStatus::frameStart() {
  std::lock_guard lock(shared_->mutex);
  if (!shared_->drawn || !::isatty(STDOUT_FILENO)) return;
  writeAll(shared_->fd, kClearLine);
  shared_->drawn = false;
}

void TerminalStatus::frameEnd() {
  const delivery::GameLoading* loading = delivery::GameLoading::instance();
  std::lock_guard lock(shared_->mutex);
  if (!loading) {
    if (shared_->drawn) writeAll(shared_->fd, "\n");
    shared_->drawn = false;
    return;
  }
  const std::string line =
      renderStatusLine(loading->progress(), loading->description(), loading->version(), terminalColumns(shared_->fd));
  // An unchanged line that is still on the screen is left alone.
  if (shared_->drawn && line == shared_->last && !loading->ended()) return;
  std::fflush(stdout);
  writeAll(shared_->fd, std::string(kClearLine) + line);
  shared_->last = line;
  // At the end of loading the full bar stays on its own line.
  if (loading->ended()) writeAll(shared_->fd, "\n");
  shared_->drawn = !loading->ended();
}

}  // namespace app
