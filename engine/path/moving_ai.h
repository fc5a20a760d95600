// The Moving AI grid benchmark formats: a map (".map": "type octile", "height H", "width W", "map",
// then H rows of W characters) and its scenarios (".scen": "version 1", then one problem a line:
// bucket, map, width, height, start x, start y, goal x, goal y, optimal length). Game teams use them
// to check their own grids with `luahost path`.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/path/grid_graph.h"

namespace engine::path {

// A malformed file; the message names the file and line.
class MovingAiError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct MovingAiProblem {
  int bucket = 0;
  std::string map;
  int mapWidth = 0, mapHeight = 0;
  // x is the column, y the row from the top (grid node (x, y)).
  GridNode start, goal;
  double optimalLength = 0;
};

// Passable: '.', 'G', 'S'; blocked: '@', 'O', 'T', 'W'. Row r of the file is grid row y = r.
GridGraph parseMovingAiMap(std::string_view text, const std::string& name);
GridGraph readMovingAiMap(const std::filesystem::path& file);
// Problems must lie on a map of `width` × `height`.
std::vector<MovingAiProblem> parseMovingAiScenario(std::string_view text, const std::string& name, int width, int height);
std::vector<MovingAiProblem> readMovingAiScenario(const std::filesystem::path& file, int width, int height);

}  // namespace engine::path
