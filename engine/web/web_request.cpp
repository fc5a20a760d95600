#include "engine/web/web_request.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/web/transfer_policy.h"

namespace engine {

namespace detail {

// Main-thread side of one request. The worker only holds weak references and never touches it.
struct WebRequestState {
  std::uint64_t id = 0;
  // The service while the request runs; null once it ended (or the service is gone).
  WebRequests* owner = nullptr;
  WebResult result;
  std::function<void(const WebProgress&)> onProgress;
  std::function<void(const WebResult&)> onDone;
  std::vector<RoutineId> waiters;
  // Held from the start to the end: a fixed-step run keeps to real time meanwhile.
  World::WorkInFlight inFlight;
};

}  // namespace detail

namespace {

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct MultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
struct SlistDeleter {
  void operator()(curl_slist* s) const { curl_slist_free_all(s); }
};
using EasyPtr = std::unique_ptr<CURL, EasyDeleter>;
using MultiPtr = std::unique_ptr<CURLM, MultiDeleter>;
using SlistPtr = std::unique_ptr<curl_slist, SlistDeleter>;

void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw std::runtime_error("libcurl failed to start");
  });
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

long toMillis(double seconds) { return seconds > 0 ? std::max(1L, static_cast<long>(seconds * 1000.0)) : 0L; }

}  // namespace

std::string_view toString(WebState state) {
  switch (state) {
    case WebState::Pending: return "pending";
    case WebState::Finished: return "finished";
    case WebState::Error: return "error";
    case WebState::Aborted: return "aborted";
    case WebState::ConnectionTimedOut: return "connection timed out";
    case WebState::TimedOut: return "timed out";
  }
  return "unknown";
}

std::optional<std::string> WebHeaders::find(std::string_view name) const {
  for (const auto& h : items_)
    if (equalsNoCase(h.name, name)) return h.value;
  return std::nullopt;
}

namespace {

// What each byte becomes in a form: itself (letters, digits, "-._~") or %XX, with its length. Every
// entry is four bytes wide, so the encoder copies a whole entry without a branch and moves on by
// the length (the output needs one spare byte at its end).
struct FormCodes {
  std::array<std::array<char, 4>, 256> code{};
  std::array<std::uint8_t, 256> length{};
};
constexpr FormCodes kFormCodes = [] {
  constexpr char kHex[] = "0123456789ABCDEF";
  FormCodes t;
  for (int c = 0; c < 256; ++c) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~';
    if (keep) {
      t.code[c] = {static_cast<char>(c), 0, 0, 0};
      t.length[c] = 1;
    } else {
      t.code[c] = {'%', kHex[c >> 4], kHex[c & 15], 0};
      t.length[c] = 3;
    }
  }
  return t;
}();

// Writes the form encoding of `text` at `out`, which has room for 3 * text.size() + 1 bytes; returns
// the end of what was written.
char* encodeFormInto(char* out, std::string_view text) {
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    std::memcpy(out, kFormCodes.code[b].data(), 4);
    out += kFormCodes.length[b];
  }
  return out;
}

}  // namespace

void EncodedForm::room(std::size_t more) {
  if (capacity_ - size_ >= more) return;
  reserve(std::max(capacity_ * 2, size_ + more));
}

void EncodedForm::reserve(std::size_t bytes) {
  if (bytes <= capacity_) return;
  auto grown = std::make_unique_for_overwrite<char[]>(bytes);
  if (size_) std::memcpy(grown.get(), bytes_.get(), size_);
  bytes_ = std::move(grown);
  capacity_ = bytes;
}

void EncodedForm::appendEncoded(std::string_view encoded) {
  room(encoded.size());
  std::memcpy(bytes_.get() + size_, encoded.data(), encoded.size());
  size_ += encoded.size();
}

void EncodedForm::appendText(std::string_view text) {
  room(3 * text.size() + 1);
  size_ = static_cast<std::size_t>(encodeFormInto(bytes_.get() + size_, text) - bytes_.get());
}

