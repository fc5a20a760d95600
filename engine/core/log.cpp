#include "engine/core/log.h"

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <optional>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

namespace engine::log {

namespace {

// The lines one Capture has seen.
struct Buffer {
  mutable std::mutex mutex;
  std::vector<std::string> lines;
};

// Sends each line to standard error, or to the live captures instead while there are any. The base
// sink's mutex guards the capture list, so captures come and go safely while other threads log.
class RouterSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  RouterSink() : stderr_(std::make_shared<spdlog::sinks::stderr_sink_mt>()) {}

  void attach(std::shared_ptr<Buffer> b) {
    std::lock_guard lock(mutex_);
    captures_.push_back(std::move(b));
  }
  void detach(const std::shared_ptr<Buffer>& b) {
    std::lock_guard lock(mutex_);
    std::erase(captures_, b);
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    if (captures_.empty()) {
      stderr_->log(msg);
      return;
    }
    std::string text(msg.payload.data(), msg.payload.size());
    for (const auto& c : captures_) {
      std::lock_guard lock(c->mutex);
      c->lines.push_back(text);
    }
  }
  void flush_() override { stderr_->flush(); }
  // The pattern belongs to the standard error sink; captures always keep the bare message.
  void set_pattern_(const std::string& pattern) override { stderr_->set_pattern(pattern); }
  void set_formatter_(std::unique_ptr<spdlog::formatter> f) override { stderr_->set_formatter(std::move(f)); }

 private:
  std::shared_ptr<spdlog::sinks::stderr_sink_mt> stderr_;
  std::vector<std::shared_ptr<Buffer>> captures_;
};

struct State {
  std::shared_ptr<RouterSink> router = std::make_shared<RouterSink>();
  spdlog::logger logger{"engine", router};
  std::mutex controlMutex;  // orders setEnabled against forceLevel
  bool forced = false;

  State() {
    logger.set_pattern("[%L] %v");
    logger.set_level(spdlog::level::info);
    // Warnings and errors must reach the terminal even if the process dies right after.
    logger.flush_on(spdlog::level::warn);
  }
};

State& state() {
  // Never destroyed: background threads may still log while static objects are torn down.
  static State* s = new State;
  return *s;
}

std::optional<spdlog::level::level_enum> parseLevel(std::string_view name) {
  using L = spdlog::level::level_enum;
  static constexpr std::array<std::pair<std::string_view, L>, 8> kNames{{
      {"trace", L::trace},
      {"debug", L::debug},
      {"info", L::info},
      {"warn", L::warn},
      {"warning", L::warn},
      {"error", L::err},
      {"critical", L::critical},
      {"off", L::off},
  }};
  for (const auto& [n, l] : kNames)
    if (n == name) return l;
  return std::nullopt;
}

}  // namespace

spdlog::logger& get() { return state().logger; }

void setEnabled(bool on) {
  auto& s = state();
  std::lock_guard lock(s.controlMutex);
  if (s.forced) return;
  s.logger.set_level(on ? spdlog::level::info : spdlog::level::off);
}

bool enabled() { return state().logger.level() != spdlog::level::off; }

bool forceLevel(std::string_view level) {
  auto parsed = parseLevel(level);
  if (!parsed) return false;
  auto& s = state();
  std::lock_guard lock(s.controlMutex);
  s.forced = true;
  s.logger.set_level(*parsed);
  return true;
}

void clearForcedLevel() {
  auto& s = state();
  std::lock_guard lock(s.controlMutex);
  s.forced = false;
}

struct Capture::Impl {
  std::shared_ptr<Buffer> buffer = std::make_shared<Buffer>();
};

Capture::Capture() : impl_(std::make_unique<Impl>()) { state().router->attach(impl_->buffer); }

Capture::~Capture() { state().router->detach(impl_->buffer); }

std::vector<std::string> Capture::lines() const {
  std::lock_guard lock(impl_->buffer->mutex);
  return impl_->buffer->lines;
}

bool Capture::contains(std::string_view text) const {
  std::lock_guard lock(impl_->buffer->mutex);
  return std::any_of(impl_->buffer->lines.begin(), impl_->buffer->lines.end(),
                     [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

}  // namespace engine::log
