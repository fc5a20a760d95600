#include "engine/platform/native_platform.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <exception>

#include "engine/content/settings.h"
#include "engine/core/log.h"
#include "engine/core/world.h"

extern char** environ;

namespace engine {

namespace {

std::unique_ptr<NativePlatform>& slot() {
  static std::unique_ptr<NativePlatform> platform;
  return platform;
}

// With no current world the answer is an empty string, so the identifier calls that fall back to
// this can also return empty.
std::string deviceIdOfWorld() {
  World* w = World::currentOrNull();
  return w ? w->platform().deviceUniqueIdentifier : std::string();
}

// These keys are read when used, so a value of the wrong kind is logged here and the default used.
std::string settingText(std::string_view key, std::string_view fallback = "") {
  try {
    return Settings::current().getString(key, fallback);
  } catch (const std::exception& e) {
    log::error("native platform: {}", e.what());
    return std::string(fallback);
  }
}

// The prefix must be given in lower case, since only the characters of the text are lowered.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

// Children started by spawnDetached that have not been reaped yet.
std::vector<pid_t>& children() {
  static std::vector<pid_t> pids;
  return pids;
}

void reapFinished() {
  auto& pids = children();
  pids.erase(std::remove_if(pids.begin(), pids.end(),
                            [](pid_t pid) {
                              int status = 0;
                              const pid_t r = waitpid(pid, &status, WNOHANG);
                              // A result of 0 means the child is still running, so its pid stays
                              // listed. ECHILD means there is no such child left to wait for;
                              // keeping that pid would leave it in the list for good.
                              return r == pid || (r < 0 && errno == ECHILD);
                            }),
             pids.end());
}

}  // namespace

NativePlatform& NativePlatform::current() {
  auto& p = slot();
  // Made on first use, so an implementation installed earlier is kept and no desktop one is built.
  if (!p) p = std::make_unique<DesktopNativePlatform>();
  return *p;
}

std::unique_ptr<NativePlatform> NativePlatform::install(std::unique_ptr<NativePlatform> platform) {
  // The old implementation is moved out before the slot is overwritten, so the caller receives it
  // alive and decides how long references to it stay valid. It is null when nothing had been
  // created yet.
  auto previous = std::move(slot());
  slot() = platform ? std::move(platform) : std::make_unique<DesktopNativePlatform>();
  return previous;
}

bool isOpenableUrl(std::string_view url) {
  std::size_t rest = 0;
  if (startsWithNoCase(url, "https://")) rest = 8;
  else if (startsWithNoCase(url, "http://")) rest = 7;
  else return false;
  if (url.size() == rest || url[rest] == '/' || url[rest] == '?' || url[rest] == '#') return false;
  return std::none_of(url.begin(), url.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    // Bytes from 0x80 up are accepted, so an address may contain UTF-8 text.
    return u <= 0x20 || u == 0x7f;
  });
}

bool spawnDetached(const std::string& program, const std::vector<std::string>& args, std::string& error) {
  reapFinished();
  // The array borrows the character data of program and args, which both outlive the spawn call.
  // By convention its first entry is the program's own name, and a null pointer must end it.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The handler gets no input from us.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  // A program name without a slash is looked up in PATH, and the child gets this process's
  // environment. The error number is the return value rather than errno, which is why rc goes to
  // strerror.
  const int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    error = std::strerror(rc);
    return false;
  }
  // Without this entry the child would never be waited for and would remain a zombie after it
  // exits.
  children().push_back(pid);
  return true;
}

std::string DesktopNativePlatform::callApplicationString(std::string_view className, std::string_view method) {
  // Recorded before the method is checked, so calls to unknown methods appear in the list too.
  record({"application", std::string(className), std::string(method)});
  if (method == "GetSingleId") {
    std::string id = settingText("platform_single_id");
    return id.empty() ? deviceIdOfWorld() : id;
  }
  log::warn("native platform: the application class {} has no method {} on this machine", className, method);
  return {};
}

void DesktopNativePlatform::callActivity(std::string_view method) {
  record({"activity", {}, std::string(method)});
  log::info("native platform: activity method {} called (no activity on this machine)", method);
}

std::string DesktopNativePlatform::vendorIdentifier() {
  std::string id = settingText("platform_vendor_id");
  return id.empty() ? deviceIdOfWorld() : id;
}

bool DesktopNativePlatform::openUrl(std::string_view url) {
  if (!isOpenableUrl(url)) {
    // Only the length: the text came from scripts and may hold anything.
    log::warn("native platform: refused to open an address that is not a plain http(s) URL ({} bytes)", url.size());
    return false;
  }
  // Recorded before the handler is looked up, so the call is listed even if no program is set or
  // it fails to start. Refused addresses are not listed.
  record({"openUrl", std::string(url), {}});
  const std::string handler = settingText("url_handler", "xdg-open");
  // An empty url_handler setting turns opening off, and the caller gets false.
  if (handler.empty()) {
    log::info("native platform: no url_handler is set; {} not opened", url);
    return false;
  }
  std::string error;
  if (!spawnDetached(handler, {std::string(url)}, error)) {
    log::warn("native platform: cannot start {} to open {}: {}", handler, url, error);
    return false;
  }
  return true;
}

std::vector<DesktopNativePlatform::Call> DesktopNativePlatform::calls() const {
  std::lock_guard lock(mutex_);
  // The copy is made while the lock is still held.
  return calls_;
}

void DesktopNativePlatform::clearCalls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

void DesktopNativePlatform::record(Call call) {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(call));
}

}  // namespace engine
