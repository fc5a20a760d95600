/*
 * Builds animation clips from JSON, cuts frame ranges out of them and shows them to scripts.
 * Parsing is strict: an unknown key or a wrong type stops it with a ContentError that names the
 * file and the place inside it. Times are checked against the length only once the clip's other
 * keys have been read. Both parse and copyFrames start from create and add events through
 * AddEvent, which keeps the list sorted and counts its changes.
 */
#include "engine/animation/animation_clip.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace engine {

namespace {

// Searched in both directions, by wrapModeName and parseWrapMode. The enum values have gaps (0, 1,
// 2, 4, 8), so they cannot serve as an index into this list.
constexpr std::pair<WrapMode, std::string_view> wrapNames[] = {
    {WrapMode::Default, "default"}, {WrapMode::Once, "once"}, {WrapMode::Loop, "loop"},
    {WrapMode::PingPong, "pingpong"}, {WrapMode::ClampForever, "clampforever"}};

[[noreturn]] void fail(const std::string& file, const std::string& place, const std::string& problem) {
  throw ContentError(fmt::format("{}: {}: {}", file, place.empty() ? "/" : place, problem));
}

float number(const nlohmann::json& j, const std::string& file, const std::string& place) {
  if (!j.is_number()) fail(file, place, "expected a number, got " + std::string(j.type_name()));
  const double d = j.get<double>();
  if (!std::isfinite(d)) fail(file, place, "expected a finite number");
  return static_cast<float>(d);
}

std::string text(const nlohmann::json& j, const std::string& file, const std::string& place) {
  if (!j.is_string()) fail(file, place, "expected a text, got " + std::string(j.type_name()));
  return j.get<std::string>();
}

ClipEvent parseEvent(const nlohmann::json& j, const std::string& file, const std::string& place) {
  if (!j.is_object()) fail(file, place, "expected an event object");
  ClipEvent e;
  // Zero is a valid time, so the field's default cannot show that the key was missing; these flags
  // can. The time's range is left to parse, which knows the length.
  bool hasTime = false, hasFunction = false;
  for (const auto& [key, value] : j.items()) {
    const std::string at = place + "/" + key;
    if (key == "time") {
      e.time = number(value, file, at);
      hasTime = true;
    } else if (key == "function") {
      e.functionName = text(value, file, at);
      if (e.functionName.empty()) fail(file, at, "the function name is empty");
      hasFunction = true;
    } else if (key == "int") {
      if (!value.is_number_integer()) fail(file, at, "expected an integer");
      const auto i = value.get<std::int64_t>();
      if (i < INT32_MIN || i > INT32_MAX) fail(file, at, "the integer is out of range");
      e.intParameter = static_cast<int>(i);
    } else if (key == "float") {
      e.floatParameter = number(value, file, at);
    } else if (key == "string") {
      e.stringParameter = text(value, file, at);
    } else {
      fail(file, at, "unknown key (known: time, function, int, float, string)");
    }
  }
  if (!hasTime) fail(file, place, "the event has no \"time\"");
  if (!hasFunction) fail(file, place, "the event has no \"function\"");
  return e;
}

constexpr std::pair<AnimationCurve::Property, std::string_view> propertyNames[] = {
    {AnimationCurve::Property::LocalPositionX, "localPosition.x"}, {AnimationCurve::Property::LocalPositionY, "localPosition.y"},
    {AnimationCurve::Property::LocalPositionZ, "localPosition.z"}, {AnimationCurve::Property::LocalEulerX, "localEulerAngles.x"},
    {AnimationCurve::Property::LocalEulerY, "localEulerAngles.y"}, {AnimationCurve::Property::LocalEulerZ, "localEulerAngles.z"},
    {AnimationCurve::Property::LocalScaleX, "localScale.x"},       {AnimationCurve::Property::LocalScaleY, "localScale.y"},
    {AnimationCurve::Property::LocalScaleZ, "localScale.z"}};

AnimationCurve parseCurve(const nlohmann::json& j, float length, const std::string& file, const std::string& place) {
  if (!j.is_object()) fail(file, place, "expected a curve object");
  AnimationCurve c;
  bool hasProperty = false, hasKeys = false;
  for (const auto& [key, value] : j.items()) {
    const std::string at = place + "/" + key;
    if (key == "path") {
      c.path = text(value, file, at);
    } else if (key == "property") {
      auto p = parseCurveProperty(text(value, file, at));
      if (!p) fail(file, at, "unknown property (known: localPosition, localEulerAngles and localScale, each .x, .y or .z)");
      c.property = *p;
      hasProperty = true;
    } else if (key == "keys") {
      if (!value.is_array() || value.empty()) fail(file, at, "expected a list of keys");
      hasKeys = true;
      for (std::size_t i = 0; i < value.size(); ++i) {
        const std::string kp = at + "/" + std::to_string(i);
        const auto& k = value[i];
        if (!k.is_array() || (k.size() != 2 && k.size() != 4))
          fail(file, kp, "a key is [time, value] or [time, value, inTangent, outTangent]");
        const bool sloped = k.size() == 4;
        // The first key decides for the whole curve: at i = 0 the check is skipped and smooth is
        // set. A later key of the other form is refused, since evaluate picks one formula per
        // curve.
        if (i > 0 && sloped != c.smooth) fail(file, kp, "every key of a curve has slopes, or none has");
        c.smooth = sloped;
        AnimationCurve::Key key1;
        key1.time = number(k[0], file, kp + "/0");
        key1.value = number(k[1], file, kp + "/1");
        if (sloped) {
          key1.inTangent = number(k[2], file, kp + "/2");
          key1.outTangent = number(k[3], file, kp + "/3");
        }
        if (key1.time < 0 || key1.time > length)
          fail(file, kp + "/0", fmt::format("{} is outside the clip (0 to {})", key1.time, length));
        // Equal times are refused too: evaluate divides by the time between two neighbouring keys,
        // and keys at 0.5 and 0.5 would give a span of 0.
        if (!c.keys.empty() && key1.time <= c.keys.back().time) fail(file, kp + "/0", "key times must increase");
        c.keys.push_back(key1);
      }
    } else {
      fail(file, at, "unknown key (known: path, property, keys)");
    }
  }
  // The property defaults to LocalPositionX, so without this check a forgotten key would quietly
  // move the object along x.
  if (!hasProperty) fail(file, place, "the curve has no \"property\"");
  if (!hasKeys) fail(file, place, "the curve has no \"keys\"");
  return c;
}

}  // namespace

