/*
 * Runs an httplib server on its own thread and answers from a table of replies keyed by path,
 * recording a request before its reply is chosen. The constructors bind the port and start the
 * thread, so the URL is usable as soon as the object exists. Handlers run on httplib's worker
 * threads and share the table, the records and the stop flag under one mutex. Delays and stalls
 * wait on a condition variable, which lets the destructor release them before it joins the thread.
 */
#include "tests/support/http_server.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <stdexcept>

namespace testing_support {

namespace {

// The size check comes first because std::equal reads as many characters from b as a has.
bool equalsNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// httplib adds these to the request headers itself; they were not sent.
bool addedByParser(const std::string& name) {
  // Filtered out when a request is recorded, so tests see the client's headers alone.
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

// Splits before decoding, so an encoded '&' or '=' stays in its value; the flag passed to
// decode_url turns '+' into a space. An empty body gives no fields, but "a=1&" gives (a, 1) and
// then an empty pair, since the loop still runs when pos equals the size.
std::vector<std::pair<std::string, std::string>> parseForm(const std::string& body) {
  std::vector<std::pair<std::string, std::string>> fields;
  std::size_t pos = 0;
  while (pos <= body.size() && !body.empty()) {
    std::size_t end = body.find('&', pos);
    if (end == std::string::npos) end = body.size();
    const std::string pair = body.substr(pos, end - pos);
    const std::size_t eq = pair.find('=');
    const std::string name = eq == std::string::npos ? pair : pair.substr(0, eq);
    const std::string value = eq == std::string::npos ? "" : pair.substr(eq + 1);
    fields.emplace_back(httplib::detail::decode_url(name, true), httplib::detail::decode_url(value, true));
    pos = end + 1;
  }
  return fields;
}

}  // namespace

// An absent header and an empty one both give ""; headerValues tells them apart.
std::string HttpRecord::header(const std::string& name) const {
  for (const auto& [n, v] : headers)
    if (equalsNoCase(n, name)) return v;
  return "";
}

std::vector<std::string> HttpRecord::headerValues(const std::string& name) const {
  std::vector<std::string> values;
  for (const auto& [n, v] : headers)
    if (equalsNoCase(n, name)) values.push_back(v);
  return values;
}

TestCertificate makeTestCertificate(const std::filesystem::path& folder) {
  TestCertificate c{(folder / "cert.pem").string(), (folder / "key.pem").string()};
  // The address is also given as a subjectAltName because clients check an IP host against that
  // entry. The key is left without a passphrase so the server can load it unattended, and the
  // certificate lasts one day.
  const std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                           "-addext subjectAltName=IP:127.0.0.1 -keyout '" + c.key + "' -out '" + c.cert +
                           "' >/dev/null 2>&1";
  // The tool's output is discarded, so its exit status is the one sign of failure.
  if (std::system(make.c_str()) != 0)
    throw std::runtime_error("the openssl tool cannot make a test certificate (./run setup installs openssl)");
  return c;
}

HttpServer::HttpServer() : server_(std::make_unique<httplib::Server>()) { listen(); }

HttpServer::HttpServer(const std::string& certFile, const std::string& keyFile)
    : server_(std::make_unique<httplib::SSLServer>(certFile.c_str(), keyFile.c_str())), tls_(true) {
  // Checked before listening, so an unreadable certificate or key fails the test here and not
  // later as a puzzling handshake error.
  if (!server_->is_valid()) throw std::runtime_error("test HTTPS server: cannot load " + certFile);
  listen();
}

void HttpServer::listen() {
  // One request per connection: a worker idling on a kept-alive connection would hold up the stop.
  server_->set_keep_alive_max_count(1);
  // In seconds: bounds how long a worker waits for a client that sends nothing, and so how long
  // such a client can delay the stop.
  server_->set_read_timeout(2);
  auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    HttpRecord record;
    record.method = req.method;
    record.target = req.target;
    for (const auto& [n, v] : req.headers)
      if (!addedByParser(n)) record.headers.emplace_back(n, v);
    record.body = req.body;
    if (req.get_header_value("Content-Type").starts_with("application/x-www-form-urlencoded"))
      record.form = parseForm(req.body);
    HttpReply reply;
    bool known = false;
    {
      std::lock_guard lock(mutex_);
      records_.push_back(std::move(record));
      // Looked up by the path without its query, while the record keeps the full target. The reply
      // is copied so that waiting and sending need no lock and a later reply() call does not
      // change it midway.
      if (auto it = replies_.find(req.path); it != replies_.end()) {
        reply = it->second;
        known = true;
      }
    }
    // The request is already in the records at this point, so a test can also find calls to paths
    // it did not configure.
    if (!known) {
      res.status = 404;
      res.set_content("not found", "text/plain");
      return;
    }
    if (reply.delay.count() > 0 && waitOrStopped(reply.delay)) return;
    if (reply.fault == HttpReply::Fault::Stall) {
      std::unique_lock lock(mutex_);
      // Held until the destructor sets the flag. refuse() alone does not set it, and its join
      // waits for running handlers.
      stopped_.wait(lock, [this] { return stopping_; });
      return;
    }
    res.status = reply.status;
    for (const auto& [n, v] : reply.headers) res.set_header(n, v);
    // The body setters below take the type as an argument, so it is read back from the configured
    // headers.
    const std::string type = res.has_header("Content-Type") ? res.get_header_value("Content-Type")
                                                            : "application/octet-stream";
    switch (reply.fault) {
      case HttpReply::Fault::None:
        res.set_content(reply.body, type);
        break;
      case HttpReply::Fault::Drop:
        // The full size is declared but half is sent. A 10-byte body sends 5 bytes at offset 0,
        // and the next call, at offset 5, returns false.
        res.set_content_provider(reply.body.size(), type,
                                 [body = reply.body](size_t offset, size_t, httplib::DataSink& sink) {
                                   const size_t half = body.size() / 2;
                                   if (offset >= half) return false;  // closes the connection
                                   sink.write(body.data() + offset, half - offset);
                                   return true;
                                 });
        break;
      case HttpReply::Fault::Slow:
        res.set_content_provider(
            reply.body.size(), type, [this, reply](size_t offset, size_t, httplib::DataSink& sink) {
              // No wait before the first piece: 2500 bytes in pieces of 1024 go out as 1024, 1024
              // and 452 with two waits. A stop ends the body early. The reply is captured by value
              // because the provider runs after the handler has returned.
              if (offset > 0 && waitOrStopped(reply.chunkDelay)) return false;
              const size_t n = std::min(reply.chunkBytes, reply.body.size() - offset);
              sink.write(reply.body.data() + offset, n);
              return true;
            });
        break;
      case HttpReply::Fault::Chunked:
        res.set_chunked_content_provider(type, [reply](size_t offset, httplib::DataSink& sink) {
          // Called once more when all bytes are out, and done() then sends the closing chunk; an
          // empty body reaches this on the first call.
          if (offset >= reply.body.size()) {
            sink.done();
            return true;
          }
          sink.write(reply.body.data() + offset, std::min(reply.chunkBytes, reply.body.size() - offset));
          return true;
        });
        break;
      // Stall has returned above; the case keeps the switch complete.
      case HttpReply::Fault::Stall:
        break;
    }
  };
  // The pattern matches any path, so unconfigured ones reach the 404 branch above.
  server_->Get(".*", handler);
  server_->Post(".*", handler);
  server_->Put(".*", handler);
  server_->Delete(".*", handler);
  // Bound on the constructing thread, so the port is known, and a failure can be thrown, before
  // the server thread exists.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("test HTTP server: cannot bind a loopback port");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // Bounded: the listener is already bound, so the loop only waits for the thread to start.
  for (int i = 0; i < 2000 && !server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The flag has to be set before refuse(), or its join would wait for a stalled handler that
// nothing wakes.
HttpServer::~HttpServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stopped_.notify_all();
  refuse();
}

void HttpServer::refuse() {
  server_->stop();
  // The joinable check lets a test call refuse() itself and the destructor call it again.
  if (thread_.joinable()) thread_.join();
}

std::string HttpServer::url(const std::string& path) const {
  return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_) + path;
}

void HttpServer::reply(const std::string& path, HttpReply reply) {
  std::lock_guard lock(mutex_);
  // Replaces an earlier reply for the same path.
  replies_[path] = std::move(reply);
}

std::vector<HttpRecord> HttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return records_;
}

// True when the server is stopping, false when the full time passed; callers give up on true.
bool HttpServer::waitOrStopped(std::chrono::milliseconds d) {
  std::unique_lock lock(mutex_);
  return stopped_.wait_for(lock, d, [this] { return stopping_; });
}

}  // namespace testing_support
