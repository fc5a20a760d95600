// `luahost path MAP [SCEN]`: answers every problem of a Moving AI scenario on its map with the host's
// path finder and prints, per problem, "index length expected_length microseconds", then a summary.
// Without SCEN it takes MAP.scen when there is one, else it describes the map. A malformed file exits
// with 2 and one line naming it; a length more than 0.01 from the expected one makes the status 1.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "app/commands.h"
#include "engine/path/grid_queries.h"
#include "engine/path/jump_point_search.h"
#include "engine/path/moving_ai.h"

namespace {

// An empty `scenario` means none was given.
struct PathOptions {
  std::string map;
  std::string scenario;
};

// The command's help text states this limit as a literal 0.01, so the two must be changed
// together.
constexpr double kTolerance = 0.01;

void describe(const engine::path::GridGraph& grid, const std::string& map) {
  engine::path::GridAreas areas;
  areas.compute(grid);
  std::printf("%s: %d x %d nodes, %lld walkable, %u connected areas; no scenario to answer\n", map.c_str(), grid.width(),
              grid.height(), static_cast<long long>(grid.walkableCount()), areas.count());
}

// Returns the exit status: 1 when at least one length is off, else 0. A mismatch does not stop the
// run, so each problem gets its line.
int answer(const engine::path::GridGraph& grid, const std::vector<engine::path::MovingAiProblem>& problems) {
  engine::path::JumpPointSearch search;
  std::vector<engine::path::GridNode> points;
  std::vector<double> times;
  times.reserve(problems.size());
  int mismatches = 0;
  double total = 0;
  for (std::size_t i = 0; i < problems.size(); ++i) {
    const auto& p = problems[i];
    // Only the search is timed; printing and bookkeeping stay outside the interval. The steady
    // clock is not moved by changes to the system time.
    const auto t0 = std::chrono::steady_clock::now();
    const double length = search.find(grid, p.start, p.goal, points);
    const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
    times.push_back(us);
    total += us;
    if (std::abs(length - p.optimalLength) > kTolerance) ++mismatches;
    std::printf("%zu %.5f %.5f %.1f\n", i, length, p.optimalLength, us);
  }
  // Sorted for the median only, after the lines have been printed in problem order.
  std::sort(times.begin(), times.end());
  // An odd count takes the middle time and an even one the mean of the middle two: 1, 2, 4, 9
  // gives 0.5 * (2 + 4) = 3. No problems gives 0, which avoids indexing an empty vector.
  const double median = times.empty() ? 0
                        : times.size() % 2 ? times[times.size() / 2]
                                           : 0.5 * (times[times.size() / 2 - 1] + times[times.size() / 2]);
  std::printf("%zu problems, %d mismatches beyond %.2f, median %.1f us, total %.3f ms\n", problems.size(), mismatches,
              kTolerance, median, total / 1000);
  return mismatches ? 1 : 0;
}

void runPath(const PathOptions& o) {
  engine::path::GridGraph grid;
  std::vector<engine::path::MovingAiProblem> problems;
  std::string scenario = o.scenario;
  // The suffix is added to the whole name: arena.map looks for arena.map.scen.
  if (scenario.empty() && std::filesystem::is_regular_file(o.map + ".scen")) scenario = o.map + ".scen";
  try {
    // The map is read first because reading the scenario takes its width and height.
    grid = engine::path::readMovingAiMap(o.map);
    if (!scenario.empty()) problems = engine::path::readMovingAiScenario(scenario, grid.width(), grid.height());
  } catch (const engine::path::MovingAiError& e) {
    std::cerr << "luahost path: " << e.what() << "\n";
    throw CLI::RuntimeError(2);
  }
  // Tests the file name, not the problems: a scenario that yields no problems still gets a
  // summary.
  if (scenario.empty()) {
    describe(grid, o.map);
    return;
  }
  std::fflush(stdout);
  // Only a nonzero status throws; returning normally is exit status 0.
  if (const int status = answer(grid, problems)) {
    std::fflush(stdout);
    throw CLI::RuntimeError(status);
  }
}

}  // namespace

void addPathCommand(CLI::App& app) {
  auto o = std::make_shared<PathOptions>();
  CLI::App* cmd = app.add_subcommand(
      "path", "Answer the problems of a Moving AI scenario (SCEN, default MAP.scen) on the grid MAP; print one line per "
              "problem (index length expected_length microseconds) and a summary. Exit status 1 when a length differs "
              "from the expected one by more than 0.01.");
  cmd->add_option("MAP", o->map, "the .map file")->required()->check(CLI::ExistingFile);
  cmd->add_option("SCEN", o->scenario, "the .scen file")->check(CLI::ExistingFile);
  cmd->callback([o] { runPath(*o); });
}
