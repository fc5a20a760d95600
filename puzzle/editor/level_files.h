// Where the editor keeps its files and how it writes them. The level files and the level list file
// live in the scripts' own search folder (Util.DataPath + "lua/"), so the game's `require` finds
// what the editor saved. A file is written whole into a temporary beside it and renamed over the old
// one, so a write that fails part way leaves the old file as it was.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lc {

// <data path>lua/lua_data/Pebble/Configs/
std::string configFolder();
// The file of level n: <config folder>level_<n>.lua
std::string levelFile(int n);
// The module the scripts load it as: "lua_data.Pebble.Configs.level_<n>"
std::string levelModule(int n);
// <config folder>LCLuaMain.lua
std::string levelListFile();
// The sixteen lines of the level list file for these level numbers.
std::string levelListText(const std::vector<int>& levels);

// Replaces `path` with `bytes` (folders made as needed); throws std::runtime_error naming the file
// and the reason when it cannot, the old file left unchanged.
void writeFileReplacing(const std::string& path, std::string_view bytes);

}  // namespace lc
