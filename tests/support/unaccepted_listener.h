// A loopback listener that never accepts, with its one-entry accept queue already filled: the kernel
// drops further connection attempts, so connecting hangs until the client gives up. port() is 0 when
// it cannot be set up, and usable() is false where a full queue answers with a reset instead.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace testing_support {

class UnacceptedListener {
 public:
  UnacceptedListener() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(listener_, 0) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      return;
    port_ = ntohs(addr.sin_port);
    filler_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (::connect(filler_, reinterpret_cast<sockaddr*>(&addr), len) != 0) port_ = 0;
  }
  ~UnacceptedListener() {
    if (filler_ >= 0) ::close(filler_);
    if (listener_ >= 0) ::close(listener_);
  }
  UnacceptedListener(const UnacceptedListener&) = delete;
  UnacceptedListener& operator=(const UnacceptedListener&) = delete;

  int port() const { return port_; }
  // With tcp_abort_on_overflow on, a full accept queue refuses at once: the listener cannot stall.
  static bool kernelDropsOverflow() { return std::ifstream("/proc/sys/net/ipv4/tcp_abort_on_overflow").get() != '1'; }
  std::string url(const std::string& path = "/") const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  int listener_ = -1;
  int filler_ = -1;
  int port_ = 0;
};

}  // namespace testing_support
