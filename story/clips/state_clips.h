// The clips that change bindings and object state: a temporary unbinding of tracks (optionally
// releasing walkers to the scripts), and active flags and placements set at a clip's start or at the
// end of the plot's graph.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/core/game_object.h"
#include "story/clips/plot_clip.h"

namespace story {

class ClearGenericBinding : public PTLBehaviourBase {
 public:
  std::vector<std::string> _key;  // the streams unbound
  bool _resetEnd = true;          // bound again when the clip ends
  bool _isReturnOver = false;     // the walkers go back to the scripts (and are not bound again)
  // Source key → the object bound before; kept (not made anew) from one start to the next.
  std::vector<std::pair<std::string, engine::Ref<engine::Object>>> _temp;
  bool _tempSet = false;  // the clip has started: `_temp` holds what it cleared
  bool _isInPlay = false;

  void OnClipStart(const Context& c) override;
  void OnClipPause(const Context& c) override;
  void OnGraphStop(const Context& c) override;
  static void bind(engine::TypeRegistry::Builder<ClearGenericBinding>& c);
};

class EndResetState : public PTLBehaviourBase {
 public:
  struct Entry {
    std::string _path;
    bool _active = false;
    glm::vec3 _point{0};
    glm::quat _rotation{1, 0, 0, 0};
    glm::vec3 _scale{1};
    engine::Ref<engine::GameObject> _go;
    bool read(const engine::ValueMap& m);
    engine::ValueMap write() const;
  };
  std::vector<Entry> _paramList;
  bool _ok = false;

  void OnClipStart(const Context& c) override;
  void OnClipDestroyed(const Context& c) override;
  static void bind(engine::TypeRegistry::Builder<EndResetState>& c);
};

class ResetState : public PTLBehaviourBase {
 public:
  struct Entry {
    std::string _path;
    bool _state = false;
    bool read(const engine::ValueMap& m);
    engine::ValueMap write() const;
  };
  std::string _path;
  bool _state = false;
  std::vector<Entry> _beanList;

  void OnClipStart(const Context& c) override;
  void reset(const std::string& path, bool state);
  // Activating an object activates its ancestors too.
  virtual void setState(engine::GameObject* go, bool state);
  static void bind(engine::TypeRegistry::Builder<ResetState>& c);
};

// Sets only the object's own flag.
class SelfResetState : public ResetState {
 public:
  void setState(engine::GameObject* go, bool state) override;
  static void bind(engine::TypeRegistry::Builder<SelfResetState>& c);
};

class ResetEquipState : public PTLBehaviourBase {
 public:
  std::string _streamName;
  static void bind(engine::TypeRegistry::Builder<ResetEquipState>& c);
};

}  // namespace story
