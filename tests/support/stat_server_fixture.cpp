/*
 * Answers each request with the currently set reply and picks recorded requests out by their
 * route. The reply is shared between the server's handler and setReply, so both take the same
 * mutex. The handler captures this, which is why mutex_ and reply_ are declared before server_:
 * they exist before it starts and outlive it.
 */
#include "tests/support/stat_server_fixture.h"

namespace testing_support {

StatServerFixture::StatServerFixture()
    : server_([this](const RecordedRequest&, std::size_t) {
        std::lock_guard lock(mutex_);
        return reply_;
      }) {}

void StatServerFixture::setReply(FixtureReply reply) {
  std::lock_guard lock(mutex_);
  reply_ = std::move(reply);
}

std::vector<RecordedRequest> StatServerFixture::reports(const std::string& route) const {
  std::vector<RecordedRequest> out;
  const std::string suffix = "?r=" + route;
  for (RecordedRequest& r : server_.requests())
    if (r.target.size() >= suffix.size() && r.target.compare(r.target.size() - suffix.size(), suffix.size(), suffix) == 0)
      out.push_back(std::move(r));
  return out;
}

}  // namespace testing_support