std::string_view curvePropertyName(AnimationCurve::Property p) {
  for (const auto& [q, n] : propertyNames)
    if (q == p) return n;
  return "localPosition.x";
}

std::optional<AnimationCurve::Property> parseCurveProperty(std::string_view name) {
  for (const auto& [q, n] : propertyNames)
    if (n == name) return q;
  return std::nullopt;
}

std::string_view wrapModeName(WrapMode mode) {
  for (const auto& [m, n] : wrapNames)
    if (m == mode) return n;
  return "default";
}

std::optional<WrapMode> parseWrapMode(std::string_view name) {
  for (const auto& [m, n] : wrapNames)
    if (n == name) return m;
  return std::nullopt;
}

Value ClipEvent::toValue() const {
  return Value(ValueMap{{Value("time"), Value(time)},
                        {Value("functionName"), Value(functionName)},
                        {Value("intParameter"), Value(intParameter)},
                        {Value("floatParameter"), Value(floatParameter)},
                        {Value("stringParameter"), Value(stringParameter)}});
}

// Adjusts arguments instead of refusing them: a negative length becomes 0, and a frame rate of 0
// or less becomes 30. For the same values in JSON, parse throws.
std::shared_ptr<AnimationClip> AnimationClip::create(std::string name, float length, float frameRate, WrapMode wrapMode) {
  auto clip = std::make_shared<AnimationClip>(Token{});
  clip->setType(registry().find<AnimationClip>());
  clip->name = std::move(name);
  clip->length = std::max(0.0f, length);
  clip->frameRate = frameRate > 0 ? frameRate : 30;
  clip->wrapMode = wrapMode;
  return clip;
}

std::shared_ptr<AnimationClip> AnimationClip::parse(std::string_view source, const std::string& file,
                                                    const std::string& defaultName) {
  const nlohmann::json j = parseJsonContent(source, file);
  if (!j.is_object()) fail(file, "", "expected a clip object");
  auto clip = create(defaultName);
  bool hasLength = false;
  // Events and curves wait until the loop ends. The JSON library walks an object's keys in sorted
  // order, so "curves" and "events" come before "length", whatever their order in the text.
  std::vector<std::pair<ClipEvent, std::string>> events;
  const nlohmann::json* curvesJson = nullptr;
  for (const auto& [key, value] : j.items()) {
    const std::string at = "/" + key;
    if (key == "name") {
      clip->name = text(value, file, at);
    } else if (key == "length") {
      clip->length = number(value, file, at);
      if (clip->length < 0) fail(file, at, "the length is negative");
      hasLength = true;
    } else if (key == "frameRate") {
      clip->frameRate = number(value, file, at);
      if (clip->frameRate <= 0) fail(file, at, "the frame rate must be above 0");
    } else if (key == "wrapMode") {
      auto mode = parseWrapMode(text(value, file, at));
      if (!mode) fail(file, at, "unknown wrap mode (known: default, once, loop, pingpong, clampforever)");
      clip->wrapMode = *mode;
    } else if (key == "curves") {
      if (!value.is_array()) fail(file, at, "expected a list of curves");
      curvesJson = &value;
    } else if (key == "events") {
      if (!value.is_array()) fail(file, at, "expected a list of events");
      for (std::size_t i = 0; i < value.size(); ++i) {
        const std::string place = at + "/" + std::to_string(i);
        events.emplace_back(parseEvent(value[i], file, place), place);
      }
    } else {
      fail(file, at, "unknown key (known: name, length, frameRate, wrapMode, curves, events)");
    }
  }
  if (!hasLength) fail(file, "", "the clip has no \"length\"");
  // Catches an explicit empty name as well as a missing one with an empty defaultName.
  if (clip->name.empty()) fail(file, "/name", "the clip has no name");
  for (std::size_t i = 0; curvesJson && i < curvesJson->size(); ++i)
    clip->curves.push_back(parseCurve((*curvesJson)[i], clip->length, file, "/curves/" + std::to_string(i)));
  for (auto& [e, place] : events) {
    // Both ends count as inside: in a clip of 2 seconds an event at 0 or at 2 is kept, and one at
    // 2.1 is refused.
    if (e.time < 0 || e.time > clip->length)
      fail(file, place + "/time", fmt::format("{} is outside the clip (0 to {})", e.time, clip->length));
    clip->AddEvent(std::move(e));
  }
  return clip;
}

