// The platform service: identity, device facts, folders, reachability and the application's life
// events. On this machine every answer is configurable, so tests and the command line set them, and
// events are injected rather than coming from an operating system.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {

enum class PlatformId { Android, IPhone, Editor, Desktop };
// Names as the command line spells them: "android", "ios", "editor", "desktop".
std::string_view platformName(PlatformId p);
std::optional<PlatformId> parsePlatform(std::string_view name);

enum class Reachability { NotReachable, ViaCarrierData, ViaLocalAreaNetwork };
// "none", "mobile", "wifi".
std::optional<Reachability> parseNetwork(std::string_view name);
std::string_view networkName(Reachability r);

// One application event, delivered in the input phase of the next frame.
struct PlatformEvent {
  enum class Kind { Pause, Resume, FocusGained, FocusLost, BackKey, LowMemory, NetworkChange, Quit };
  Kind kind;
  Reachability network = Reachability::NotReachable;  // for NetworkChange
};
// "pause", "resume", "focus", "blur", "back", "low_memory", "network", "quit".
std::optional<PlatformEvent::Kind> parseEventKind(std::string_view name);
std::string_view eventKindName(PlatformEvent::Kind kind);

class Platform {
 public:
  Platform();

  PlatformId platform = PlatformId::Desktop;
  std::string deviceModel;
  std::string operatingSystem;
  int systemMemoryMB = 0;
  std::string deviceUniqueIdentifier;
  std::string systemLanguage = "English";
  std::string contentFolder;  // the packaged content (streaming assets)
  std::string dataFolder;     // the persistent data folder
  // True while no window shows the game (tests, CI, frames written to files); a window clears it.
  bool batchMode = true;

  bool isMobile() const { return platform == PlatformId::Android || platform == PlatformId::IPhone; }
  bool isEditor() const { return platform == PlatformId::Editor; }

  // Detected from the machine's interfaces unless overridden (main thread). Detection is cached for
  // about a second, so calling this every frame stays cheap.
  Reachability reachability() const;
  void overrideReachability(std::optional<Reachability> r) { reachabilityOverride_ = r; }

  // Queues an event for the next frame (main thread).
  void inject(PlatformEvent event) { pending_.push_back(event); }
  // Taken by the world in the input phase.
  // Moves the pending events into `out` (cleared first); events injected while they are handled wait
  // for the next frame. Reusing `out` keeps a quiet frame free of allocations.
  void takeEvents(std::vector<PlatformEvent>& out) {
    out.clear();
    out.swap(pending_);
  }

  bool paused() const { return paused_; }
  bool focused() const { return focused_; }
  void setPaused(bool p) { paused_ = p; }
  void setFocused(bool f) { focused_ = f; }

  // Listeners for low-memory notices (the engine's application-level event), called in the order they
  // were added. A listener may add or remove listeners (itself too) while being notified; one added
  // then is first called at the next notice, one removed then is not called any more.
  std::uint64_t onLowMemory(std::function<void()> f);
  void removeLowMemory(std::uint64_t token);
  void notifyLowMemory();

 private:
  struct Listener {
    std::uint64_t token;
    std::function<void()> call;
  };

  std::optional<Reachability> reachabilityOverride_;
  mutable std::optional<Reachability> detected_;
  mutable std::chrono::steady_clock::time_point detectedAt_{};
  std::vector<PlatformEvent> pending_;
  bool paused_ = false;
  bool focused_ = true;
  std::vector<std::shared_ptr<Listener>> lowMemory_;
  std::uint64_t nextToken_ = 1;
};

// Looks at the machine's network interfaces: a non-loopback interface that is up and running with an
// IPv4 or IPv6 address counts as a LAN.
Reachability detectReachability();

// The language name of a POSIX locale ("en_US.UTF-8" -> "English", "zh_CN" -> "Chinese"); an empty,
// "C" or "POSIX" locale is English, a language not in the table is "Unknown".
std::string languageFromLocale(std::string_view locale);

// A short description of the system from uname's name and release and the text of /etc/os-release:
// "Linux 6.1.0 (Debian 12)".
std::string describeOperatingSystem(std::string_view sysname, std::string_view release,
                                    std::string_view osRelease);

}  // namespace engine
