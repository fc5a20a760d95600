// Calls into the phone platform's native side: methods of the Android application class and of the
// current activity, the iOS device identifier, and handing a web address to the system. The host
// holds one implementation at a time; on this machine it is the desktop one, whose answers come from
// the settings and which records every call so tests can check them.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class NativePlatform {
 public:
  virtual ~NativePlatform() = default;

  // Makes an instance of the Android application class `className` (no arguments) and calls its
  // method `method` (no arguments), returning its text; empty when the call fails.
  virtual std::string callApplicationString(std::string_view className, std::string_view method) = 0;
  // Calls the method `method` (no arguments) of the current Android activity.
  virtual void callActivity(std::string_view method) = 0;
  // The platform's own identifier for this device on iOS (the vendor identifier); empty when none.
  virtual std::string vendorIdentifier() = 0;
  // Hands an http or https address to the system's handler; false (logged) when refused or when the
  // handler cannot be started.
  virtual bool openUrl(std::string_view url) = 0;

  // The implementation in use (the desktop one unless another was installed). Main thread.
  static NativePlatform& current();
  // Installs `platform` (null: a fresh desktop one) and returns the previous one.
  static std::unique_ptr<NativePlatform> install(std::unique_ptr<NativePlatform> platform);
};

// True for an address the host may hand to the system: "http://" or "https://" (any case) followed by
// a host, with no control characters or spaces; so the handler never sees an option ("-...") or
// another scheme (file:, javascript:, an intent).
bool isOpenableUrl(std::string_view url);

// The desktop implementation. Answers from the settings:
//   platform_single_id  the text "GetSingleId" of the application class answers (empty: the engine's
//                       device identifier of the current world)
//   platform_vendor_id  the iOS vendor identifier (empty: the engine's device identifier)
//   url_handler         the program that opens web addresses (default "xdg-open"), started directly
//                       with the address as its single argument, never through a shell
class DesktopNativePlatform : public NativePlatform {
 public:
  // One recorded call: "application" (target = class name), "activity" or "openUrl" (target = the
  // address), with the method name.
  struct Call {
    std::string kind;
    std::string target;
    std::string method;
    bool operator==(const Call&) const = default;
  };

  std::string callApplicationString(std::string_view className, std::string_view method) override;
  void callActivity(std::string_view method) override;
  std::string vendorIdentifier() override;
  bool openUrl(std::string_view url) override;

  // A copy of the calls so far, in order (thread-safe).
  std::vector<Call> calls() const;
  void clearCalls();

 private:
  void record(Call call);
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
};

// Starts `program` with `args` as its arguments (argv[1..]), without a shell, and does not wait for
// it to finish (the child is reaped in the background). False, with `error` set, when it cannot start.
bool spawnDetached(const std::string& program, const std::vector<std::string>& args, std::string& error);

}  // namespace engine
