/*
 * Names the level files and their modules, builds the level list script, and replaces files on
 * disk. The same folder appears as a path with slashes and again in module names with dots; the
 * two must change together, or require would look elsewhere than the editor writes.
 */
#include "puzzle/editor/level_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "frame/util.h"
#include "puzzle/editor/level_text.h"

namespace lc {

std::string configFolder() {
  const std::string data = frame::Util::DataPath();
  return data.empty() ? std::string() : data + "lua/lua_data/Pebble/Configs/";
}

std::string levelFile(int n) { return configFolder() + "level_" + std::to_string(n) + ".lua"; }

std::string levelModule(int n) { return "lua_data.Pebble.Configs.level_" + std::to_string(n); }

std::string levelListFile() { return configFolder() + "LCLuaMain.lua"; }

std::string levelListText(const std::vector<int>& levels) {
  // Each number brings its own comma, so levels 3 and 7 give {3,7,}; Lua allows the last comma,
  // and no levels give {}.
  std::string t = "LCLuaMain = {}\n\nLCLuaMain.level = {";
  for (int n : levels) {
    appendInt(t, n);
    t += ',';
  }
  t += "}\n";
  t += "LCLuaMain.BrickConfig =require(\"lua_data/Pebble/Configs/BrickConfig\") \n";
  t += "function LCLuaMain.GetLevel(lv)\n";
  t += "\treturn require(\"lua_data.Pebble.Configs.level_\"..lv)\n";
  t += "end\n\n";
  t += "function LCLuaMain.Levels()\n";
  // LuaMain::initLCMain reads these three results by position, so their order must stay.
  t += "\treturn LCLuaMain.level, LCLuaMain.GetLevel, LCLuaMain.BrickConfig\n";
  t += "end\n\n";
  t += "function main() \n";
  t += "\treturn LCLuaMain\n";
  t += "end \n";
  t += "return LCLuaMain.level";
  return t;
}

namespace {
[[noreturn]] void failWrite(const std::string& path, const char* what, int error) {
  throw std::runtime_error("cannot write " + path + ": " + what + ": " + std::strerror(error));
}
}  // namespace

void writeFileReplacing(const std::string& path, std::string_view bytes) {
  namespace fs = std::filesystem;
  if (path.empty()) throw std::runtime_error("cannot write a file without a data folder");
  std::error_code ec;
  const fs::path target(path);
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
  if (ec) throw std::runtime_error("cannot write " + path + ": " + ec.message());
  const std::string temporary = path + ".saving";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) failWrite(path, "open", errno);
  const char* at = bytes.data();
  std::size_t left = bytes.size();
  // write() may take only part: of 10000 bytes it may accept 4096, and the next round offers the
  // other 5904.
  while (left > 0) {
    const ssize_t n = ::write(fd, at, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Kept before close() and unlink(), which may change errno; a zero return sets none, so EIO
      // is used.
      const int error = n < 0 ? errno : EIO;
      ::close(fd);
      ::unlink(temporary.c_str());
      failWrite(path, "write", error);
    }
    at += n;
    left -= static_cast<std::size_t>(n);
  }
  // A delayed write error can surface here, so the rename waits until close() succeeds.
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    failWrite(path, "close", error);
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    failWrite(path, "rename", error);
  }
}

}  // namespace lc
