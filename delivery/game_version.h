// The rule that decides which game version the device runs: the version packaged with the build
// against the version installed by the last content update ("GameVersion").
#pragma once

#include <string>
#include <string_view>

namespace delivery {

// Whether `stored` is newer than `packaged`: the parts of the packaged version are taken in order and
// compared as integers with the stored version's part at the same place; the first that differs
// decides. A stored version with a missing or non-numeric part where a comparison is needed is not
// newer (it cannot be trusted to be).
bool IsNewerVersion(std::string_view stored, std::string_view packaged);

// AppConst's Android version on Android and in the editor, its iOS version elsewhere.
std::string PackagedVersion();

// Sets AppConst's game version from the stored "GameVersion" and the packaged one, storing the
// packaged one when it wins; logs the outcome. First raises the stored versions to what the data
// folder records when the store holds less (see ContentRecord). Returns the version (the loading screen shows
// "V: " + it).
std::string ResolveGameVersion();

}  // namespace delivery
