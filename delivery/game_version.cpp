/*
 * Chooses between the stored and the packaged version and makes the winner current for the rest of
 * the program. ResolveGameVersion first lets the data folder raise the stored value, then compares
 * the two part by part, and writes the packaged version back unless the stored one is strictly
 * newer.
 */
#include "delivery/game_version.h"

#include <charconv>
#include <optional>
#include <vector>

#include "delivery/content_record.h"
#include "engine/core/log.h"
#include "engine/core/world.h"
#include "frame/app_const.h"
#include "frame/data_manager.h"
#include "frame/util.h"

namespace delivery {
namespace {

// The parts are views into `s`, so its text has to outlive them. Empty parts are kept: "1..2"
// gives three and an empty text gives one.
std::vector<std::string_view> split(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = s.find('.', start);
    parts.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

std::optional<long long> number(std::string_view s) {
  long long v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole part has to be digits, with an optional minus; "3b", an empty part or an overflow
  // gives no number.
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

}  // namespace

bool IsNewerVersion(std::string_view stored, std::string_view packaged) {
  if (stored.empty()) return false;
  const auto s = split(stored);
  const auto p = split(packaged);
  for (std::size_t i = 0; i < p.size(); ++i) {
    const auto pv = number(p[i]);
    const auto sv = i < s.size() ? number(s[i]) : std::nullopt;
    if (!pv || !sv) return false;
    if (*sv > *pv) return true;
    if (*sv < *pv) return false;
  }
  return false;
}

std::string PackagedVersion() {
  // Without a world the platform is unknown and the iOS version is returned.
  engine::World* w = engine::World::currentOrNull();
  const bool android = w && (w->platform().platform == engine::PlatformId::Android ||
                             w->platform().platform == engine::PlatformId::Editor);
  return android ? frame::AppConst::AndroidLocalVersion : frame::AppConst::IosLocalVersion;
}

std::string ResolveGameVersion() {
  // A store that is new or damaged must not make the content look older than it is.
  ContentRecord::raiseToDataFolder(frame::Util::DataPath());
  auto& store = frame::DataManager::store();
  const std::string stored = store.GetString("GameVersion", "");
  const std::string packaged = PackagedVersion();
  if (IsNewerVersion(stored, packaged)) {
    frame::AppConst::set_game_version(stored);
    engine::log::info(">>>>>>>>>>>>>>> GameLoading version is 0000: {}", stored);
    return stored;
  }
  frame::AppConst::set_game_version(packaged);
  store.SetString("GameVersion", packaged);
  store.Save();
  engine::log::info(">>>>>>>>>>>>>>> GameLoading version is 11111: {}", packaged);
  return packaged;
}

}  // namespace delivery
