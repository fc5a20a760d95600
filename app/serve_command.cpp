// `luahost serve DIR [--port P]`: a development content server on the loopback interface. It serves
// the files of a folder the way a CDN does (GET and HEAD of static files; the query, such as the
// "?v=" cache value, is ignored), so a game team can try an update before publishing it.
#include <signal.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <CLI/CLI.hpp>
#include <httplib.h>

#include "app/commands.h"

namespace {

namespace fs = std::filesystem;

std::string contentType(const fs::path& p) {
  const std::string ext = p.extension().string();
  if (ext == ".txt" || ext == ".sig" || ext == ".lua") return "text/plain; charset=utf-8";
  if (ext == ".json") return "application/json";
  if (ext == ".zip") return "application/zip";
  return "application/octet-stream";
}

// The file under `root` that `target` names, or nothing for a path that is missing, not a regular
// file, or (through "..", an encoded slash or a symbolic link) outside the root.
std::optional<fs::path> resolve(const fs::path& root, const std::string& target) {
  if (target.empty() || target.front() != '/') return std::nullopt;
  const fs::path rel = fs::path(target.substr(1)).lexically_normal();
  if (rel.empty() || rel.is_absolute() || *rel.begin() == "..") return std::nullopt;
  std::error_code ec;
  const fs::path real = fs::canonical(root / rel, ec);
  if (ec || !fs::is_regular_file(real, ec)) return std::nullopt;
  const auto [r, q] = std::mismatch(root.begin(), root.end(), real.begin(), real.end());
  if (r != root.end()) return std::nullopt;
  return real;
}

void serve(const std::string& dir, int port) {
  std::error_code ec;
  const fs::path root = fs::canonical(dir, ec);
  if (ec || !fs::is_directory(root)) {
    std::cerr << "luahost: " << dir << " is not a folder\n";
    throw CLI::RuntimeError(2);
  }
  // Signals are taken by a waiting thread, not by a handler, so the server stops cleanly.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  httplib::Server server;
  auto handler = [root](const httplib::Request& req, httplib::Response& res) {
    const auto file = resolve(root, req.path);
    if (!file) {
      res.status = 404;
      res.set_content("not found\n", "text/plain");
      return;
    }
    std::error_code sizeError;
    const std::uintmax_t size = fs::file_size(*file, sizeError);
    auto in = std::make_shared<std::ifstream>(*file, std::ios::binary);
    if (sizeError || !*in) {
      res.status = 404;
      res.set_content("not found\n", "text/plain");
      return;
    }
    res.status = 200;
    res.set_header("Cache-Control", "no-cache");
    // Streamed in pieces as a CDN would: a large file is never held whole, and the first bytes leave
    // at once.
    res.set_content_provider(static_cast<std::size_t>(size), contentType(*file),
                             [in](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               char piece[64 * 1024];
                               in->seekg(static_cast<std::streamoff>(offset));
                               in->read(piece, static_cast<std::streamsize>(std::min(length, sizeof piece)));
                               const std::streamsize got = in->gcount();
                               return got > 0 && sink.write(piece, static_cast<std::size_t>(got));
                             });
  };
  server.Get(".*", handler);
  server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
    std::cerr << req.method << " " << req.target << " " << res.status << "\n";
  });
  int bound = port;
  if (port == 0) {
    bound = server.bind_to_any_port("127.0.0.1");
  } else if (!server.bind_to_port("127.0.0.1", port)) {
    bound = -1;
  }
  if (bound <= 0) {
    std::cerr << "luahost: cannot listen on 127.0.0.1:" << port << "\n";
    throw CLI::RuntimeError(1);
  }
  std::cout << "serving " << root.string() << " at http://127.0.0.1:" << bound << "/" << std::endl;
  std::thread listener([&server] { server.listen_after_bind(); });
  int sig = 0;
  sigwait(&signals, &sig);
  server.stop();
  listener.join();
}

}  // namespace

void addServeCommand(CLI::App& app) {
  auto dir = std::make_shared<std::string>();
  auto port = std::make_shared<int>(8000);
  CLI::App* cmd = app.add_subcommand("serve", "Serve a content folder on 127.0.0.1 the way a CDN would (static files; "
                                              "the query is ignored), for trying updates locally. Stops on Ctrl-C.");
  cmd->add_option("DIR", *dir, "the folder to serve")->required();
  cmd->add_option("--port", *port, "the port; 0 picks a free one (printed on standard output)")
      ->capture_default_str()
      ->check(CLI::Range(0, 65535));
  cmd->callback([dir, port] { serve(*dir, *port); });
}
