// A role's attachment points for plots: clips that re-parent objects onto a role move its points,
// and the plot puts them back where they stood on the role's first frame.
#pragma once

#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/core/game_object.h"
#include "engine/core/type_registry.h"

namespace story {

class PlotHangPoint : public engine::Behaviour {
 public:
  PlotHangPoint() : Behaviour(NoFrameHooks) {}

  std::vector<engine::Ref<engine::Transform>> _hangPoint;
  std::vector<glm::vec3> _positionTemp;
  std::vector<glm::quat> _rotationTemp;
  bool _isInit = false;

  // Gives every existing point back its first-frame local placement (once recorded).
  void ResetState();
  // The first existing point with that name, or null.
  engine::Transform* GetParent(const std::string& name) const;
  // The point named `temp` when there is one, else the point named `name`.
  engine::Transform* GetParent(const std::string& name, const std::string& temp) const;

  void Awake() override;
  void Start() override;
  static void bind(engine::TypeRegistry::Builder<PlotHangPoint>& c);
};

}  // namespace story
