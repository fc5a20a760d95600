// Scene hotfix packages: on "DownloadHotfix" the game manager fetches the numbered UPK archives of a
// range, one after another, from the current content server through the download client, moves to
// the next content server when one fails, and unpacks them into the data folder in batch order.
#pragma once

#include <string>
#include <vector>

#include "delivery/noti_data.h"
#include "delivery/upk_folder_change.h"
#include "engine/core/routine.h"
#include "engine/core/type_registry.h"
#include "engine/core/value.h"
#include "frame/base.h"

namespace frame {
class GameManager;
}

namespace delivery {

// The hotfix part of the game manager, kept as a component beside it on the "GameManager" object
// (its routines end with it).
class SceneHotfix : public frame::Base {
 public:
  // One downloaded archive waiting to be unpacked.
  struct UpdateData {
    std::string Url;            // the local archive path
    int index = -1;             // no content version: hotfixes do not move it
    std::string m_gameVersion;  // the package number, as text
  };

  // The hotfix component of `gm`'s object, made on first use; null without an object.
  static SceneHotfix* of(frame::GameManager& gm);

  // The "DownloadHotfix" listener's body: values are the last package present, the last one to
  // fetch, a table of sizes in MB, a flag (unused) and an explicit archive name ("" for "s" + n).
  void DownloadHotfix(frame::GameManager& gm, const engine::ValueList& values);
  // Starts the download routine for the range of `request` (on the current content URL).
  void DownLoadStart(const engine::ValueList& request);
  // The download client's callbacks.
  void OnThreadCompleted(const NotiData& notice);
  void OnThreadFailed(const NotiData& notice);
  bool IsDownOK(const std::string& file) const;

  void OnDestroy() override;

  static void bind(engine::TypeRegistry::Builder<SceneHotfix>& c);

  engine::ValueList _downLoadObjs;
  std::vector<UpdateData> allUpdateZipSceneHotfix;
  engine::RoutineId _hotfixEnumerator = 0;
  // The content URL index of the hotfix downloads.
  int _curIndex = 0;
  std::vector<std::string> downloadFiles;
  bool isUnziping = false;

 private:
  engine::Routine downloadRoutine(int first, int last, engine::Value sizes, std::string name);
  engine::Routine unzipRoutine();
  frame::GameManager* gameManager() const;
  void stopDownload();

  engine::Ref<frame::GameManager> gm_;
  // Every unpack of this game manager, whatever its batch, is applied in the order it was started.
  UnpackSequence unpackOrder_;
  bool unpacksStarted_ = false;
};

// Registers the download client and the hotfix component, and fills the game manager's
// "DownloadHotfix" entry.
void registerHotfixTypes();

}  // namespace delivery
