/*
 * Downloads a URL with libcurl, either into a string or into a file that takes its final name only
 * after the whole transfer succeeded. Both ways fill a Sink and hand it to perform, which blocks
 * while curl calls onWrite for body bytes and onXfer for progress and cancellation. The callbacks
 * stop a transfer by recording the reason in the Sink, and perform turns that into the result. The
 * curl handle is kept between calls, so one object runs one transfer at a time.
 */
#include "delivery/file_transfer.h"

#include <curl/curl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>

#include "engine/web/transfer_policy.h"
#include "engine/web/zip_reader.h"

namespace delivery {
namespace fs = std::filesystem;

namespace {

// State that one transfer shares with its callbacks. Either file or memory is set, and both belong
// to the caller.
struct Sink {
  std::FILE* file = nullptr;
  std::string* memory = nullptr;
  const TransferOptions* options = nullptr;
  std::atomic<bool>* cancelled = nullptr;
  TransferProgress progress;
  bool tooLarge = false;
  bool writeFailed = false;
  bool userCancelled = false;
  std::string writeError;
  void* curl = nullptr;
};

// Returning anything but the byte count makes curl abort, so each refusal sets its flag first for
// perform to read.
size_t onWrite(char* data, size_t size, size_t n, void* user) {
  auto* s = static_cast<Sink*>(user);
  const size_t bytes = size * n;
  // The declared length is known once the headers are in, before the first byte of the body.
  if (s->progress.expected < 0 && s->curl) {
    curl_off_t declared = -1;
    if (curl_easy_getinfo(static_cast<CURL*>(s->curl), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared) == CURLE_OK &&
        declared >= 0)
      s->progress.expected = static_cast<std::int64_t>(declared);
  }
  // The block is refused whole, before it is stored: with a limit of 1000 and 900 received, 200
  // more bytes end the transfer at 900. A limit of 0 means none.
  if (s->options->maxBytes && s->progress.received + bytes > s->options->maxBytes) {
    s->tooLarge = true;
    return 0;
  }
  if (s->file) {
    if (!engine::ZipReader::writeAllowed(bytes)) {
      s->writeFailed = true;
      s->writeError = std::strerror(ENOSPC);
      return 0;
    }
    if (std::fwrite(data, 1, bytes, s->file) != bytes) {
      s->writeFailed = true;
      s->writeError = std::strerror(errno);
      return 0;
    }
    if (s->options->onBytes) s->options->onBytes(data, bytes);
  } else {
    s->memory->append(data, bytes);
  }
  s->progress.received += bytes;
  if (s->options->onProgress && !s->options->onProgress(s->progress)) {
    s->userCancelled = true;
    return 0;
  }
  return bytes;
}

int onXfer(void* user, curl_off_t dltotal, curl_off_t, curl_off_t, curl_off_t) {
  auto* s = static_cast<Sink*>(user);
  if (dltotal > 0) s->progress.expected = static_cast<std::int64_t>(dltotal);
  // curl also calls this while no data arrives, so a cancel reaches a stalled connection too.
  if (s->cancelled->load()) {
    s->userCancelled = true;
    return 1;
  }
  return 0;
}

}  // namespace

struct FileTransfer::Handle {
  struct CurlFree {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
  };
  std::unique_ptr<CURL, CurlFree> curl;
  char errbuf[CURL_ERROR_SIZE] = {0};
};

namespace {

TransferResult perform(FileTransfer::Handle& handle, const std::string& url, Sink& sink, const TransferOptions& options) {
  TransferResult r;
  if (!handle.curl) handle.curl.reset(curl_easy_init());
  if (!handle.curl) {
    r.error = "cannot start a transfer";
    return r;
  }
  CURL* c = handle.curl.get();
  // Every option goes back to its default; the open connections stay for the next transfer.
  curl_easy_reset(c);
  sink.curl = c;
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  if (engine::applyTransferPolicy(c, url, options.caFile) != CURLE_OK) {
    r.error = "cannot set up the transfer";
    return r;
  }
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeoutSeconds * 1000));
  if (options.stallSeconds > 0) {
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Gives up after this long below one byte per second. Rounded to whole seconds but at least 1,
    // because 0 would switch the check off: 2.6 gives 3, 0.2 gives 1.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, std::max(1L, static_cast<long>(options.stallSeconds + 0.5)));
  }
  // Refuses a declared length over the limit up front; onWrite covers bodies that declare none.
  if (options.maxBytes) curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.maxBytes));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &onWrite);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &onXfer);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &sink);
  char* errbuf = handle.errbuf;
  errbuf[0] = '\0';
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  const CURLcode code = curl_easy_perform(c);
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
  curl_off_t declared = -1;
  if (curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared) == CURLE_OK && declared >= 0)
    sink.progress.expected = static_cast<std::int64_t>(declared);
  r.progress = sink.progress;
  // The Sink's flags are read before curl's code, which after a callback abort tells only that the
  // callback stopped it.
  if (sink.userCancelled) {
    r.cancelled = true;
    r.error = "cancelled";
  } else if (sink.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
    r.error = "the body is larger than " + std::to_string(options.maxBytes) + " bytes";
  } else if (sink.writeFailed) {
    r.error = "cannot write the download: " + sink.writeError;
  } else if (code != CURLE_OK) {
    r.error = errbuf[0] ? errbuf : curl_easy_strerror(code);
  } else if (r.status != 200) {
    r.error = "status " + std::to_string(r.status);
  } else if (sink.progress.expected >= 0 && sink.progress.received != static_cast<std::uint64_t>(sink.progress.expected)) {
    r.error = "the body is shorter than declared";
  } else {
    r.ok = true;
  }
  return r;
}

}  // namespace

