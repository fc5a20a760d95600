// The update download worker ("ThreadManager"): one background thread that takes jobs from one queue
// under one lock and downloads update packages one at a time to disk, with progress, retries, a size
// cap, signature checks and the slow-download cut-off of optional packages. Its notices reach the
// receiver (and the command table) on the main thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "delivery/content_signature.h"
#include "delivery/file_transfer.h"
#include "delivery/noti_data.h"
#include "engine/core/type_registry.h"
#include "engine/core/value.h"
#include "frame/base.h"

namespace engine {
class World;
}

namespace delivery {

// A job for the worker: "UpdateDownload" with [url, local file, content version, highest mandatory
// version, byte cap (optional; 0 = none)].
struct ThreadEvent {
  std::string Key;
  engine::ValueList evParams;
  // Main thread, when the worker takes the job up (before any of its progress reaches the main
  // thread); optional.
  std::function<void()> onBegin;
};

class ThreadManager : public frame::Manager {
 public:
  using Receiver = std::function<void(const NotiData&)>;

  ThreadManager();
  ~ThreadManager() override;

  // Logs the worker set-up and makes the worker thread.
  void Awake() override;
  // Stops the worker: a transfer in progress is cancelled and the thread joined.
  void OnDestroy() override;

  // Any thread: under the lock, sets the receiver (replacing the previous one) and queues the job.
  // Jobs run one after another as soon as the one before ends. Once a download is abandoned or a
  // mandatory package fails for good, the downloads still queued are dropped: the update that queued
  // them stops there.
  void AddEvent(ThreadEvent job, Receiver receiver);
  // Drops the downloads still queued (not the one running).
  void dropQueuedDownloads();

  // The checker of downloaded packages; without one every package is refused unless unsigned
  // content is allowed. Main thread, before downloads start.
  void setSignature(ContentSignature signature);

  // Set once downloads were abandoned (an optional package failed or stayed too slow); cleared only
  // by a scene hotfix request.
  bool isStopDownload() const { return isStopDownload_.load(); }
  void clearStopDownload() { isStopDownload_ = false; }
  // Whether a job is queued or running.
  bool busy() const;

  // Tuning (main thread, before the download starts).
  double connectTimeoutSeconds = 10;
  // A transfer that receives nothing for this long fails.
  double stallSeconds = 30;
  // An optional package below this speed (KB/s) for `slowSeconds` is abandoned.
  double slowKBps = 10;
  double slowSeconds = 2;

  static void bind(engine::TypeRegistry::Builder<ThreadManager>& c);

 private:
  struct Shared;
  void loop();
  void OnDownloadFile(const engine::ValueList& params);
  // Worker thread: hands a notice to the main thread.
  void notify(NotiData notice);
  void postBegin(std::function<void()> onBegin);

  std::shared_ptr<Shared> shared_;
  std::thread thread;
  engine::World* world_ = nullptr;
  FileTransfer currWebClient;
  std::atomic<bool> isStopDownload_{false};
  // Worker-thread state of the download in progress.
  std::string m_url;
  std::string currDownFile;
  int currDown = 0;
  int maxMandatory = 0;
  int currentAgainNum = 0;
  std::int64_t downSlowTime = 0;
};

}  // namespace delivery
