/*
 * Keeps the store and the data folder in step while a package is applied. A caller sets the
 * journal with begin before moving files and ends with finish, or with abandon when the package is
 * refused; after an interruption, pending gives the package back so that the work can be resumed.
 * Accepted lists follow a path of their own: keepList stores them and newestListTime reads back
 * how recent they were. Files are replaced through writeWhole and read through readSmallFile, so a
 * missing or oversized file counts as no record.
 */
#include "delivery/content_record.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <system_error>

#include "engine/core/log.h"
#include "frame/data_manager.h"

namespace delivery {
namespace fs = std::filesystem;

namespace {

// The journal of hosts that kept it as a file of the data folder.
constexpr std::string_view kOldJournalFile = "unzip.pending";

// Reads the whole of `s` or fails: "5" and "-1" read, while "", " 5", "+5", "5x" and a number too
// large for T do not. After trailing text `out` already holds the leading number, so callers that
// need a strict value must look at the result.
template <class T>
bool readNumber(std::string_view s, T& out) {
  if (s.empty()) return false;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

std::optional<std::string> readSmallFile(const fs::path& file) {
  std::error_code ec;
  // On an error file_size returns the largest value of its type, which also exceeds the 1 MiB
  // limit, so a file that vanishes between the two calls ends here too.
  if (!fs::is_regular_file(file, ec) || fs::file_size(file, ec) > (1u << 20)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string journalText(const PendingPackage& p) {
  return p.path + "|" + std::to_string(p.index) + "|" + p.gameVersion;
}

// Reverses journalText. "a|b.zip|5|1.0" gives the path "a|b.zip", index 5 and game version "1.0";
// the game version may be empty, the path may not.
std::optional<PendingPackage> parseJournal(std::string_view text) {
  // The path may hold "|": the two last fields are split off from the right.
  const auto bar2 = text.rfind('|');
  // A bar at position 0 has to stop here: bar2 - 1 would wrap round to npos, and the next search
  // would find the same bar again.
  if (bar2 == std::string_view::npos || bar2 == 0) return std::nullopt;
  const auto bar1 = text.rfind('|', bar2 - 1);
  if (bar1 == std::string_view::npos) return std::nullopt;
  PendingPackage p;
  p.path = std::string(text.substr(0, bar1));
  if (!readNumber(text.substr(bar1 + 1, bar2 - bar1 - 1), p.index)) return std::nullopt;
  p.gameVersion = std::string(text.substr(bar2 + 1));
  if (p.path.empty()) return std::nullopt;
  return p;
}

}  // namespace

// Until the rename, `target` keeps its earlier content, so a failed write leaves the old file
// readable. The temporary name is fixed, so two writers of the same target would share it.
bool writeWhole(const fs::path& target, std::string_view bytes, std::string& error) {
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  const fs::path temp = target.string() + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing before the test brings out errors that buffered data would otherwise hide until the
    // stream closes, such as a full disk. A folder that could not be made shows up here as well,
    // as a failed open.
    out.flush();
    if (!out) {
      error = "cannot write " + target.string();
      out.close();
      fs::remove(temp, ec);
      return false;
    }
  }
  fs::rename(temp, target, ec);
  if (ec) {
    error = "cannot move " + target.string() + " into place: " + ec.message();
    fs::remove(temp, ec);
    return false;
  }
  return true;
}

std::optional<AppliedVersion> ContentRecord::applied(const std::string& dataPath) {
  if (dataPath.empty()) return std::nullopt;
  const auto text = readSmallFile(fs::path(dataPath) / kAppliedFile);
  if (!text) return std::nullopt;
  std::string_view t(*text);
  while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.remove_suffix(1);
  const auto bar = t.find('|');
  AppliedVersion v;
  if (bar == std::string_view::npos || !readNumber(t.substr(0, bar), v.contentVersion)) return std::nullopt;
  v.gameVersion = std::string(t.substr(bar + 1));
  return v;
}

bool ContentRecord::raiseToDataFolder(const std::string& dataPath) {
  const auto record = applied(dataPath);
  if (!record) return false;
  auto& store = frame::DataManager::store();
  // A store without the key counts as version 3, so a record of 5 raises it and a record of 3 or
  // less changes nothing.
  const int stored = store.GetInt("CurrVersion", 3);
  if (stored >= record->contentVersion) return false;
  engine::log::warn("the preference store records content version {} but the data folder holds version {} ({}); "
                    "the data folder's record is used",
                    stored, record->contentVersion, record->gameVersion);
  return store.Transaction([&] {
    store.SetInt("CurrVersion", record->contentVersion);
    if (!record->gameVersion.empty()) store.SetString("GameVersion", record->gameVersion);
  });
}

bool ContentRecord::begin(const PendingPackage& package) {
  auto& store = frame::DataManager::store();
  return store.Transaction([&] { store.SetString(kJournalKey, journalText(package)); });
}

std::optional<PendingPackage> ContentRecord::pending(const std::string& dataPath) {
  auto& store = frame::DataManager::store();
  // A journal in the store wins even when it does not parse; the old file is read only when the
  // key is absent.
  if (store.HasKey(kJournalKey)) return parseJournal(store.GetString(kJournalKey, ""));
  if (dataPath.empty()) return std::nullopt;
  if (const auto old = readSmallFile(fs::path(dataPath) / kOldJournalFile)) return parseJournal(*old);
  return std::nullopt;
}

// Both places are cleared, because pending would otherwise fall back to the old file once the key
// is gone.
void ContentRecord::abandon(const std::string& dataPath) {
  frame::DataManager::store().DeleteKey(kJournalKey);
  std::error_code ec;
  if (!dataPath.empty()) fs::remove(fs::path(dataPath) / kOldJournalFile, ec);
}

// Can be repeated after an interruption: the journal stays until the transaction, and a second run
// works out the same version and writes the same record.
bool ContentRecord::finish(const std::string& dataPath, const PendingPackage& package) {
  auto& store = frame::DataManager::store();
  const int current = store.GetInt("CurrVersion", 3);
  // The higher of the two versions: with 5 stored, a package of index 3 records 5 and leaves
  // "CurrVersion" alone.
  const int version = package.index > current ? package.index : current;
  const auto before = applied(dataPath);
  const std::string gameVersion =
      !package.gameVersion.empty() ? package.gameVersion : store.GetString("GameVersion", "");
  // The data folder's copy first: it never claims less than the files hold once they are in place.
  if (package.index != -1 && (!before || before->contentVersion <= version)) {
    std::string error;
    if (!writeWhole(fs::path(dataPath) / kAppliedFile, std::to_string(version) + "|" + gameVersion + "\n", error))
      engine::log::warn("cannot record the content version in the data folder: {}", error);
  }
  const bool ok = store.Transaction([&] {
    if (package.index != -1 && package.index > current) store.SetInt("CurrVersion", package.index);
    if (!package.gameVersion.empty()) store.SetString("GameVersion", package.gameVersion);
    store.DeleteKey(kJournalKey);
  });
  std::error_code ec;
  fs::remove(fs::path(dataPath) / kOldJournalFile, ec);
  return ok;
}

std::int64_t ContentRecord::newestListTime(const std::string& dataPath, const ContentSignature& signature) {
  std::int64_t newest = 0;
  readNumber(std::string_view(frame::DataManager::store().GetString(kListTimeKey, "")), newest);
  if (dataPath.empty()) return newest;
  const auto list = readSmallFile(fs::path(dataPath) / kListFile);
  const auto record = readSmallFile(fs::path(dataPath) / kListRecordFile);
  if (list && record) {
    // Only a pair that still verifies tells the time: the record alone could belong to another list.
    // The expiry does not matter here: an expired list was still accepted once.
    const SignatureCheck c = signature.check(kListFile, *list, *record, true, 0);
    if (c.ok && c.signedAt > newest) newest = c.signedAt;
  }
  return newest;
}

bool ContentRecord::keepList(const std::string& dataPath, std::string_view list, std::string_view record,
                             std::int64_t signedAt, std::string& error) {
  // The time is stored before the files, and only ever upwards, so it survives a failure in the
  // writes below.
  if (signedAt > 0) {
    auto& store = frame::DataManager::store();
    std::int64_t known = 0;
    readNumber(std::string_view(store.GetString(kListTimeKey, "")), known);
    if (signedAt > known) store.SetString(kListTimeKey, std::to_string(signedAt));
  }
  const fs::path folder(dataPath);
  std::error_code ec;
  if (record.empty()) {
    // An unsigned list (development content) leaves no record that belongs to another list.
    fs::remove(folder / kListRecordFile, ec);
  } else if (!writeWhole(folder / kListRecordFile, record, error)) {
    return false;
  }
  // The list comes after its record. If only the record was replaced, the pair no longer verifies
  // and newestListTime relies on the store's time.
  return writeWhole(folder / kListFile, list, error);
}

}  // namespace delivery
