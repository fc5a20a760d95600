// Putting objects back after a plot: IReset is what a plot calls on each bound object at its end;
// MaterialReset, its implementer, gives a renderer back the materials it had when it was made.
#pragma once

#include <memory>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/type_registry.h"
#include "engine/render/material.h"
#include "engine/render/renderer.h"

namespace town {

class IReset {
 public:
  virtual ~IReset() = default;
  virtual void Reset() = 0;
  // Resets the first component implementing IReset on `go` or below it, depth first, inactive
  // objects included; false when there is none (or no object).
  static bool ResetFirstIn(engine::GameObject* go);
};

class MaterialReset : public engine::Behaviour, public IReset {
 public:
  MaterialReset() : Behaviour(NoFrameHooks) {}

  engine::Ref<engine::Renderer> _ren;
  // The renderer's material array as it was, the materials themselves shared.
  std::vector<std::shared_ptr<engine::Material>> _materialsTemp;

  // Takes the renderer of its object and, when it has materials, a copy of their array.
  void Awake() override;
  // Puts that array back, when both exist.
  void Reset() override;
  static void bind(engine::TypeRegistry::Builder<MaterialReset>& c);
};

}  // namespace town