void appendFormEncoded(std::string& out, std::string_view text) {
  const std::size_t start = out.size();
  out.resize(start + 3 * text.size() + 1);
  char* end = encodeFormInto(out.data() + start, text);
  out.resize(static_cast<std::size_t>(end - out.data()));
}

// ---- worker -------------------------------------------------------------------------------------

namespace {

// What the worker needs of a request: the request's description without its main-thread callbacks.
struct Job {
  std::uint64_t id = 0;
  WebRequestOptions opts;
  std::weak_ptr<detail::WebRequestState> state;
};

// One running transfer; owned by the worker thread, handed to libcurl's callbacks as `this`.
struct Transfer {
  std::uint64_t id = 0;
  std::weak_ptr<detail::WebRequestState> state;
  MainThreadQueue* queue = nullptr;
  EasyPtr easy;
  SlistPtr headers;
  // The form body: room for the worst case, which costs memory only where it is written.
  std::unique_ptr<char[]> postBody;
  std::size_t postRoom = 0;
  std::size_t postSize = 0;
  // Or the caller's body, already encoded.
  std::shared_ptr<const EncodedForm> sharedBody;
  std::uint64_t maxBody = 0;
  bool tooLarge = false;
  std::string body;
  // The body's file when the request writes it to disk, and what went wrong writing it.
  std::unique_ptr<std::FILE, FileCloser> out;
  std::string writeError;
  std::uint64_t received = 0;
  WebHeaders replyHeaders;
  char errorBuffer[CURL_ERROR_SIZE] = {};

  std::int64_t expected() const {
    curl_off_t length = -1;
    curl_easy_getinfo(easy.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    return length;
  }

  void postProgress() {
    const WebProgress p{received, expected()};
    queue->post([weak = state, p] {
      auto s = weak.lock();
      if (!s || !s->owner) return;
      s->result.progress = p;
      if (s->onProgress) s->onProgress(p);
    });
  }

  static size_t onBody(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    const size_t n = size * count;
    if (t->maxBody != 0 && t->received + n > t->maxBody) {
      t->tooLarge = true;
      return 0;  // libcurl ends the transfer with a write error
    }
    if (t->out) {
      if (std::fwrite(data, 1, n, t->out.get()) != n) {
        t->writeError = std::strerror(errno);
        return 0;
      }
    } else {
      // Grow once to a declared length (within reason) instead of doubling through a large body.
      if (t->body.empty() && n > 0) {
        const std::int64_t declared = t->expected();
        if (declared > 0) t->body.reserve(static_cast<size_t>(std::min<std::int64_t>(declared, 64 << 20)));
      }
      t->body.append(data, n);
    }
    t->received += n;
    if (n > 0) t->postProgress();
    return n;
  }

  static size_t onHeader(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    const size_t n = size * count;
    const std::string_view line(data, n);
    // A new status line starts the headers of another reply (a redirect, 100 Continue).
    if (line.starts_with("HTTP/")) {
      t->replyHeaders.clear();
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
      t->replyHeaders.add(std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
    }
    return n;
  }
};

}  // namespace

struct WebRequests::Worker {
  explicit Worker(MainThreadQueue& q) : queue(q) {
    initCurlOnce();
    multi.reset(curl_multi_init());
    if (!multi) throw std::runtime_error("libcurl: cannot make a multi handle");
    thread = std::thread([this] { run(); });
  }

  ~Worker() {
    {
      std::lock_guard lock(mutex);
      stop = true;
    }
    curl_multi_wakeup(multi.get());
    thread.join();
    for (auto& [id, t] : transfers) curl_multi_remove_handle(multi.get(), t->easy.get());
    transfers.clear();
  }

  void add(Job job) {
    {
      std::lock_guard lock(mutex);
      adds.push_back(std::move(job));
    }
    curl_multi_wakeup(multi.get());
  }

  void cancel(std::uint64_t id) {
    {
      std::lock_guard lock(mutex);
      cancels.push_back(id);
    }
    curl_multi_wakeup(multi.get());
  }

