// Timed events for a run, read from a JSON-lines file: each line `{"frame": N, <key>: ...}` is applied
// just before the input phase of frame N (frame 1 is the first). Each key a line may carry ("event"
// here; later touches and platform messages) has a handler that checks the line when the file is read
// and makes the action the frame runs, so a bad file is refused before the first frame.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/world.h"

namespace engine {

// A malformed inject file: `what()` is one line, "<file>:<line>: <problem>".
class InjectError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class EventInjector {
 public:
  // Runs on the frame of its line.
  using Action = std::function<void(World&)>;
  // Reads the whole line (a JSON object holding the handler's key) and returns its action, or throws
  // InjectError with the problem alone; the reader adds the file and line.
  using Handler = std::function<Action(const nlohmann::json& line)>;

  // Knows the "event" key: pause, resume, focus, blur, back, low_memory, network (with "network":
  // none, wifi or mobile) and quit, fed to the world's platform; and the "click" key: a button,
  // toggle or input field pressed by scene path ({"object": "Canvas/Panel/Button"}) or under a
  // screen point ({"x", "y"}). The "message" key delivers a native message ({"object", "method",
  // "payload"}; see engine/native_messages.h). "touch" queues a finger event; "key" presses or
  // releases a key ("Return", or {"name": "UpArrow", "phase": "down"}); "text" types UTF-8 text.
  // All of them go through engine::Input and engine::TouchInput, as a window's input does.
  EventInjector();
  EventInjector(const EventInjector&) = delete;
  EventInjector& operator=(const EventInjector&) = delete;

  // Adds (or replaces) the handler of `key`. Handlers of one line run in the order they were added.
  void addHandler(std::string key, Handler handler);

  // Reads the lines of `file` (blank lines are skipped); throws InjectError.
  void loadFile(const std::filesystem::path& file);
  // The same from text; `file` names it in errors.
  void loadText(std::string_view text, const std::string& file);

  // Feeds the world from now on: before each frame's input phase, the actions of every line whose
  // frame has come run in file order. Keep the injector alive no longer than the world.
  void attach(World& world);
  void detach() { hook_.reset(); }

  // Lines read whose frame has not come yet.
  std::size_t pending() const { return timed_.size() - next_; }

 private:
  struct Timed {
    std::int64_t frame;
    std::vector<Action> actions;
  };
  void deliver(World& world);

  std::vector<std::pair<std::string, Handler>> handlers_;
  std::vector<Timed> timed_;  // ordered by frame, file order within a frame
  std::size_t next_ = 0;
  World::PhaseHook hook_;
};

}  // namespace engine
