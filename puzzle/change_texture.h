// The crown view's colour switch: puts the material of one of the six piece colours on the view's
// mesh renderer (engine::MeshRenderer).
#pragma once

#include <string>

#include "engine/core/game_object.h"
#include "engine/core/type_registry.h"

namespace puzzle {

class changeTexture : public engine::Behaviour {
 public:
  changeTexture() : engine::Behaviour(NoFrameHooks) {}
  // The material path of piece colour `num` (1 blue, 2 purple, 3 green, 4 orange, 5 red, 6 yellow),
  // empty for any other number.
  static std::string materialPath(int num);
  // For num 1..6, the first mesh renderer below gets that colour's material; anything else changes
  // nothing.
  void changeskin(int num);
  static void bind(engine::TypeRegistry::Builder<changeTexture>& c);
};

}  // namespace puzzle
