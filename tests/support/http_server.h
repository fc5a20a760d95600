// A real HTTP server on 127.0.0.1 for tests: an ephemeral port, its own thread, every request
// recorded, and configured replies per path with faults (refusal, a dropped connection, a stall, a
// slow body). It stops, and releases anything stalled, when destroyed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace testing_support {

struct HttpReply {
  enum class Fault : std::uint8_t {
    None,
    // Sends the headers (with the full Content-Length) and half of the body, then closes.
    Drop,
    // Never answers, until the server is destroyed.
    Stall,
    // Sends the body in `chunkBytes` pieces with `chunkDelay` between them.
    Slow,
    // Sends the body with chunked transfer encoding in `chunkBytes` pieces: no declared length.
    Chunked,
  };
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::chrono::milliseconds delay{0};
  Fault fault = Fault::None;
  std::size_t chunkBytes = 1024;
  std::chrono::milliseconds chunkDelay{10};
};

struct HttpRecord {
  std::string method;
  std::string target;  // path and query, as sent
  // The parser groups headers by name (in name order); headers of one name keep the order sent.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // The URL-decoded fields of a form body, in the order sent.
  std::vector<std::pair<std::string, std::string>> form;

  // The first header of this name (case-insensitive), or "".
  std::string header(const std::string& name) const;
  // Every header of this name, in the order sent.
  std::vector<std::string> headerValues(const std::string& name) const;
};

class HttpServer {
 public:
  HttpServer();
  // The same over TLS with this certificate and key (PEM files): "https://" URLs.
  HttpServer(const std::string& certFile, const std::string& keyFile);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:PORT" + path (https for a TLS server).
  std::string url(const std::string& path) const;

  // Replies to any method on `path` (the path without its query); unknown paths get 404.
  void reply(const std::string& path, HttpReply reply);
  // Closes the listener: new connections to the port are refused from now on.
  void refuse();

  std::vector<HttpRecord> requests() const;

 private:
  void listen();
  bool waitOrStopped(std::chrono::milliseconds d);

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  bool tls_ = false;
  mutable std::mutex mutex_;
  std::condition_variable stopped_;
  bool stopping_ = false;
  std::map<std::string, HttpReply> replies_;
  std::vector<HttpRecord> records_;
};

// A self-signed certificate for 127.0.0.1, made with the openssl tool in `folder`: the PEM files of
// the certificate (which a client can take as its only trust anchor) and its key. Throws when the
// tool cannot make one, so a test that needs TLS fails rather than passes untested.
struct TestCertificate {
  std::string cert, key;
};
TestCertificate makeTestCertificate(const std::filesystem::path& folder);

}  // namespace testing_support
