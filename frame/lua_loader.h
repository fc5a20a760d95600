// Finds the script files of the game: loose ".lua" files under an ordered list of search folders.
// Scripts packed into asset packages are not supported (AppConst::LuaBundleMode is off).
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace frame {

class LuaLoader {
 public:
  LuaLoader();

  // Appends a folder to search (a folder already listed is not added twice).
  void AddSearchPath(const std::filesystem::path& folder);
  const std::vector<std::filesystem::path>& searchPaths() const { return paths_; }

  // The file a script name stands for: a trailing ".lua" is dropped, then the first search folder
  // holding <name>.lua answers ("Main.lua" and "Main" are the same file, "Logic/Game" is
  // Logic/Game.lua). Nothing when no folder holds it.
  std::optional<std::filesystem::path> Resolve(std::string_view name) const;

  // Whether scripts come packed in asset packages; always false on this host.
  bool beZip() const { return beZip_; }

 private:
  bool beZip_;
  std::vector<std::filesystem::path> paths_;
};

}  // namespace frame
