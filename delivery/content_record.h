// What the host records about the content of the data folder: the content and game version of the
// last package applied whole, the journal of a package being moved into place, and the version list
// last accepted with its signature record. The preference store holds the versions and the journal;
// the data folder holds its own copy of the versions and the accepted list, which outlive a store
// that is reset or damaged.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "delivery/content_signature.h"

namespace delivery {

// A package whose files are being moved into place: its local file, the content version it brings
// (-1: none) and the game version reported once it is applied.
struct PendingPackage {
  std::string path;
  int index = -1;
  std::string gameVersion;
};

struct AppliedVersion {
  int contentVersion = 0;
  std::string gameVersion;
};

class ContentRecord {
 public:
  // In the data folder: the last package applied whole ("5|1.0.0.162"), the accepted version list
  // and its signature record.
  static constexpr std::string_view kAppliedFile = "content_version.txt";
  static constexpr std::string_view kListFile = "version.txt";
  static constexpr std::string_view kListRecordFile = "version.txt.sig";
  // In the preference store: the journal ("<path>|<content version>|<game version>") and the signing
  // time of the newest list accepted (Unix seconds, as text).
  static constexpr std::string_view kJournalKey = "UnzipPending";
  static constexpr std::string_view kListTimeKey = "VersionListSigned";

  // The data folder's record of the last package applied whole.
  static std::optional<AppliedVersion> applied(const std::string& dataPath);
  // When the store's "CurrVersion" is below what the data folder records (a store that is new,
  // reset or damaged), "CurrVersion" and "GameVersion" take the recorded values, in one transaction.
  // True when it raised them.
  static bool raiseToDataFolder(const std::string& dataPath);

  // Sets the journal before the package's files are moved into place.
  static bool begin(const PendingPackage& package);
  // The package of an unpack that was interrupted, if any.
  static std::optional<PendingPackage> pending(const std::string& dataPath);
  // Clears the journal of a package that was refused (the folder is as it was).
  static void abandon(const std::string& dataPath);
  // Records a package applied whole: the data folder's record first, then "CurrVersion" (never
  // lowered), "GameVersion" (when the package names one) and the journal's removal, in one
  // transaction of the store.
  static bool finish(const std::string& dataPath, const PendingPackage& package);

  // The signing time of the newest version list accepted (0: none known): the store's, or the data
  // folder's list when its record still verifies, whichever is later.
  static std::int64_t newestListTime(const std::string& dataPath, const ContentSignature& signature);
  // Keeps an accepted list in the data folder with its record (when signed), and its signing time in
  // the store.
  static bool keepList(const std::string& dataPath, std::string_view list, std::string_view record,
                       std::int64_t signedAt, std::string& error);
};

// Writes `bytes` whole under a temporary name beside `target` and renames it into place (its folder
// is made). False with `error` set when it cannot.
bool writeWhole(const std::filesystem::path& target, std::string_view bytes, std::string& error);

}  // namespace delivery
