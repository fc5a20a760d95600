// The level editor's file round trip on a level of 4 views of 30 x 30 cells. Reloading: the level
// module dropped from the script cache and required again, its table handed to the host and read
// into the grid — against a bare luaL_dofile of the same file that walks every table it made.
// Saving: the grid's lines built and written whole beside the file and renamed over it — against
// writing the same bytes, ready made, in one write and a rename.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/support/compare.h"
#include "engine/core/clock.h"
#include "engine/core/world.h"
#include "frame/frame_types.h"
#include "puzzle/editor/grid/level_grid.h"
#include "puzzle/editor/level_files.h"
#include "script/vm.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

namespace {

namespace fs = std::filesystem;

// A level as a designer leaves it: four views of 30 x 30 with pieces, obstacles, locks and ground
// on most cells, a quarter of the cells random, doors on the top rows and a road per view.
lc::LevelGrid makeLevel() {
  lc::LevelGrid g;
  for (int v = 0; v < 4; ++v) g.addView(30, 30, 0, 0);
  g._randomData.clear();
  for (int v = 0; v < 4; ++v) {
    g._roadData.emplace_back();
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 30; ++x) {
        const lc::CellPos p{x, y, v};
        const int k = (y * 30 + x + v) % 17;
        g.at(2, p) = k % 7;
        g.at(1, p) = k == 3 ? 14 : 0;
        g.at(0, p) = k == 5 ? 1 : 0;
        g.at(3, p) = k % 3;
        if (k % 4 == 0) g._randomData.push_back(p);
      }
    for (int x = 0; x < 30; ++x) g.doorTool(lc::CellPos{x, 0, v}, 3);
    for (int y = 1; y < 30; ++y) g._roadData.back().push_back(lc::CellPos{y % 30, y, v});
  }
  return g;
}

std::string levelText(const lc::LevelGrid& g) {
  std::string text = "local level = {}\nlevel.levelType = 1\n";
  g.write(text);
  return text + "return level";
}

struct Files {
  fs::path dir = fs::temp_directory_path() / ("luahost-bench-editor-" + std::to_string(::getpid()));
  fs::path level = dir / "level_1.lua";
  Files() {
    fs::create_directories(dir);
    std::ofstream(level, std::ios::binary) << levelText(makeLevel());
  }
  ~Files() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

Files& files() {
  static Files f;
  return f;
}

void BM_ReloadLevelThroughTheEditor(benchmark::State& state) {
  frame::registerFrameTypes();
  engine::World world(std::make_unique<engine::FixedClock>(1.0 / 60));
  script::Vm::Options options;
  options.searchPath = {files().dir};
  script::Vm vm(options);
  vm.doString("function GetLevel(lv) package.loaded['level_' .. lv] = nil return require('level_' .. lv) end");
  const engine::Value args[] = {engine::Value(1)};
  for (auto _ : state) {
    const auto table = vm.call("GetLevel", args);
    if (!table || table->empty()) std::abort();
    lc::LevelGrid g;
    g.read(table->front());
    benchmark::DoNotOptimize(g._mapData.data());
  }
}
BENCHMARK(BM_ReloadLevelThroughTheEditor)->Unit(benchmark::kMillisecond);

// Sums every number of every table below the value on top of the stack.
long long walk(lua_State* L) {
  long long sum = 0;
  lua_pushnil(L);
  while (lua_next(L, -2) != 0) {
    if (lua_type(L, -1) == LUA_TTABLE) sum += walk(L);
    else if (lua_type(L, -1) == LUA_TNUMBER) sum += lua_tointeger(L, -1);
    lua_pop(L, 1);
  }
  return sum;
}

void BM_DofileAndWalkItsTables(benchmark::State& state) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  const std::string path = files().level.string();
  for (auto _ : state) {
    if (luaL_dofile(L, path.c_str()) != 0) std::abort();
    benchmark::DoNotOptimize(walk(L));
    lua_pop(L, 1);
  }
  lua_close(L);
}
BENCHMARK(BM_DofileAndWalkItsTables)->Unit(benchmark::kMillisecond);

void BM_SaveLevelThroughTheEditor(benchmark::State& state) {
  const lc::LevelGrid g = makeLevel();
  const std::string path = (files().dir / "saved_1.lua").string();
  for (auto _ : state) lc::writeFileReplacing(path, levelText(g));
}
BENCHMARK(BM_SaveLevelThroughTheEditor)->Unit(benchmark::kMicrosecond);

void BM_WriteTheSameBytesAndRename(benchmark::State& state) {
  const std::string bytes = levelText(makeLevel());
  const std::string path = (files().dir / "plain_1.lua").string(), temporary = path + ".tmp";
  for (auto _ : state) {
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
    ::close(fd);
    if (::rename(temporary.c_str(), path.c_str()) != 0) std::abort();
  }
}
BENCHMARK(BM_WriteTheSameBytesAndRename)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  bench::compare("editor_reload", "BM_ReloadLevelThroughTheEditor", "BM_DofileAndWalkItsTables", "<=", 1.5);
  bench::compare("editor_save", "BM_SaveLevelThroughTheEditor", "BM_WriteTheSameBytesAndRename", "<=", 2.0);
  return bench::runWithComparisons(argc, argv);
}