  void run() {
    for (;;) {
      std::vector<Job> newJobs;
      std::vector<std::uint64_t> dropped;
      {
        std::lock_guard lock(mutex);
        if (stop) return;
        newJobs.swap(adds);
        dropped.swap(cancels);
      }
      for (auto& job : newJobs) begin(std::move(job));
      for (auto id : dropped) {
        if (auto it = transfers.find(id); it != transfers.end()) {
          curl_multi_remove_handle(multi.get(), it->second->easy.get());
          recycle(*it->second);
          transfers.erase(it);
        }
      }
      int running = 0;
      curl_multi_perform(multi.get(), &running);
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        Transfer* t = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &t);
        complete(*t, msg->data.result);
        curl_multi_remove_handle(multi.get(), msg->easy_handle);
        recycle(*t);
        transfers.erase(t->id);
      }
      // Woken early by curl_multi_wakeup when the main thread adds, cancels or stops.
      curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr);
    }
  }

  // A finished transfer's handle and form body serve the next one: no handle to set up again, and
  // no fresh pages to fault in for a large body.
  void recycle(Transfer& t) {
    if (t.easy && idle.size() < kIdleHandles) {
      curl_easy_reset(t.easy.get());
      idle.push_back(std::move(t.easy));
    }
    if (t.postBody && t.postRoom > spareRoom && t.postRoom <= kMaxSpareBody) {
      spareBody = std::move(t.postBody);
      spareRoom = t.postRoom;
    }
  }

  void begin(Job job) {
    auto t = std::make_unique<Transfer>();
    t->id = job.id;
    t->state = job.state;
    t->queue = &queue;
    t->maxBody = job.opts.maxBodyBytes;
    if (!idle.empty()) {
      t->easy = std::move(idle.back());
      idle.pop_back();
    } else {
      t->easy.reset(curl_easy_init());
    }
    if (!t->easy) {
      postEnd(t->state, failed("libcurl: cannot make a request handle"));
      return;
    }
    CURL* e = t->easy.get();
    const auto& opts = job.opts;
    CURLcode rc = CURLE_OK;
    auto set = [&](CURLoption opt, auto value) {
      if (rc == CURLE_OK) rc = curl_easy_setopt(e, opt, value);
    };
    set(CURLOPT_URL, opts.url.c_str());
    set(CURLOPT_PRIVATE, static_cast<void*>(t.get()));
    set(CURLOPT_ERRORBUFFER, t->errorBuffer);
    set(CURLOPT_NOSIGNAL, 1L);
    if (rc == CURLE_OK) rc = applyTransferPolicy(e, opts.url, opts.caFile);
    set(CURLOPT_WRITEFUNCTION, &Transfer::onBody);
    set(CURLOPT_WRITEDATA, static_cast<void*>(t.get()));
    set(CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
    set(CURLOPT_HEADERDATA, static_cast<void*>(t.get()));
    if (opts.timeoutSeconds > 0) set(CURLOPT_TIMEOUT_MS, toMillis(opts.timeoutSeconds));
    if (opts.connectTimeoutSeconds > 0) set(CURLOPT_CONNECTTIMEOUT_MS, toMillis(opts.connectTimeoutSeconds));
    // A declared length over the limit is refused before the body comes; the write callback catches
    // bodies without one.
    if (opts.maxBodyBytes > 0) set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(opts.maxBodyBytes));
    for (const auto& h : opts.headers) {
      const std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
      curl_slist* grown = curl_slist_append(t->headers.get(), line.c_str());
      if (!grown) rc = CURLE_OUT_OF_MEMORY;
      else {
        (void)t->headers.release();
        t->headers.reset(grown);
      }
    }
    if (t->headers) set(CURLOPT_HTTPHEADER, t->headers.get());
    if (opts.method == WebRequestOptions::Method::Post && opts.encodedForm) {
      t->sharedBody = opts.encodedForm;
      set(CURLOPT_POST, 1L);
      set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->sharedBody->size()));
      set(CURLOPT_POSTFIELDS, t->sharedBody->view().data());
    } else if (opts.method == WebRequestOptions::Method::Post) {
      // Encoded once, straight into the body that is sent.
      std::size_t room = 1;
      for (const auto& [name, value] : opts.form) room += 3 * (name.size() + value.size()) + 2;
      if (spareRoom >= room) {
        t->postBody = std::move(spareBody);
        t->postRoom = std::exchange(spareRoom, 0);
      } else {
        t->postBody = std::make_unique_for_overwrite<char[]>(room);
        t->postRoom = room;
      }
      char* const body = t->postBody.get();
      char* p = body;
      for (const auto& [name, value] : opts.form) {
        if (p != body) *p++ = '&';
        p = encodeFormInto(p, name);
        *p++ = '=';
        p = encodeFormInto(p, value);
      }
      t->postSize = static_cast<std::size_t>(p - body);
      set(CURLOPT_POST, 1L);
      set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->postSize));
      set(CURLOPT_POSTFIELDS, static_cast<const char*>(body));
    }
    if (rc != CURLE_OK) {
      postEnd(t->state, failed(std::string("libcurl: ") + curl_easy_strerror(rc)));
      return;
    }
    if (!opts.bodyFile.empty()) {
      t->out.reset(std::fopen(opts.bodyFile.c_str(), "wb"));
      if (!t->out) {
        postEnd(t->state, failed("cannot write " + opts.bodyFile + ": " + std::strerror(errno)));
        return;
      }
    }
    if (curl_multi_add_handle(multi.get(), e) != CURLM_OK) {
      postEnd(t->state, failed("libcurl: cannot start the request"));
      return;
    }
    transfers.emplace(t->id, std::move(t));
  }

  static WebResult failed(std::string message) {
    WebResult r;
    r.state = WebState::Error;
    r.error = std::move(message);
    return r;
  }

  void complete(Transfer& t, CURLcode code) {
    WebResult r;
    curl_easy_getinfo(t.easy.get(), CURLINFO_RESPONSE_CODE, &r.status);
    r.progress = {t.received, t.expected()};
    const std::string detail = t.errorBuffer[0] ? t.errorBuffer : curl_easy_strerror(code);
    // A full disk often shows only when the buffered bytes are flushed.
    if (t.out) {
      std::FILE* f = t.out.release();
      if ((std::fflush(f) != 0 || std::ferror(f)) && t.writeError.empty()) t.writeError = std::strerror(errno);
      if (std::fclose(f) != 0 && t.writeError.empty()) t.writeError = std::strerror(errno);
    }
    if (!t.writeError.empty()) {
      r.state = WebState::Error;
      r.error = "cannot write the reply body: " + t.writeError;
    } else if (code == CURLE_OK) {
      r.state = WebState::Finished;
    } else if (t.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
      r.state = WebState::Error;
      r.error = "reply body larger than the limit of " + std::to_string(t.maxBody) + " bytes";
    } else if (code == CURLE_OPERATION_TIMEDOUT) {
      curl_off_t connectTime = 0;
      curl_easy_getinfo(t.easy.get(), CURLINFO_CONNECT_TIME_T, &connectTime);
      r.state = connectTime == 0 ? WebState::ConnectionTimedOut : WebState::TimedOut;
      r.error = detail;
    } else {
      r.state = WebState::Error;
      r.error = detail;
    }
    r.headers = std::move(t.replyHeaders);
    r.body = std::move(t.body);
    // The caller's body is let go before the end is posted, so once the caller sees the end it is
    // the body's only holder and may write to it again.
    t.sharedBody.reset();
    postEnd(t.state, std::move(r));
  }

  void postEnd(const std::weak_ptr<detail::WebRequestState>& state, WebResult result) {
    queue.post([weak = state, result = std::move(result)]() mutable {
      auto s = weak.lock();
      if (!s || !s->owner) return;
      s->owner->finish(*s, std::move(result), true);
    });
  }

  MainThreadQueue& queue;
  MultiPtr multi;
  std::mutex mutex;
  std::vector<Job> adds;
  std::vector<std::uint64_t> cancels;
  bool stop = false;
  // Worker thread only.
  std::unordered_map<std::uint64_t, std::unique_ptr<Transfer>> transfers;
  static constexpr std::size_t kIdleHandles = 4;
  // A larger body is not kept for the next request.
  static constexpr std::size_t kMaxSpareBody = std::size_t{64} << 20;
  std::vector<EasyPtr> idle;
  std::unique_ptr<char[]> spareBody;
  std::size_t spareRoom = 0;
  std::thread thread;
};

