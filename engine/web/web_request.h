// Web requests over HTTP(S): GET and form POST, run by one libcurl worker thread, with results,
// progress and completion callbacks delivered on the main thread through the main-thread queue.
//
//   engine::WebRequests web(world);
//   engine::Routine fetch(engine::WebRequests& web) {
//     engine::WebResult r = co_await web.get("https://cdn.example/version.txt");
//     if (r.state == engine::WebState::Finished && r.status == 200) use(r.body);
//   }
#pragma once

#include <coroutine>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/core/routine.h"

namespace engine {

class World;

// How a request ended. Pending until the result has reached the main thread.
enum class WebState : std::uint8_t {
  Pending,
  Finished,            // a reply was read in full (any HTTP status)
  Error,               // refused, cut short, bad TLS, body over the limit, ...; see `error`
  Aborted,             // the caller called abort(), or the service was destroyed first
  ConnectionTimedOut,  // the time ran out before a connection was made
  TimedOut,            // connected, but the whole request took longer than allowed
};
std::string_view toString(WebState state);

struct WebHeader {
  std::string name;
  std::string value;
};

// Reply headers in the order the server sent them; names compare case-insensitively.
class WebHeaders {
 public:
  void add(std::string name, std::string value) { items_.push_back({std::move(name), std::move(value)}); }
  void clear() { items_.clear(); }
  // The first header with this name, if any.
  std::optional<std::string> find(std::string_view name) const;
  const std::vector<WebHeader>& all() const { return items_; }

 private:
  std::vector<WebHeader> items_;
};

struct WebProgress {
  std::uint64_t received = 0;
  // The declared body length (Content-Length); -1 while unknown.
  std::int64_t expected = -1;
};

struct WebResult {
  WebState state = WebState::Pending;
  std::string error;  // for Error and the time-outs
  long status = 0;    // HTTP status; 0 when no reply arrived
  WebHeaders headers;
  std::string body;
  WebProgress progress;
};

// Appends `text` encoded as one form name or value: letters, digits and "-._~" stay, every other byte
// becomes %XX with upper-case hex (the same text libcurl's escape gives).
void appendFormEncoded(std::string& out, std::string_view text);

// A form body built piece by piece, each piece encoded straight into spare room of one buffer (the
// buffer grows by doubling and is never filled ahead), for a body of many pieces such as a batch.
class EncodedForm {
 public:
  EncodedForm() = default;
  // A moved-from form is empty.
  EncodedForm(EncodedForm&& o) noexcept
      : bytes_(std::move(o.bytes_)), size_(std::exchange(o.size_, 0)), capacity_(std::exchange(o.capacity_, 0)) {}
  EncodedForm& operator=(EncodedForm&& o) noexcept {
    bytes_ = std::move(o.bytes_);
    size_ = std::exchange(o.size_, 0);
    capacity_ = std::exchange(o.capacity_, 0);
    return *this;
  }

  // Appends text that is encoded already ("data=", "%2C").
  void appendEncoded(std::string_view encoded);
  // Appends `text` form-encoded, as appendFormEncoded does.
  void appendText(std::string_view text);
  void clear() { size_ = 0; }
  void reserve(std::size_t bytes);

  std::string_view view() const { return {bytes_.get(), size_}; }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }

 private:
  // Makes room for `more` bytes beyond the size.
  void room(std::size_t more);

  std::unique_ptr<char[]> bytes_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

struct WebRequestOptions {
  enum class Method : std::uint8_t { Get, Post };
  Method method = Method::Get;
  std::string url;
  // Sent in this order.
  std::vector<WebHeader> headers;
  // For Post: sent as application/x-www-form-urlencoded, names and values URL-encoded, in order.
  std::vector<std::pair<std::string, std::string>> form;
  // For Post, in place of `form`: a body already form-encoded ("name=value&..."), shared with the
  // caller rather than copied (a batch of megabytes); it must not change while the request runs.
  std::shared_ptr<const EncodedForm> encodedForm;
  // Whole request, and connecting alone; 0 means no limit of our own.
  double timeoutSeconds = 0;
  double connectTimeoutSeconds = 0;
  // A reply body that would grow past this many bytes ends the request with Error; 0: no limit.
  std::uint64_t maxBodyBytes = 0;
  // When set, the reply body is written to this file (created or emptied) as it arrives instead of
  // being kept in `WebResult::body`, so a large download never sits in memory. A failed write ends
  // the request with Error. The file is left for the caller, whatever the outcome.
  std::string bodyFile;
  // A PEM file of trust anchors used in place of the system's (a private certificate authority);
  // empty: the system's.
  std::string caFile;
  // Main thread. Progress comes in increasing order, the completion once, after the last progress.
  std::function<void(const WebProgress&)> onProgress;
  std::function<void(const WebResult&)> onDone;
};

class WebRequests;

namespace detail {
struct WebRequestState;
}

// A handle to one request. Main thread only. Dropping the handle does not cancel the request;
// the completion callback still runs. `co_await` it in a routine to wait for the result.
class WebRequest {
 public:
  WebRequest() = default;
  explicit WebRequest(std::shared_ptr<detail::WebRequestState> state) : state_(std::move(state)) {}

  bool valid() const { return static_cast<bool>(state_); }
  bool done() const;
  WebState state() const;
  const WebResult& result() const;
  WebProgress progress() const;
  // Ends the request now with Aborted: the completion callback and a waiting routine see it at once
  // (the routine in the next routines phase). Nothing if it already ended.
  void abort();

  // Awaitable: parks the routine until the result is on the main thread; yields a copy of it.
  bool await_ready() const { return !state_ || done(); }
  bool await_suspend(std::coroutine_handle<> h);
  WebResult await_resume() const;

 private:
  std::shared_ptr<detail::WebRequestState> state_;
};

// The web request service: one libcurl multi handle driven by one worker thread. Create one per
// World (it posts to that world's main-thread queue and wakes its routines) and destroy it before
// the world. Destruction aborts what is still running and joins the thread; no callback runs after.
// Main thread only, except for its own worker.
class WebRequests {
 public:
  explicit WebRequests(World& world);
  ~WebRequests();
  WebRequests(const WebRequests&) = delete;
  WebRequests& operator=(const WebRequests&) = delete;

  WebRequest start(WebRequestOptions opts);
  WebRequest get(std::string url, double timeoutSeconds = 0);
  WebRequest post(std::string url, std::vector<std::pair<std::string, std::string>> form,
                  double timeoutSeconds = 0);

  // Requests started and not yet ended on the main thread.
  std::size_t pending() const { return pending_.size(); }

 private:
  friend struct detail::WebRequestState;
  friend class WebRequest;
  struct Worker;
  void finish(detail::WebRequestState& state, WebResult result, bool notify);
  void cancel(std::uint64_t id);

  World& world_;
  std::unique_ptr<Worker> worker_;
  std::unordered_map<std::uint64_t, std::shared_ptr<detail::WebRequestState>> pending_;
  std::uint64_t nextId_ = 1;
};

}  // namespace engine
