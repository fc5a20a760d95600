/*
 * Answers where a sorting layer stands in the drawing order from a copy of the settings' layer
 * list, which both methods reach through cache() and which is refreshed when the settings
 * generation moves.
 */
#include "engine/render/sorting_layer.h"

#include <algorithm>
#include <cstdint>

#include "engine/content/settings.h"

namespace engine {

namespace {

struct Cache {
  std::uint64_t generation = ~std::uint64_t{0};
  std::vector<std::string> names;
  int defaultValue = 0;
};

// Read again only when the settings change, so a frame's lookups cost a few comparisons.
const Cache& cache() {
  static Cache c;
  if (c.generation != Settings::generation()) {
    c.generation = Settings::generation();
    c.names = Settings::current().sortingLayers();
    auto it = std::find(c.names.begin(), c.names.end(), "Default");
    // Names Back, Front become Default, Back, Front, with defaultValue 0. The result of insert
    // replaces the old iterator, which insertion invalidates.
    if (it == c.names.end()) it = c.names.insert(c.names.begin(), "Default");
    c.defaultValue = static_cast<int>(it - c.names.begin());
  }
  return c;
}

}  // namespace

int SortingLayer::GetLayerValueFromName(std::string_view name) {
  const Cache& c = cache();
  for (std::size_t i = 0; i < c.names.size(); ++i)
    if (c.names[i] == name) return static_cast<int>(i);
  return c.defaultValue;
}

const std::vector<std::string>& SortingLayer::layers() { return cache().names; }

}  // namespace engine