// ---- service ------------------------------------------------------------------------------------

WebRequests::WebRequests(World& world) : world_(world), worker_(std::make_unique<Worker>(world.mainThread())) {}

WebRequests::~WebRequests() {
  // Join first: after this nothing more is posted, and what is queued finds its request ended.
  worker_.reset();
  auto left = std::move(pending_);
  for (auto& [id, state] : left) {
    WebResult r;
    r.state = WebState::Aborted;
    r.error = "the web request service was shut down";
    r.progress = state->result.progress;
    finish(*state, std::move(r), false);
  }
}

WebRequest WebRequests::start(WebRequestOptions opts) {
  auto state = std::make_shared<detail::WebRequestState>();
  state->id = nextId_++;
  state->owner = this;
  state->onProgress = std::move(opts.onProgress);
  state->onDone = std::move(opts.onDone);
  state->inFlight = world_.trackWork();
  opts.onProgress = nullptr;
  opts.onDone = nullptr;
  pending_.emplace(state->id, state);
  worker_->add(Job{state->id, std::move(opts), state});
  return WebRequest(state);
}

WebRequest WebRequests::get(std::string url, double timeoutSeconds) {
  WebRequestOptions opts;
  opts.url = std::move(url);
  opts.timeoutSeconds = timeoutSeconds;
  return start(std::move(opts));
}

