// A frame test for the server communication: a world whose frames take no game time unless the test
// moves the clock, a game-server and a statistics fixture on loopback as the host's addresses, and
// the protocol manager on the "GameManager" object.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/value.h"
#include "frame/app_const.h"
#include "frame/data_manager.h"
#include "frame/facade.h"
#include "frame/manager_name.h"
#include "net/data_count_request.h"
#include "net/http_client.h"
#include "net/net_types.h"
#include "net/network_manager.h"
#include "tests/frame/frame_fixture.h"
#include "tests/support/game_server_fixture.h"
#include "tests/support/stat_server_fixture.h"
#include "tests/support/test_world.h"

namespace net_test {

// A script function stand-in that records the text of each call's first argument ("<nil>" for nil).
struct Recorder {
  std::shared_ptr<std::vector<engine::ValueList>> calls = std::make_shared<std::vector<engine::ValueList>>();
  engine::CallablePtr fn;
  explicit Recorder(int id) : fn(std::make_shared<frame_test::TestCallable>(id, calls)) {}
  std::size_t count() const { return calls->size(); }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& c : *calls)
      out.push_back(c.empty() || c[0].isNil() ? "<nil>" : c[0].asString());
    return out;
  }
};

struct NetTest : ::testing::Test {
  // The host's log lines of the test, kept off the output; tests read them.
  engine::log::Capture log;
  testing_support::TestWorld tw{0.0};
  testing_support::GameServerFixture game;
  testing_support::StatServerFixture stat;
  engine::GameObject* host = nullptr;
  net::NetworkManager* network = nullptr;

  NetTest() {
    frame::AppFacade::Reset();
    frame::AppConst::resetToDefaults();
    frame::AppConst::packageType = 1;
    net::registerNetTypes();
    frame::AppConst::webServer = game.url();
    frame::AppConst::statserver = stat.url();
    tw->platform().deviceUniqueIdentifier = "device-7";
    tw->platform().operatingSystem = "Linux 6.1 (Debian 12)";
    tw->platform().deviceModel = "TestPhone";
    tw->platform().systemMemoryMB = 3072;
    frame::DataManager::closeStore();
    host = engine::GameObject::create("GameManager");
  }
  ~NetTest() override {
    frame::AppFacade::Reset();
    frame::AppConst::resetToDefaults();
    net::NetworkManager::setDeviceIdSource({});
    net::HttpClient::requestTimeout = 5.0;
    net::NetworkManager::immediateTimeout = 60;
    frame::DataManager::closeStore();
    {
      std::lock_guard lock(net::NetworkManager::m_lockObject);
      net::NetworkManager::mEvents.clear();
    }
  }

  net::NetworkManager* addNetwork() {
    frame::AppFacade& f = frame::AppFacade::Instance();
    f.AddManager(frame::ManagerName::Network, "NetworkManager");
    network = f.GetManager<net::NetworkManager>(frame::ManagerName::Network);
    return network;
  }
  net::DataCountRequest* addReporter() {
    frame::AppFacade& f = frame::AppFacade::Instance();
    f.AddManager(frame::ManagerName::DCR, "DataCountRequest");
    return f.GetManager<net::DataCountRequest>(frame::ManagerName::DCR);
  }
  net::HttpClient& client() { return *net::HttpClient::Instance(); }

  // Steps frames that take no game time until `done` holds (real time passes for the servers).
  bool until(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      tw.frames(1);
      if (done()) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // Moves game time forward by `seconds`, one frame per quarter second at most.
  void advance(double seconds) {
    while (seconds > 1e-9) {
      const double step = std::min(0.25, seconds);
      tw.clock().advance(step);
      tw.frames(1);
      seconds -= step;
    }
  }
  double gameTime() { return tw->time().time; }
  // Lets every request in flight end: the layer's web service has nothing pending.
  bool settle() {
    return until([&] { return client().web().pending() == 0 && network->immediatePending() == 0; });
  }
};

}  // namespace net_test
