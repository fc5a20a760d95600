/*
 * Maps script names to files by probing the folders in the order they were added, so an earlier
 * folder hides a same-named script in a later one.
 */
#include "frame/lua_loader.h"

#include <algorithm>
#include <string>
#include <system_error>

#include "frame/app_const.h"

namespace frame {

LuaLoader::LuaLoader() : beZip_(AppConst::LuaBundleMode) {}

void LuaLoader::AddSearchPath(const std::filesystem::path& folder) {
  const std::filesystem::path normal = folder.lexically_normal();
  // LuaManager::addSearchPath detects an addition by the grown list and then reads back(), so new
  // folders must go at the end.
  if (std::find(paths_.begin(), paths_.end(), normal) == paths_.end()) paths_.push_back(normal);
}

std::optional<std::filesystem::path> LuaLoader::Resolve(std::string_view name) const {
  constexpr std::string_view ext = ".lua";
  if (name.size() >= ext.size() && name.substr(name.size() - ext.size()) == ext) name.remove_suffix(ext.size());
  if (name.empty()) return std::nullopt;
  const std::string file = std::string(name) + std::string(ext);
  // With an error code, a folder that cannot be examined counts as no match instead of throwing.
  std::error_code ec;
  for (const std::filesystem::path& dir : paths_) {
    std::filesystem::path candidate = dir / file;
    if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

}  // namespace frame
