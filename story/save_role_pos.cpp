/*
 * Keeps lists of rounded positions in one JSON file per map name, each list stored under the name
 * given with it. Saving loads the whole store, checks its shape, adds the new list and writes
 * everything back through a temporary file. A name already stored keeps its first list. The shared
 * mapname chooses the file, so it has to be set before a save.
 */
#include "story/save_role_pos.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "engine/content/content_error.h"
#include "engine/core/log.h"
#include "engine/core/world.h"

namespace story {

namespace {

namespace fs = std::filesystem;

// Halves go to the even neighbour, whatever the floating-point rounding mode is.
float roundHalfEven(float v) {
  // The fraction is measured from the floor, also for negatives: -2.5 has floor -3 and fraction
  // 0.5, and since -3 is odd the result is -2. Likewise 2.5 gives 2 and 3.5 gives 4.
  const float down = std::floor(v);
  const float diff = v - down;
  if (diff < 0.5f) return down;
  if (diff > 0.5f) return down + 1.0f;
  // fmod keeps the sign of its first argument, so an odd negative gives -1; comparing with zero
  // works for both signs.
  return std::fmod(down, 2.0f) == 0.0f ? down : down + 1.0f;
}

std::string integralText(float v) {
  // A rounded value near zero may be -0; the file says 0.
  if (v == 0.0f) return "0";
  return fmt::format("{}", v);
}

// The stored object, or the reason the text is not one.
std::optional<nlohmann::ordered_json> parseStore(const std::string& text, std::string& error) {
  engine::JsonProblem problem;
  std::optional<nlohmann::ordered_json> parsed = engine::readJson<nlohmann::ordered_json>(text, &problem);
  if (!parsed) {
    error = problem.what;
    return std::nullopt;
  }
  nlohmann::ordered_json& doc = *parsed;
  if (!doc.is_object()) {
    error = "the text is not a JSON object";
    return std::nullopt;
  }
  // Each member must be an array of texts, since a save writes the whole store back. An empty
  // object and empty arrays pass.
  for (const auto& [name, list] : doc.items()) {
    if (!list.is_array()) {
      error = fmt::format("member \"{}\" is not an array", name);
      return std::nullopt;
    }
    for (const auto& e : list)
      if (!e.is_string()) {
        error = fmt::format("member \"{}\" holds a value that is not a text", name);
        return std::nullopt;
      }
  }
  return parsed;
}

}  // namespace

std::string SaveRolePos::GetDataFilePath(const std::string& filename) {
  engine::World* w = engine::World::currentOrNull();
  // An empty path means there is no world or no data folder; the read and write functions both
  // refuse it.
  if (!w || w->platform().dataFolder.empty()) return {};
  std::string folder = w->platform().dataFolder;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder + "/TestScripts/" + filename;
}

std::optional<std::string> SaveRolePos::ReadByteToFile(const std::string& path) {
  std::error_code ec;
  // The error_code overload reports a failed file query as false instead of throwing.
  if (path.empty() || !fs::is_regular_file(path, ec)) {
    engine::log::info("读取失败！不存在此文件");
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad() || !in.is_open()) {
    engine::log::error("SaveRolePos: cannot read {}", path);
    return std::nullopt;
  }
  return data;
}

bool SaveRolePos::WriteByteToFile(const std::string& data, const std::string& path) {
  if (path.empty()) {
    engine::log::error("SaveRolePos: no data folder to write to");
    return false;
  }
  const fs::path target(path);
  std::error_code ec;
  // A failure here is not tested on its own: without the folder the stream below cannot open, and
  // that is reported.
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
  const fs::path temp = fs::path(path + ".tmp");
  {
    // The inner block closes the stream before the rename. The old file stays whole until the new
    // content has been written out.
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    out.flush();
    // Tested after the flush, so a failed open, write or flush all end here.
    if (!out) {
      engine::log::error("SaveRolePos: cannot write {}", temp.string());
      out.close();
      fs::remove(temp, ec);
      return false;
    }
  }
  fs::rename(temp, target, ec);
  if (ec) {
    engine::log::error("SaveRolePos: cannot replace {}: {}", path, ec.message());
    fs::remove(temp, ec);
    return false;
  }
  return true;
}

std::string SaveRolePos::GetPosStr(glm::vec3 pos) {
  // z is dropped: (0.5, -0.0, 7) becomes "0,0".
  return integralText(roundHalfEven(pos.x)) + "," + integralText(roundHalfEven(pos.y));
}

bool SaveRolePos::SaveData(const std::string& tlName, const std::vector<glm::vec3>& v3) {
  const std::string path = GetDataFilePath(mapname + ".text");
  nlohmann::ordered_json store = nlohmann::ordered_json::object();
  if (std::optional<std::string> text = ReadByteToFile(path)) {
    std::string error;
    std::optional<nlohmann::ordered_json> parsed = parseStore(*text, error);
    if (!parsed) {
      // Returning before any write leaves a store that does not parse as it is.
      engine::log::error("SaveRolePos: {}: {}; nothing was written", path, error);
      return false;
    }
    // True also means the name was there already; the new positions are then ignored.
    if (parsed->contains(tlName)) return true;
    store = std::move(*parsed);
  }
  // An empty position list is stored as an empty array, and the name counts as present from then
  // on.
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const glm::vec3& p : v3) list.push_back(GetPosStr(p));
  store[tlName] = std::move(list);
  return WriteByteToFile(store.dump(), path);
}

void SaveRolePos::bind(engine::TypeRegistry::Builder<SaveRolePos>& c) {
  c.base<engine::Component>();
  c.staticProperty("mapname", [] { return mapname; }, [](std::string v) { mapname = std::move(v); });
  c.staticMethod("SaveData", &SaveRolePos::SaveData);
  c.staticMethod("GetDataFilePath", &SaveRolePos::GetDataFilePath);
  c.staticMethod("ReadByteToFile", &SaveRolePos::ReadByteToFile);
  c.staticMethod("WriteByteToFile", &SaveRolePos::WriteByteToFile);
  c.staticMethod("GetPosStr", &SaveRolePos::GetPosStr);
}

}  // namespace story
