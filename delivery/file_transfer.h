// HTTP(S) downloads straight to a file, run on the calling (worker) thread with libcurl's easy
// interface: progress with bytes received, a size cap, a stall limit and cancellation from any
// thread. The bytes land in "<file>.download" and are renamed to `file` only when complete. One
// handle serves every transfer of an instance, so its connections are reused from one to the next.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace delivery {

struct TransferProgress {
  std::uint64_t received = 0;
  std::int64_t expected = -1;  // the declared length; -1 while unknown
};

struct TransferOptions {
  // A body that would grow past this fails the transfer; 0: no cap.
  std::uint64_t maxBytes = 0;
  double connectTimeoutSeconds = 10;
  // Fails the transfer when no byte arrives for this long.
  double stallSeconds = 30;
  // A PEM file of trust anchors in place of the system's; empty: the system's.
  std::string caFile;
  // Worker thread, after each received chunk; returning false cancels the transfer.
  std::function<bool(const TransferProgress&)> onProgress;
  // Worker thread, with each chunk as it is written to the file (`run` only), before onProgress.
  std::function<void(const char* data, std::size_t size)> onBytes;
  // Worker thread, before the bytes are kept: false refuses them (for example a bad signature), and
  // `error` says why.
  std::function<bool(const std::filesystem::path& partFile, std::string& error)> check;
};

struct TransferResult {
  bool ok = false;
  bool cancelled = false;  // by onProgress or cancel()
  long status = 0;
  std::string error;
  TransferProgress progress;
};

class FileTransfer {
 public:
  FileTransfer();
  ~FileTransfer();
  FileTransfer(const FileTransfer&) = delete;
  FileTransfer& operator=(const FileTransfer&) = delete;

  // Downloads `url` to `file` (its folder is created). Any status but 200 is a failure. On failure
  // nothing is left at `file`'s temporary name, and `file` itself is untouched.
  TransferResult run(const std::string& url, const std::filesystem::path& file, const TransferOptions& options);
  // The same into memory (small files such as signatures).
  TransferResult fetch(const std::string& url, std::string& body, const TransferOptions& options);
  // Any thread: makes a running transfer end as cancelled soon.
  void cancel() { cancelled_ = true; }
  void reset() { cancelled_ = false; }

  // libcurl's handle, kept from one transfer to the next.
  struct Handle;

 private:
  std::unique_ptr<Handle> handle_;
  std::atomic<bool> cancelled_{false};
};

}  // namespace delivery
