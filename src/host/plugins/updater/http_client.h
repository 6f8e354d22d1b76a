#pragma once
// Blocking HTTPS GET through libcurl with the system trust store. Only https is ever spoken, for
// the request and for every redirect it follows; certificate and host checks are always on; only
// a test may name an extra CA bundle. Blocking: run it on the blocking pool.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host::updater {

struct HttpRequest {
  std::string url;
  std::vector<std::string> headers;                // "Name: value"
  std::optional<std::filesystem::path> ca_bundle;  // tests only: the trusted CAs instead
  // A server that stops sending must not hold a thread for ever, while a slow download that
  // keeps moving still finishes: the transfer fails once no byte came for `stall_timeout`, and
  // the connection (TLS included) must stand within `connect_timeout`.
  std::chrono::seconds connect_timeout{30};
  std::chrono::seconds stall_timeout{60};
  // The most that a successful answer's body may hold, collected or handed to the chunk handler;
  // a longer one ends the transfer with `too_large` set.
  std::optional<size_t> max_body;
};

struct HttpResponse {
  long status = 0;
  std::optional<uint64_t> content_length;  // the announced length, when it is a plain number
  std::string body;                        // empty when the body went to on_chunk
  bool too_large = false;                  // the body passed max_body; it is cut off
};

// Each chunk of the body as it arrives, with the response's status and announced length; without
// a handler the body is collected in the answer.
using ChunkHandler = std::function<void(std::string_view chunk, long status,
                                        std::optional<uint64_t> content_length)>;

// The reason phrase of a registered status code ("Not Found"); empty for any other code.
std::string_view reason_phrase(long status);

// The transfer's own failures (connection, TLS, names, a URL or redirect that is not https) are
// the error; every status is an answer.
std::expected<HttpResponse, std::string> http_get(const HttpRequest& request,
                                                  const ChunkHandler& on_chunk = {});

// A Content-Length value: visible ASCII digits (one leading "+" allowed) that fit 64 bits.
std::optional<uint64_t> parse_content_length(std::string_view value);

}  // namespace host::updater
