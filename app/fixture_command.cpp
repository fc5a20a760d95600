// `luahost fixture game-server|stat-server`: stand-ins for the game server and the statistics server
// on the loopback interface, for trying the game's server dialogue without the real servers. The game
// server answers each batch with a JSON echo and an "X-Time" header; the statistics server keeps the
// reports it got and lists them for a POST with the query "?r=fixture/seen".
#include <signal.h>
#include <sys/prctl.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "app/commands.h"
#include "engine/content/content_error.h"

namespace {

// Each server has its own instance. Only the game server reads `lag` and `failEvery`.
struct FixtureOptions {
  int port = 0;
  std::string portFile;
  long lag = 0;       // the game server's clock runs this many seconds behind
  int failEvery = 0;  // every N-th batch gets status 500; 0: none
  bool exitWithParent = false;
};

std::int64_t nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Binds, reports the address, and serves until SIGINT or SIGTERM.
void runServer(httplib::Server& server, const FixtureOptions& o, const std::string& what, const std::string& path) {
  // The signals are blocked before any other thread starts, because threads inherit the mask.
  // Otherwise a signal could be delivered to a server thread and end the process at once instead
  // of waiting for sigwait().
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // A stand-in started by a script ends with it, even when the script is interrupted.
  if (o.exitWithParent) prctl(PR_SET_PDEATHSIG, SIGTERM);
  // `bound` becomes the real port or -1. With port 0 the system picks the number, so it is known
  // only after binding.
  int bound = o.port == 0 ? server.bind_to_any_port("127.0.0.1") : (server.bind_to_port("127.0.0.1", o.port) ? o.port : -1);
  if (bound <= 0) {
    std::cerr << "luahost: cannot listen on 127.0.0.1:" << o.port << "\n";
    throw CLI::RuntimeError(1);
  }
  // Written after binding, so a script that reads the file gets the final port number.
  if (!o.portFile.empty()) {
    std::ofstream out(o.portFile, std::ios::trunc);
    out << bound << "\n";
    if (!out) {
      std::cerr << "luahost: cannot write " << o.portFile << "\n";
      throw CLI::RuntimeError(1);
    }
  }
  // std::endl flushes, so a script reading through a pipe sees the address while the server is
  // still running.
  std::cout << what << " at http://127.0.0.1:" << bound << path << std::endl;
  // Started only after the last throw above: unwinding past a std::thread that is not joined would
  // terminate the program.
  std::thread listener([&server] { server.listen_after_bind(); });
  int sig = 0;
  // Blocks until one of the two signals is pending; a parent's death arrives here too, as SIGTERM.
  // Either one leads to the same orderly stop.
  sigwait(&signals, &sig);
  // Stopping makes listen_after_bind() return so that join() can finish. The thread uses the
  // caller's server by reference, so it must end before this function does.
  server.stop();
  listener.join();
}

void gameServer(const FixtureOptions& o) {
  httplib::Server server;
  // Requests are handled on several threads, so the counter and its mutex are shared through
  // pointers, which also lets the const handler change them.
  auto batches = std::make_shared<std::int64_t>(0);
  auto mutex = std::make_shared<std::mutex>();
  // The pattern matches every path; "/game" is only the address that gets printed.
  server.Post(".*", [o, batches, mutex](const httplib::Request& req, httplib::Response& res) {
    std::int64_t index;
    {
      // Held just long enough to take a number, so that no two batches get the same one. Batches
      // that are then failed on purpose count as well.
      std::lock_guard lock(*mutex);
      index = (*batches)++;
    }
    const std::string data = req.has_param("data") ? req.get_param_value("data") : std::string();
    std::cerr << "game-server: batch " << index << " data=" << data << "\n";
    // With failEvery 3, indexes 2, 5 and 8 fail: the third, sixth and ninth batch. Testing for 0
    // first avoids a division by zero.
    if (o.failEvery > 0 && (index + 1) % o.failEvery == 0) {
      res.status = 500;
      res.set_content("planned failure\n", "text/plain");
      return;
    }
    nlohmann::json reply;
    reply["batch"] = index;
    // Data that parses is echoed as JSON, so [1,2] comes back as an array; anything else comes
    // back as a JSON string.
    std::optional<nlohmann::json> messages = engine::readJson(data);
    reply["messages"] = messages ? std::move(*messages) : nlohmann::json(data);
    // With a lag of 60, a clock at 1000 reports 940. The body and the header carry this same
    // value.
    const std::int64_t serverTime = nowSeconds() - o.lag;
    reply["server_time"] = serverTime;
    res.status = 200;
    res.set_header("X-Time", std::to_string(serverTime));
    res.set_content(reply.dump(), "application/json");
  });
  runServer(server, o, "game server", "/game");
}

void statServer(const FixtureOptions& o) {
  httplib::Server server;
  // Starts as an array, so asking before any report gives an empty list rather than null.
  auto seen = std::make_shared<nlohmann::json>(nlohmann::json::array());
  auto mutex = std::make_shared<std::mutex>();
  server.Post(".*", [seen, mutex](const httplib::Request& req, httplib::Response& res) {
    const std::string route = req.has_param("r") ? req.get_param_value("r") : std::string();
    // Held for the whole request, since both listing and appending touch `seen`.
    std::lock_guard lock(*mutex);
    // Answered before the append below, so asking for the list does not add to it.
    if (route == "fixture/seen") {
      res.set_content(nlohmann::json{{"reports", *seen}}.dump(), "application/json");
      return;
    }
    const std::string data = req.has_param("data") ? req.get_param_value("data") : std::string();
    std::cerr << "stat-server: " << (route.empty() ? "(no route)" : route) << " data=" << data << "\n";
    seen->push_back({{"route", route}, {"data", data}});
    res.set_content("ok", "text/plain");
  });
  runServer(server, o, "statistics server", "/stat");
}

void addOptions(CLI::App* cmd, const std::shared_ptr<FixtureOptions>& o) {
  cmd->add_option("--port", o->port, "the port; 0 picks a free one")->capture_default_str()->check(CLI::Range(0, 65535));
  cmd->add_option("--port-file", o->portFile, "write the port to this file once listening");
  cmd->add_flag("--exit-with-parent", o->exitWithParent, "stop when the process that started it ends");
}

}  // namespace

void addFixtureCommand(CLI::App& app) {
  CLI::App* fixture = app.add_subcommand("fixture", "Stand-ins for the game server and the statistics server on "
                                                    "127.0.0.1, for trying the server dialogue locally. Stop on Ctrl-C.");
  fixture->require_subcommand(1);
  auto game = std::make_shared<FixtureOptions>();
  CLI::App* g = fixture->add_subcommand("game-server", "Answers each batch with {\"batch\", \"messages\", "
                                                      "\"server_time\"} and an X-Time header");
  addOptions(g, game);
  g->add_option("--lag", game->lag, "the server clock runs this many seconds behind")->capture_default_str();
  g->add_option("--fail-every", game->failEvery, "every N-th batch gets status 500 (0: none)")
      ->capture_default_str()
      ->check(CLI::NonNegativeNumber);
  // The callback runs inside argument parsing and returns only once a signal has stopped the
  // server.
  g->callback([game] { gameServer(*game); });
  auto stat = std::make_shared<FixtureOptions>();
  CLI::App* s = fixture->add_subcommand("stat-server", "Keeps the reports it gets; a POST with ?r=fixture/seen "
                                                      "lists them as JSON");
  addOptions(s, stat);
  s->callback([stat] { statServer(*stat); });
}
