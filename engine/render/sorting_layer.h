// The sorting layers renderers draw in, back to front: the names of the "sorting_layers" setting.
// "Default" is always one of them (first, when the setting leaves it out).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace engine {

class SortingLayer {
 public:
  SortingLayer() = delete;
  // The layer's place in the drawing order (0 draws first); a name that is no layer sorts as "Default".
  static int GetLayerValueFromName(std::string_view name);
  // The layers, back to front.
  static const std::vector<std::string>& layers();
};

}  // namespace engine
