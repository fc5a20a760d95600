// The base of plot clip behaviours: `_erPD` names (through the timeline player's exposed names) the
// object carrying the plot's player; graph start resolves it once. The plot is the PlotTimeline on
// that object. Also the readers of authored entry lists ("_beanList" and the like) in clip settings.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/animation/timeline.h"
#include "engine/core/type_registry.h"
#include "engine/core/value.h"
#include "story/plot_timeline.h"

namespace story {

class PTLBehaviourBase : public engine::TimelineClipBehaviour {
 public:
  std::string _erPD;
  engine::Ref<engine::TimelinePlayer> _playDir;

  void OnGraphStart(const Context& c) override { resolve(c); }
  // Resolves `_erPD` once: the player on the object it names, or none.
  void resolve(const Context& c);
  engine::TimelinePlayer* player() const { return _playDir.get(); }
  PlotTimeline* plot() const { return plot_.get(); }

  static void bind(engine::TypeRegistry::Builder<PTLBehaviourBase>& c);

 private:
  engine::Ref<PlotTimeline> plot_;
};

// Whether the application runs (a world is current).
bool applicationRunning();

// Readers of one entry of an authored list: a missing key keeps the default; a value of another kind
// or an unknown key makes the entry (and so the clip's setting) refused.
namespace entry {
bool onlyKeys(const engine::ValueMap& m, std::initializer_list<std::string_view> keys);
bool text(const engine::ValueMap& m, std::string_view key, std::string& out);
bool flag(const engine::ValueMap& m, std::string_view key, bool& out);
bool texts(const engine::ValueMap& m, std::string_view key, std::vector<std::string>& out);
bool vec3(const engine::ValueMap& m, std::string_view key, glm::vec3& out);
// [x, y, z, w]
bool quat(const engine::ValueMap& m, std::string_view key, glm::quat& out);
}  // namespace entry

// A saved list of entries (JSON objects); each Entry reads itself with `bool read(const ValueMap&)`
// and writes itself back with `ValueMap write() const`.
template <class T, class E>
void entriesField(engine::TypeRegistry::Builder<T>& c, std::string name, std::vector<E> T::*member) {
  engine::FieldInfo f;
  f.name = std::move(name);
  f.type = {engine::ValueKind::List};
  f.flags = engine::Serialized;
  f.get = [member](engine::Object* o) {
    engine::ValueList out;
    for (const E& e : static_cast<T*>(o)->*member) out.emplace_back(e.write());
    return engine::Value(std::move(out));
  };
  f.set = [member](engine::Object* o, const engine::Value& v) {
    if (v.kind() != engine::ValueKind::List) return false;
    std::vector<E> parsed;
    for (const engine::Value& item : v.asList()) {
      if (item.kind() != engine::ValueKind::Map) return false;
      E e;
      if (!e.read(item.asMap())) return false;
      parsed.push_back(std::move(e));
    }
    static_cast<T*>(o)->*member = std::move(parsed);
    return true;
  };
  c.info().fields.push_back(std::move(f));
}

}  // namespace story
