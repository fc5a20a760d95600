/*
 * Connects a plot clip to the player and plot it acts on, and reads authored settings out of value
 * maps. The link is made once from the exposed name in `_erPD`; derived clips then go through
 * player() and plot(), either of which may be null. The entry readers share one convention: true
 * means "absent or read", false means "refuse the entry", so callers chain them with && after
 * onlyKeys.
 */
#include "story/clips/plot_clip.h"

#include <algorithm>

#include "engine/core/world.h"

namespace story {

void PTLBehaviourBase::resolve(const Context& c) {
  // A failed lookup leaves `_playDir` empty, so a later call tries again; once a player is found,
  // `plot_` stays as this call set it.
  if (_playDir) return;
  engine::GameObject* go = c.player.resolve(_erPD);
  _playDir = go ? go->GetComponent<engine::TimelinePlayer>() : nullptr;
  plot_ = _playDir ? _playDir->gameObject()->GetComponent<PlotTimeline>() : nullptr;
}

void PTLBehaviourBase::bind(engine::TypeRegistry::Builder<PTLBehaviourBase>& c) {
  c.base<engine::TimelineClipBehaviour>();
  c.field("_erPD", &PTLBehaviourBase::_erPD, engine::Serialized);
}

bool applicationRunning() { return engine::World::currentOrNull() != nullptr; }

namespace entry {

namespace {
const engine::Value* find(const engine::ValueMap& m, std::string_view key) {
  for (const auto& [k, v] : m)
    if (k.kind() == engine::ValueKind::String && k.asString() == key) return &v;
  return nullptr;
}
bool number(const engine::Value& v, float& out) {
  if (v.kind() == engine::ValueKind::Int) out = static_cast<float>(v.asInt());
  else if (v.kind() == engine::ValueKind::Number) out = static_cast<float>(v.asNumber());
  else return false;
  return true;
}
bool numbers(const engine::ValueMap& m, std::string_view key, float* out, std::size_t n, bool& present) {
  const engine::Value* v = find(m, key);
  // `present` separates an absent key, which is a success that must keep the default, from values
  // really read. On failure `out` may be partly filled, so vec3 and quat pass a scratch array.
  present = v != nullptr;
  if (!v) return true;
  if (v->kind() != engine::ValueKind::List || v->asList().size() != n) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (!number(v->asList()[i], out[i])) return false;
  return true;
}
}  // namespace

bool onlyKeys(const engine::ValueMap& m, std::initializer_list<std::string_view> keys) {
  // Catches a misspelled key, which the other readers would take for an absent one. An empty map
  // passes.
  return std::all_of(m.begin(), m.end(), [&](const auto& kv) {
    return kv.first.kind() == engine::ValueKind::String &&
           std::find(keys.begin(), keys.end(), std::string_view(kv.first.asString())) != keys.end();
  });
}

bool text(const engine::ValueMap& m, std::string_view key, std::string& out) {
  const engine::Value* v = find(m, key);
  if (!v) return true;
  if (v->kind() != engine::ValueKind::String) return false;
  out = v->asString();
  return true;
}

bool flag(const engine::ValueMap& m, std::string_view key, bool& out) {
  const engine::Value* v = find(m, key);
  if (!v) return true;
  if (v->kind() != engine::ValueKind::Bool) return false;
  out = v->asBool();
  return true;
}

bool texts(const engine::ValueMap& m, std::string_view key, std::vector<std::string>& out) {
  const engine::Value* v = find(m, key);
  if (!v) return true;
  if (v->kind() != engine::ValueKind::List) return false;
  // Collected aside so that a non-string element leaves the default list whole; an authored empty
  // list does replace it.
  std::vector<std::string> list;
  for (const engine::Value& e : v->asList()) {
    if (e.kind() != engine::ValueKind::String) return false;
    list.push_back(e.asString());
  }
  out = std::move(list);
  return true;
}

bool vec3(const engine::ValueMap& m, std::string_view key, glm::vec3& out) {
  float f[3];
  bool present = false;
  if (!numbers(m, key, f, 3, present)) return false;
  if (present) out = glm::vec3(f[0], f[1], f[2]);
  return true;
}

bool quat(const engine::ValueMap& m, std::string_view key, glm::quat& out) {
  float f[4];
  bool present = false;
  if (!numbers(m, key, f, 4, present)) return false;
  // The glm constructor takes w first while the list stores it last: [0, 0, 0, 1] becomes quat(1,
  // 0, 0, 0), the identity.
  if (present) out = glm::quat(f[3], f[0], f[1], f[2]);
  return true;
}

}  // namespace entry

}  // namespace story
