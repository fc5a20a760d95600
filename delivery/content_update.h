// The start-up's content delivery for one game manager: the reachability decision and mirror swap,
// the server configuration fetch with its fallbacks, the version entry, first-run extraction of the
// packaged content, the version check over the content servers, the update (manifest, downloads on
// the ThreadManager, the mobile-data prompt) and the unpacking, ending in the game manager's
// OnResourceInited. Every step falls back so that the game starts on the content present.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "delivery/content_signature.h"
#include "delivery/noti_data.h"
#include "engine/core/frame_budget.h"
#include "engine/core/routine.h"
#include "engine/core/value.h"
#include "engine/web/web_request.h"
#include "engine/web/zip_reader.h"

namespace engine {
class World;
}

namespace frame {
class GameManager;
}

namespace delivery {

// One downloaded package waiting to be unpacked.
struct UpdateData {
  std::string Url;  // the local package path
  int index = -1;   // the content version it brings; -1: none
  std::string m_gameVersion;
};

// One data line of "version.txt": versionNum|zipName|isMandatory|zipSize|gameVersion.
struct ManifestLine {
  int versionNum = 0;
  int zipName = 0;
  int isMandatory = 0;
  double zipSize = 0;  // KB
  std::string gameVersion;
};
// The data line `line`, or nothing for the header, empty lines, lines with fewer than four fields and
// lines whose numbers do not read.
std::optional<ManifestLine> parseManifestLine(std::string_view line);
// Splits at line feeds, dropping a carriage return at each line's end.
std::vector<std::string> splitManifest(std::string_view text);

// The size (KB) the mobile-data prompt shows: from the line numbered `from`, each package's size,
// continuing after the version it reaches.
double promptTotal(const std::vector<std::string>& lines, int from);

// The cache value of a request: the local time as year, minute, day, 12-hour hour, minute, second.
std::string cacheValue();

class ContentUpdate {
 public:
  // Upper limits of what the start-up reads into memory.
  static constexpr std::uint64_t kMaxDocumentBytes = 1u << 20;
  // A package may exceed its declared "zipSize" by this much.
  static constexpr std::uint64_t kPackageSlackBytes = 1024;
  // The stored configuration's signature record, beside "serverConfig".
  static constexpr std::string_view kServerConfigSigKey = "serverConfigSig";

  explicit ContentUpdate(frame::GameManager& gm);
  ~ContentUpdate();
  ContentUpdate(const ContentUpdate&) = delete;
  ContentUpdate& operator=(const ContentUpdate&) = delete;

  // The one for this game manager, made on first use; dropped by `release`.
  static ContentUpdate& of(frame::GameManager& gm);
  static ContentUpdate* find(const frame::GameManager& gm);
  static void release(const frame::GameManager& gm);
  // Fills the game manager's service entries with this pipeline.
  static void installServices();

  // Init: starts the reachability decision, which goes on to the configuration fetch.
  void startReachabilityCheck();
  // The game manager's start hook: runs CheckExtractResource once the configuration is known.
  void startHookReached();
  // "GetServerConfig": calls `callback` at once when a configuration is held, else after the fetch.
  void luaGetServerConfig(engine::CallablePtr callback);

  // With network, fetches the configuration and calls `callback` when done; without, at once.
  void GetServerConfigFunc(std::function<void()> callback);
  // The version entry for this device (a dictionary) or nil.
  engine::Value GetVersionData();
  void CheckExtractResource();
  void OnCheckoutURL();
  void RetryNextUrl();
  void UpdateTipsSelect(const engine::ValueList& values);
  void OnUpdateFailed(const std::string& file);
  // `onBegin` runs on the main thread when the worker takes the download up.
  void BeginDownload(const std::string& url, const std::string& file, int currDown, int maxMandatory,
                     std::uint64_t maxBytes, std::function<void()> onBegin = {});
  void OnThreadCompleted(const NotiData& notice);
  bool IsDownOK(const std::string& file) const;

  int serverCfgIndex() const { return serverCfgIndex_; }
  int curIndex() const { return curIndex_; }
  bool isSelectYes() const { return isSelectYes_; }
  bool isUnziping() const { return isUnziping_; }
  // Whether OnResourceInited was reached.
  bool handedOver() const { return handedOver_; }
  const ContentSignature& signature() const { return signature_; }

 private:
  engine::Routine CheckRequestGoogleWeb();
  engine::Routine GetServerConfig(std::function<void()> callback);
  engine::Routine OnExtractResource();
  engine::Routine GetResponseRoutine(std::string url);
  engine::Routine OnUpdateResource();
  engine::Routine Unzip();
  void GetResponse(const engine::WebResult& result);
  void finishConfig(std::function<void()> callback);
  // Checks, keeps and holds a fetched configuration; false when its signature is refused.
  bool takeServerConfig(const std::string& url, const std::string& body, const std::string& sigText);
  SignatureCheck checkServerConfig(std::string_view name, std::string_view text, std::string_view sigText) const;
  // The stored copy checked against its stored record.
  SignatureCheck storedServerConfig() const;
  void configKnown();
  void handOver();
  void start(engine::Routine routine);
  void startUnzip();
  bool downloadSettled() const;
  // The downloads still queued on the worker are not wanted any more.
  void dropQueuedDownloads();
  // Forgets the downloaded packages, with what was staged of them.
  void clearUpdates();
  // The share of a frame that extracting and applying take before they yield.
  engine::FrameBudget frameBudget() const;
  bool applyPackage(const UpdateData& u, const std::string& data, std::string& lastGameVersion);
  // Applies the package of an unpack that a crash interrupted, from its file in the data folder.
  void finishInterruptedUnpack();
  void dispatch(std::string_view name, const engine::ValueList& values = {});
  void listenForTips(bool on);
  engine::WebRequests& web();

  frame::GameManager& gm_;
  engine::World* world_;
  std::unique_ptr<engine::WebRequests> web_;
  ContentSignature signature_;
  std::vector<engine::RoutineId> routines_;
  int serverCfgIndex_ = 0;
  int curIndex_ = 0;
  bool fetching_ = false;
  std::vector<std::function<void()>> configWaiters_;
  bool configDone_ = false;
  bool startSeen_ = false;
  bool checkRun_ = false;
  bool handedOver_ = false;
  // This start extracted the packaged content ("OverExtractResource" follows the hand-over).
  bool extracted_ = false;
  std::vector<std::string> downloadFiles;
  std::vector<UpdateData> allUpdateZip;
  // Packages of allUpdateZip already written out while later ones downloaded, by local path; they
  // are moved into place in their turn.
  std::map<std::string, engine::StagedUnzip> staged_;
  std::string mandatoryFailed_;
  std::string downloadPath_;
  bool isUnziping_ = false;
  bool isSelectYes_ = false;
  bool tipsListening_ = false;
};

}  // namespace delivery