WebRequest WebRequests::post(std::string url, std::vector<std::pair<std::string, std::string>> form,
                             double timeoutSeconds) {
  WebRequestOptions opts;
  opts.method = WebRequestOptions::Method::Post;
  opts.url = std::move(url);
  opts.form = std::move(form);
  opts.timeoutSeconds = timeoutSeconds;
  return start(std::move(opts));
}

void WebRequests::finish(detail::WebRequestState& state, WebResult result, bool notify) {
  // Keep the state alive while its callback runs: the service may have held the last reference.
  std::shared_ptr<detail::WebRequestState> keep;
  if (auto it = pending_.find(state.id); it != pending_.end()) {
    keep = std::move(it->second);
    pending_.erase(it);
  }
  state.owner = nullptr;
  state.inFlight.reset();
  state.result = std::move(result);
  for (auto id : std::exchange(state.waiters, {})) world_.routines().wake(id);
  auto done = std::move(state.onDone);
  state.onDone = nullptr;
  state.onProgress = nullptr;
  if (notify && done) done(state.result);
}

void WebRequests::cancel(std::uint64_t id) { worker_->cancel(id); }

// ---- handle -------------------------------------------------------------------------------------

bool WebRequest::done() const { return state_ && state_->result.state != WebState::Pending; }

WebState WebRequest::state() const { return state_ ? state_->result.state : WebState::Pending; }

const WebResult& WebRequest::result() const {
  if (!state_) throw std::logic_error("result of an empty web request handle");
  return state_->result;
}

WebProgress WebRequest::progress() const { return state_ ? state_->result.progress : WebProgress{}; }

void WebRequest::abort() {
  if (!state_ || !state_->owner) return;
  WebRequests* owner = state_->owner;
  owner->cancel(state_->id);
  WebResult r;
  r.state = WebState::Aborted;
  r.error = "aborted";
  r.progress = state_->result.progress;
  owner->finish(*state_, std::move(r), true);
}

bool WebRequest::await_suspend(std::coroutine_handle<>) {
  if (!state_->owner) return false;
  const RoutineId id = state_->owner->world_.routines().currentId();
  if (id == 0) throw std::logic_error("a web request can only be awaited inside a routine");
  state_->waiters.push_back(id);
  return true;
}

WebResult WebRequest::await_resume() const { return state_ ? state_->result : WebResult{}; }

}  // namespace engine
