#pragma once
// A small threaded HTTP/1.1 server on 127.0.0.1 with a random port, for the e2e test host.
// One thread accepts; each connection gets a thread of its own that reads one request, hands
// it to the handler and closes (every answer says "Connection: close"). Event streams keep
// their connection and thread until the peer goes away.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "http.h"

namespace test_http {

// An owned file descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// One accepted connection; used by its own thread only.
class Connection {
 public:
  explicit Connection(Fd fd) : fd_(std::move(fd)) {
    timeval tv{10, 0};  // a client that stalls mid-request is dropped
    setsockopt(fd_.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd_.get(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  }

  // Reads one request; on a malformed, oversized or stalled request answers the error itself
  // and gives nothing.
  std::optional<Request> read_request(const Limits& limits) {
    std::string buffer;
    char chunk[8192];
    Request request;
    for (;;) {
      ParseResult r = parse_request(buffer, limits, request);
      if (r.status == ParseStatus::kComplete) return request;
      if (r.status == ParseStatus::kError) {
        send(text_response(r.error_status, r.error + "\n"));
        return std::nullopt;
      }
      const ssize_t n = ::recv(fd_.get(), chunk, sizeof chunk, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (!buffer.empty()) send(text_response(408, "request timed out\n"));
        return std::nullopt;
      }
      if (n <= 0) return std::nullopt;
      buffer.append(chunk, static_cast<size_t>(n));
    }
  }

  bool write_all(std::string_view data) {
    while (!data.empty()) {
      const ssize_t n = ::send(fd_.get(), data.data(), data.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  bool send(const Response& response) { return write_all(serialize(response)); }

  enum class Wake { kPeerClosed, kSignalled, kTimeout };
  // Waits until the peer closes (or sends anything, which a stream's client never does), or
  // `wake_fd` becomes readable, or the time runs out.
  Wake wait(int wake_fd, int timeout_ms) {
    pollfd fds[2] = {{fd_.get(), POLLIN, 0}, {wake_fd, POLLIN, 0}};
    for (;;) {
      const int n = ::poll(fds, 2, timeout_ms);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Wake::kPeerClosed;
      if (n == 0) return Wake::kTimeout;
      if (fds[0].revents) return Wake::kPeerClosed;
      return Wake::kSignalled;
    }
  }

 private:
  Fd fd_;
};

class LoopbackServer {
 public:
  using Handler = std::function<void(Connection&, Request&)>;
  static constexpr int kMaxConnections = 256;

  // Listens on 127.0.0.1 with a port the system picks.
  static std::expected<std::unique_ptr<LoopbackServer>, std::string> start(Handler handler,
                                                                           Limits limits = {}) {
    Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return std::unexpected(std::string("socket: ") + std::strerror(errno));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
      return std::unexpected(std::string("bind: ") + std::strerror(errno));
    if (::listen(fd.get(), 64) != 0)
      return std::unexpected(std::string("listen: ") + std::strerror(errno));
    socklen_t len = sizeof addr;
    if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      return std::unexpected(std::string("getsockname: ") + std::strerror(errno));
    return std::unique_ptr<LoopbackServer>(
        new LoopbackServer(std::move(fd), ntohs(addr.sin_port), std::move(handler), limits));
  }

  ~LoopbackServer() {
    ::shutdown(shared_->listen_fd.get(), SHUT_RDWR);
    if (accept_thread_.joinable()) accept_thread_.join();
  }

  uint16_t port() const { return port_; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  // What connection threads share with the server; they may outlive it.
  struct Shared {
    Fd listen_fd;
    Handler handler;
    Limits limits;
    std::atomic<int> connections{0};
  };

  LoopbackServer(Fd fd, uint16_t port, Handler handler, Limits limits)
      : port_(port), shared_(std::make_shared<Shared>()) {
    shared_->listen_fd = std::move(fd);
    shared_->handler = std::move(handler);
    shared_->limits = limits;
    accept_thread_ = std::thread([shared = shared_] { accept_loop(shared); });
  }

  static void accept_loop(const std::shared_ptr<Shared>& shared) {
    for (;;) {
      const int c = ::accept4(shared->listen_fd.get(), nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) {
        if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE) continue;
        return;  // shut down
      }
      Fd client(c);
      if (shared->connections.fetch_add(1) >= kMaxConnections) {
        shared->connections.fetch_sub(1);
        Connection(std::move(client)).send(text_response(503, "too many connections\n"));
        continue;
      }
      std::thread([shared, client = std::move(client)]() mutable {
        Connection connection(std::move(client));
        if (auto request = connection.read_request(shared->limits))
          shared->handler(connection, *request);
        shared->connections.fetch_sub(1);
      }).detach();
    }
  }

  uint16_t port_;
  std::shared_ptr<Shared> shared_;
  std::thread accept_thread_;
};

}  // namespace test_http
