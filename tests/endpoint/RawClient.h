#pragma once
// A client of a local socket written with plain system calls, so that it can run on a thread of its
// own (or in a child process under another user) while the test's event loop serves the endpoint.
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace endpoint {

class RawClient {
 public:
  RawClient() = default;
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;
  RawClient(RawClient&& other) noexcept : fd_(other.fd_), error_(other.error_) { other.fd_ = -1; }
  RawClient& operator=(RawClient&& other) noexcept {
    if (this != &other) {
      close();
      fd_ = other.fd_;
      error_ = other.error_;
      other.fd_ = -1;
    }
    return *this;
  }
  ~RawClient() { close(); }

  // Connects without blocking the caller for long; false with error() set when refused.
  bool connectTo(const std::string& path) {
    close();
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0) return fail();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path)) {
      errno = ENAMETOOLONG;
      return fail();
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 && errno != EINPROGRESS &&
        errno != EAGAIN)
      return fail();
    return true;
  }

  // Writes all of `bytes`, waiting at most `ms` for room; false when the peer went or time ran out.
  bool send(const std::string& bytes, int ms = 2000) {
    std::size_t done = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (done < bytes.size()) {
      const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return fail();
      if (!waitFor(POLLOUT, deadline)) return false;
    }
    return true;
  }

  // Reads until `bytes` have come, the peer closes, or `ms` pass.
  std::string receive(std::size_t bytes, int ms = 2000) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    char buffer[256];
    while (got.size() < bytes) {
      const ssize_t n = ::recv(fd_, buffer, sizeof(buffer), 0);
      if (n > 0) {
        got.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      if (n == 0) {
        closedByPeer_ = true;
        break;
      }
      if (errno != EAGAIN && errno != EWOULDBLOCK) break;
      if (!waitFor(POLLIN, deadline)) break;
    }
    return got;
  }

  // Waits until the peer has closed the connection; false when it is still open after `ms`.
  bool waitClosedByPeer(int ms) {
    receive(static_cast<std::size_t>(-1), ms);
    return closedByPeer_;
  }

  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int error() const { return error_; }

 private:
  bool fail() {
    error_ = errno;
    close();
    return false;
  }
  bool waitFor(short events, std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, events, 0};
    return ::poll(&p, 1, static_cast<int>(left.count())) > 0;
  }

  int fd_ = -1;
  int error_ = 0;
  bool closedByPeer_ = false;
};

}  // namespace endpoint
