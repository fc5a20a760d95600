// Animation clips: a named stretch of time with a frame rate, a wrap mode and events that call a
// function on the animated object's components when playback passes their time. Clips are read from
// JSON (docs/formats.md, "Animation clips") and shared by the players that hold them.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/content/content_error.h"
#include "engine/core/object.h"
#include "engine/core/type_registry.h"
#include "engine/core/value.h"

namespace engine {

// What happens when playback reaches the end of a clip. Default behaves as Once.
enum class WrapMode : int { Default = 0, Once = 1, Loop = 2, PingPong = 4, ClampForever = 8 };
std::string_view wrapModeName(WrapMode mode);
std::optional<WrapMode> parseWrapMode(std::string_view name);

// One event of a clip: at `time` seconds, call `functionName` on the object's components with the
// parameter the function takes (an integer, a number, a text, or the whole event as a table).
struct ClipEvent {
  float time = 0;
  std::string functionName;
  int intParameter = 0;
  float floatParameter = 0;
  std::string stringParameter;
  // The event as scripts see it: {time, functionName, intParameter, floatParameter, stringParameter}.
  Value toValue() const;
  bool operator==(const ClipEvent&) const = default;
};

class AnimationClip : public Object, public std::enable_shared_from_this<AnimationClip> {
  struct Token {};

 public:
  explicit AnimationClip(Token) {}
  static std::shared_ptr<AnimationClip> create(std::string name = {}, float length = 0, float frameRate = 30,
                                               WrapMode wrapMode = WrapMode::Default);
  // Reads a clip from JSON text; `file` names it in errors. Throws ContentError
  // ("<file>: /events/1/time: ..."), and a clip without a name takes `defaultName`.
  static std::shared_ptr<AnimationClip> parse(std::string_view text, const std::string& file,
                                              const std::string& defaultName = {});

  std::string name;
  float length = 0;      // seconds
  float frameRate = 30;  // frames per second
  WrapMode wrapMode = WrapMode::Default;

  // Sorted by time; events at the same time keep the order they were added in.
  const std::vector<ClipEvent>& events() const { return events_; }
  void AddEvent(ClipEvent event);

  // A new clip of the frames [beginFrame, lastFrame] of this one (same frame rate and wrap mode);
  // the events inside the range move with it.
  std::shared_ptr<AnimationClip> copyFrames(int beginFrame, int lastFrame, std::string newName) const;

  static void bind(TypeRegistry::Builder<AnimationClip>& c);

 private:
  std::vector<ClipEvent> events_;
};

}  // namespace engine
