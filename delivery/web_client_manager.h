// The download client ("WebClientManager"): fetches one file at a time straight to disk, reports
// progress every frame as "DownloadZIPProgress", checks and moves the file into place on a thread of
// its own and tells its caller the outcome through a success and a failure callback.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "delivery/content_signature.h"
#include "delivery/noti_data.h"
#include "engine/core/routine.h"
#include "engine/core/value.h"
#include "engine/web/web_request.h"
#include "frame/base.h"

namespace delivery {

class WebClientManager : public frame::Manager {
 public:
  using Callback = std::function<void(const NotiData&)>;

  // The body may exceed the size the scripts declared by this much; without a declared size it may
  // not grow past the ceiling.
  static constexpr std::uint64_t kSlackBytes = 1024;
  static constexpr std::uint64_t kMaxFileBytes = 512ull << 20;
  // Declared sizes above this (KB, about 1 TiB) count as none.
  static constexpr double kMaxDeclaredKb = 1024.0 * 1024.0 * 1024.0;
  // The name both callbacks' notice carries.
  static constexpr std::string_view kNoticeName = "UpdateDownload";

  WebClientManager();
  ~WebClientManager() override;

  // Starts fetching `url` into the local path `file`; `size` is the file's size in KB: shown in
  // progress, and the body may not exceed it by more than kSlackBytes (a size of 0 or none: the
  // ceiling kMaxFileBytes). `func` runs (main thread, through the main-thread queue) once the file is on disk,
  // `func2` when the download failed: three failed attempts, no network, the time limit, "WIFIto4G",
  // a failed write, or a missing or wrong signature. A download already running is dropped without
  // a report. When `signature` requires it, the ".sig" file beside `url` is fetched and checked
  // before anything is written.
  void StartDownloadFile(const std::string& url, const std::string& file, Callback func, double size,
                         Callback func2, int index, int maxNum,
                         const ContentSignature* signature = nullptr);

  // Unix time: seconds when `seconds` is set, else milliseconds.
  static std::int64_t GetTimeStamp(bool seconds);

  // The five values of one "DownloadZIPProgress" report for `progress` (0..1) of a file of `sumSizeMb`.
  static engine::ValueList ProgressValues(double progress, double sumSizeMb, int index, int count);

  // Listener of "WIFIto4G": the scripts saw a switch to mobile data; the download in progress fails.
  void WIFIto4G(const engine::ValueList& values);

  // Whether a download (fetch or write) is under way.
  bool busy() const { return downloading_; }

  void Update() override;
  void OnDestroy() override;

  static void bind(engine::TypeRegistry::Builder<WebClientManager>& c);

  Callback func;
  Callback func2;
  // The request in progress; invalid when none.
  engine::WebRequest www;
  std::string currDownFile;
  std::string infile;
  // Seconds one attempt may take.
  float maxDownTime = 1200;
  // Kept for the scripts' view of the client; the current download path does not use it.
  float baseSpeed = 100;
  // When the current attempt started, as seconds of the world's unscaled clock.
  double downSlowTime = 0;
  int currentAgainNum = 0;
  // Set while a disk write is pending or running.
  std::atomic<bool> asyncWrite{true};
  int currDownIndex = 1;
  int downNum = 1;
  // The file's size in MB.
  double sumSize = 0;
  // Stays empty: the bytes go to disk as they arrive.
  std::string wwwBytes;

 private:
  engine::Routine downloadRoutine(std::uint64_t attempt);
  void startAttempt();
  // Drops the request in progress (aborting it) without a report.
  void dropRequest();
  // Removes the current attempt's partial file.
  void discardPart();
  void DownLoadFailed();
  // An attempt ended in an error: retried while retries are left, else the download failed.
  void attemptFailed(const std::string& why);
  void finishDownload();
  void joinWriter();
  engine::WebRequests& web();

  std::unique_ptr<engine::WebRequests> web_;
  engine::World* webWorld_ = nullptr;
  std::thread writer_;
  // Bumped for every attempt and every drop: a routine whose number is no longer current ends.
  std::uint64_t attempt_ = 0;
  engine::RoutineId routine_ = 0;
  bool downloading_ = false;
  // Set until the file's bytes are all fetched (the signature and the file itself).
  bool fetching_ = false;
  bool listening_ = false;
  // Whether a signature must be checked, and the checker (copied from the caller).
  std::unique_ptr<ContentSignature> signature_;
  // Set by the writer (through the main-thread queue) when the check or the rename failed.
  bool writeFailed_ = false;
  // The body limit of the current file, and the partial file of the current attempt.
  std::uint64_t maxBytes_ = kMaxFileBytes;
  std::string partFile_;
};

}  // namespace delivery
