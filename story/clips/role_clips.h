// The clips that place things on roles and choose what tracks bind to: objects attached to a role's
// attachment point for a clip's span (the ParentPoint family), and the first available object or path
// among several (MultipleSelection, PathMultipleSelection).
#pragma once

#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/core/game_object.h"
#include "story/clips/plot_clip.h"

namespace story {

// Where an attached object came from, and the move onto a role's point and back.
struct Attachment {
  engine::Ref<engine::Transform> _tran;
  engine::Ref<engine::Transform> _oldParent;
  glm::vec3 _oldPosition{0};
  glm::quat _oldRotation{1, 0, 0, 0};

  struct Place {
    std::string target;  // the role, or "null" for the scene root
    std::string point;
    bool isLocal = true;
    glm::vec3 position{0};
    glm::vec3 rotation{0};  // Euler degrees
    bool resetScale = false;
    bool zeroChildren = true;
  };
  // Records where `t` is and moves it (nothing without `t`).
  void attach(engine::Transform* t, PlotTimeline* plot, const Place& place);
  // Back under the recorded parent at the recorded local placement, when the object is still there.
  void restore();
};

class ParentPoint : public PTLBehaviourBase {
 public:
  std::string _object;   // a path below one of the plot's slots
  std::string _target;   // the role, or "null"
  std::string _parent;   // its attachment point
  bool _isLocal = true;
  glm::vec3 _localPosition{0};
  glm::vec3 _localRotation{0};
  bool _isReset = true;  // put back when the clip ends while the timeline plays
  bool _isResetScale = false;
  double _endtime = 0;
  bool hadBind = false;
  Attachment _attach;

  void OnClipStart(const Context& c) override;
  void OnClipPause(const Context& c) override;
  void OnGraphStop(const Context& c) override;
  // The object the clip moves.
  virtual engine::Transform* getObject(const std::string& path) const;
  static void bind(engine::TypeRegistry::Builder<ParentPoint>& c);
};

// Takes its object by a path of the whole scene.
class ParentPoint2 : public ParentPoint {
 public:
  engine::Transform* getObject(const std::string& path) const override;
  static void bind(engine::TypeRegistry::Builder<ParentPoint2>& c);
};

// Attaches at every clip start and leaves the object's children as they are.
class ParentPointExtra : public PTLBehaviourBase {
 public:
  std::string _object, _target, _parent;
  bool _isLocal = true;
  glm::vec3 _localPosition{0};
  glm::vec3 _localRotation{0};
  bool _isReset = true;
  double _endtime = 0;
  Attachment _attach;

  void OnClipStart(const Context& c) override;
  void OnClipPause(const Context& c) override;
  void OnGraphStop(const Context& c) override;
  static void bind(engine::TypeRegistry::Builder<ParentPointExtra>& c);
};

// Binds a stream to the first object of its list that is active in the scene; that object's
// equipment becomes the plot's injected equipment.
class MultipleSelection : public PTLBehaviourBase {
 public:
  struct Entry {
    std::string _streamName;
    std::vector<std::string> _equipPaths;
    bool read(const engine::ValueMap& m);
    engine::ValueMap write() const;
  };
  std::string _streamName;
  std::vector<std::string> _equipPaths;
  std::vector<Entry> _beanList;

  void OnClipStart(const Context& c) override;
  void selected(const std::string& name, const std::vector<std::string>& paths);
  static void bind(engine::TypeRegistry::Builder<MultipleSelection>& c);
};

// At graph start, gives the plot its path substitutions: each authored path is replaced by the first
// of its alternatives that is active in the scene.
class PathMultipleSelection : public PTLBehaviourBase {
 public:
  struct Entry {
    bool _sel = false;
    std::string _editPath;
    std::vector<std::string> _equipPaths;
    bool read(const engine::ValueMap& m);
    engine::ValueMap write() const;
  };
  std::vector<Entry> _beanList;

  void OnGraphStart(const Context& c) override;
  static void bind(engine::TypeRegistry::Builder<PathMultipleSelection>& c);
};

}  // namespace story
