#include "engine/animation/animation_clip.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace engine {

namespace {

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

}  // namespace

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
  std::vector<std::pair<ClipEvent, std::string>> events;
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
    } else if (key == "events") {
      if (!value.is_array()) fail(file, at, "expected a list of events");
      for (std::size_t i = 0; i < value.size(); ++i) {
        const std::string place = at + "/" + std::to_string(i);
        events.emplace_back(parseEvent(value[i], file, place), place);
      }
    } else {
      fail(file, at, "unknown key (known: name, length, frameRate, wrapMode, events)");
    }
  }
  if (!hasLength) fail(file, "", "the clip has no \"length\"");
  if (clip->name.empty()) fail(file, "/name", "the clip has no name");
  for (auto& [e, place] : events) {
    if (e.time < 0 || e.time > clip->length)
      fail(file, place + "/time", fmt::format("{} is outside the clip (0 to {})", e.time, clip->length));
    clip->AddEvent(std::move(e));
  }
  return clip;
}

void AnimationClip::AddEvent(ClipEvent event) {
  auto at = std::upper_bound(events_.begin(), events_.end(), event.time,
                             [](float t, const ClipEvent& e) { return t < e.time; });
  events_.insert(at, std::move(event));
}

std::shared_ptr<AnimationClip> AnimationClip::copyFrames(int beginFrame, int lastFrame, std::string newName) const {
  const int frames = static_cast<int>(std::lround(length * frameRate));
  beginFrame = std::clamp(beginFrame, 0, frames);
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
  return copy;
}

void AnimationClip::bind(TypeRegistry::Builder<AnimationClip>& c) {
  c.base<Object>().script();
  c.field("name", &AnimationClip::name, Script);
  c.field("length", &AnimationClip::length, Script | ReadOnly);
  c.field("frameRate", &AnimationClip::frameRate, Script);
  c.field("wrapMode", &AnimationClip::wrapMode, Script);
  c.property("events", [](const AnimationClip* a) {
    ValueList out;
    for (const ClipEvent& e : a->events()) out.push_back(e.toValue());
    return out;
  });
}

}  // namespace engine
