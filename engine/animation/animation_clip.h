// Animation clips: a named stretch of time with a frame rate, a wrap mode, curves that move the
// animated object's transforms and events that call a function on its components when playback passes
// their time. Clips are read from JSON (docs/formats.md, "Animation clips") and shared by the players
// that hold them.
#pragma once

#include <cstdint>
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

// One number of a transform animated by a clip: the transform of the animated object or of a
// descendant at `path`, and its keys in time order. Between two keys the value runs straight, or along
// a cubic curve when the keys carry slopes (`inTangent`, `outTangent`, units per second).
struct AnimationCurve {
  enum class Property : std::uint8_t {
    LocalPositionX, LocalPositionY, LocalPositionZ,
    LocalEulerX, LocalEulerY, LocalEulerZ,
    LocalScaleX, LocalScaleY, LocalScaleZ,
  };
  struct Key {
    float time = 0, value = 0, inTangent = 0, outTangent = 0;
  };
  std::string path;
  Property property = Property::LocalPositionX;
  std::vector<Key> keys;
  bool smooth = false;  // the keys carry slopes

  // The value at `t` (clamped to the keys); `cursor` remembers the segment of the last call, so a
  // player moving forward finds the next one in a step. Inline: players call it for every curve
  // every frame.
  [[gnu::always_inline]] float evaluate(float t, std::uint32_t& cursor) const {
    const std::size_t n = keys.size();
    if (n == 0) return 0;
    if (n == 1 || t <= keys[0].time) {
      cursor = 0;
      return keys[0].value;
    }
    if (t >= keys[n - 1].time) {
      cursor = static_cast<std::uint32_t>(n - 2);
      return keys[n - 1].value;
    }
    std::size_t c = cursor < n - 1 ? cursor : 0;
    // Usually the same segment or the next; after a loop's wrap, back to an early one.
    while (t < keys[c].time) --c;
    while (t >= keys[c + 1].time) ++c;
    cursor = static_cast<std::uint32_t>(c);
    const Key& a = keys[c];
    const Key& b = keys[c + 1];
    const float span = b.time - a.time;
    const float u = (t - a.time) / span;
    if (!smooth) return a.value + (b.value - a.value) * u;
    const float u2 = u * u, u3 = u2 * u;
    return (2 * u3 - 3 * u2 + 1) * a.value + (u3 - 2 * u2 + u) * span * a.outTangent + (-2 * u3 + 3 * u2) * b.value +
           (u3 - u2) * span * b.inTangent;
  }
};
// "localPosition.x" and the others.
std::string_view curvePropertyName(AnimationCurve::Property p);
std::optional<AnimationCurve::Property> parseCurveProperty(std::string_view name);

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
  // Changes whenever the events change, so players can keep where the next one lies.
  std::uint64_t eventsVersion() const { return eventsVersion_; }
  // What the clip moves; players sample these every frame.
  std::vector<AnimationCurve> curves;

  // A new clip of the frames [beginFrame, lastFrame] of this one (same frame rate and wrap mode);
  // the events inside the range move with it.
  std::shared_ptr<AnimationClip> copyFrames(int beginFrame, int lastFrame, std::string newName) const;

  static void bind(TypeRegistry::Builder<AnimationClip>& c);

 private:
  std::vector<ClipEvent> events_;
  std::uint64_t eventsVersion_ = 0;
};

}  // namespace engine