void AnimationClip::AddEvent(ClipEvent event) {
  // Finds the first event later than the new one, so with times 0.5, 1, 1 another event at 1 goes
  // in at index 3, behind its equals. The version goes up because an insert shifts the positions
  // of later events.
  auto at = std::upper_bound(events_.begin(), events_.end(), event.time,
                             [](float t, const ClipEvent& e) { return t < e.time; });
  events_.insert(at, std::move(event));
  ++eventsVersion_;
}

std::shared_ptr<AnimationClip> AnimationClip::copyFrames(int beginFrame, int lastFrame, std::string newName) const {
  // Rounded, since the float product may fall just below a whole number and truncation would then
  // lose the last frame.
  const int frames = static_cast<int>(std::lround(length * frameRate));
  beginFrame = std::clamp(beginFrame, 0, frames);
  // The lower bound is the clamped beginFrame, so a reversed range gives a clip of length 0 rather
  // than a negative one. With 60 frames at 30 per second, frames 15 to 99 become 15 to 60, so from
  // is 0.5, to is 2 and the copy lasts 1.5 seconds.
  lastFrame = std::clamp(lastFrame, beginFrame, frames);
  const float from = static_cast<float>(beginFrame) / frameRate;
  const float to = static_cast<float>(lastFrame) / frameRate;
  auto copy = create(std::move(newName), to - from, frameRate, wrapMode);
  for (const ClipEvent& e : events_) {
    if (e.time < from || e.time > to) continue;
    ClipEvent moved = e;
    moved.time = e.time - from;
    copy->AddEvent(std::move(moved));
  }
  // The curves over the range, with keys at its ends so the copy starts and ends where the original
  // was then.
  for (const AnimationCurve& c : curves) {
    AnimationCurve part;
    part.path = c.path;
    part.property = c.property;
    part.smooth = c.smooth;
    std::uint32_t cursor = 0;
    // The slope at a cut, for curves that carry slopes.
    auto slope = [&](float t) {
      constexpr float h = 1e-3f;
      // Rise over a short step around t: at 0.5 it reads 0.499 and 0.501 and divides by 0.002. It
      // is also computed for straight curves, where evaluate ignores the tangents.
      return (c.evaluate(t + h, cursor) - c.evaluate(t - h, cursor)) / (2 * h);
    };
    part.keys.push_back({0.0f, c.evaluate(from, cursor), slope(from), slope(from)});
    // Keys exactly at from or to are left out because the end keys stand in for them. Keeping both
    // would put two keys at one time and break the increasing order evaluate relies on.
    for (const AnimationCurve::Key& k : c.keys)
      if (k.time > from && k.time < to) part.keys.push_back({k.time - from, k.value, k.inTangent, k.outTangent});
    // For a single frame the range has no length, and the key at 0 is enough.
    if (to > from) part.keys.push_back({to - from, c.evaluate(to, cursor), slope(to), slope(to)});
    copy->curves.push_back(std::move(part));
  }
  return copy;
}

void AnimationClip::bind(TypeRegistry::Builder<AnimationClip>& c) {
  c.base<Object>().script();
  c.field("name", &AnimationClip::name, Script);
  c.field("length", &AnimationClip::length, Script | ReadOnly);
  c.field("frameRate", &AnimationClip::frameRate, Script);
  c.field("wrapMode", &AnimationClip::wrapMode, Script);
  // Each read builds a new list of tables, so a script that changes the list leaves the clip's
  // events as they are.
  c.property("events", [](const AnimationClip* a) {
    ValueList out;
    for (const ClipEvent& e : a->events()) out.push_back(e.toValue());
    return out;
  });
}

}  // namespace engine