FileTransfer::FileTransfer() : handle_(std::make_unique<Handle>()) {}
FileTransfer::~FileTransfer() = default;

TransferResult FileTransfer::fetch(const std::string& url, std::string& body, const TransferOptions& options) {
  body.clear();
  Sink sink;
  sink.memory = &body;
  sink.options = &options;
  sink.cancelled = &cancelled_;
  TransferResult r = perform(*handle_, url, sink, options);
  // A failed fetch leaves no partial body or error page for the caller to mistake for content.
  if (!r.ok) body.clear();
  return r;
}

TransferResult FileTransfer::run(const std::string& url, const fs::path& file, const TransferOptions& options) {
  TransferResult r;
  std::error_code ec;
  if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);
  const fs::path part = file.string() + ".download";
  // A fresh file every time: bytes of an earlier, interrupted download are never reused.
  std::FILE* f = std::fopen(part.c_str(), "wb");
  if (!f) {
    r.error = "cannot write " + part.string() + ": " + std::strerror(errno);
    return r;
  }
  Sink sink;
  sink.file = f;
  sink.options = &options;
  sink.cancelled = &cancelled_;
  r = perform(*handle_, url, sink, options);
  // Buffered bytes may be written only now, so a full disk can show up after a good transfer. An
  // earlier error is kept.
  if (std::fflush(f) != 0 && r.ok) {
    r.ok = false;
    r.error = "cannot write the download: " + std::string(std::strerror(errno));
  }
  if (std::fclose(f) != 0 && r.ok) {
    r.ok = false;
    r.error = "cannot write the download: " + std::string(std::strerror(errno));
  }
  if (r.ok && options.check) {
    std::string why;
    // The check sees the closed file under its temporary name, so a refused download never
    // replaces an existing file.
    if (!options.check(part, why)) {
      r.ok = false;
      r.error = why;
    }
  }
  if (r.ok) {
    // Both names are in the same directory, so the rename needs no copying and readers never see a
    // half-written file.
    fs::rename(part, file, ec);
    if (ec) {
      r.ok = false;
      r.error = "cannot move the download into place: " + ec.message();
    }
  }
  if (!r.ok) fs::remove(part, ec);
  return r;
}

}  // namespace delivery
