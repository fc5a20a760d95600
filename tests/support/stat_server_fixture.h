// The statistics server on loopback for tests: records every report (method, path and query,
// headers in order, form fields) and answers 200 "ok" unless told otherwise.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/game_server_fixture.h"

namespace testing_support {

class StatServerFixture {
 public:
  StatServerFixture();

  // The statistics base address the host is given ("http://127.0.0.1:PORT/stat").
  std::string url() const { return server_.url("/stat"); }
  RecordingServer& server() { return server_; }
  // Every request from now on gets `reply`.
  void setReply(FixtureReply reply);

  std::vector<RecordedRequest> requests() const { return server_.requests(); }
  // The requests whose query is "?r=" + route ("statistic/finishguide", "statistic/unusual").
  std::vector<RecordedRequest> reports(const std::string& route) const;
  bool waitFor(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    return server_.waitFor(n, timeout);
  }

 private:
  mutable std::mutex mutex_;
  FixtureReply reply_{200, {{"Content-Type", "text/plain"}}, "ok"};
  RecordingServer server_;
};

}  // namespace testing_support
