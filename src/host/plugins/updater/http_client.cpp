/*
 * Performs one blocking HTTPS GET through libcurl's easy interface and turns the outcome into an
 * answer or an error text. http_get checks the scheme, sets up the handle and shares one Transfer
 * with the two callbacks. on_header keeps the final response's Content-Length. on_body either
 * hands each chunk to the caller or collects the body, holding successful answers to max_body.
 * parse_content_length checks header values, and reason_phrase maps a status to its phrase.
 */
#include "host/plugins/updater/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <iterator>
#include <memory>
#include <mutex>
#include <utility>

namespace host::updater {
namespace {

// Let unique_ptr free the easy handle and the header list on every return from http_get.
struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* s) const { curl_slist_free_all(s); }
};

// State shared by on_body and on_header for one transfer, reached through the user pointer that
// libcurl passes back.
struct Transfer {
  CURL* curl;
  const ChunkHandler* on_chunk;
  std::optional<size_t> max_body;
  HttpResponse response;
  uint64_t handed = 0;  // bytes of a successful answer given to on_chunk
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  // Returning any count other than the size passed makes libcurl abort; an empty call returns 0,
  // which matches.
  if (n == 0) return 0;
  if (*t->on_chunk) {
    long status = 0;
    // The status of the response this chunk belongs to.
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
    // Only 2xx chunks are counted against max_body; chunks of other statuses still reach the
    // handler, uncounted.
    if (t->max_body && status >= 200 && status <= 299) {
      // handed never exceeds max_body, so the subtraction cannot wrap: with max_body 10 and 8
      // handed, a 3-byte chunk exceeds the 2 left and ends the transfer before the handler sees
      // it.
      if (n > *t->max_body - t->handed) {
        t->response.too_large = true;
        // CURL_WRITEFUNC_ERROR aborts curl_easy_perform; http_get then sees too_large and returns
        // the response instead of an error.
        return CURL_WRITEFUNC_ERROR;
      }
      t->handed += n;
    }
    (*t->on_chunk)(std::string_view(data, n), status, t->response.content_length);
  } else if (t->max_body) {
    long status = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
    // Only a successful answer is read; any other body is dropped unread.
    if (status < 200 || status > 299) return n;
    // Same bound against the collected body: it never exceeds max_body, so the difference cannot
    // wrap.
    if (n > *t->max_body - t->response.body.size()) {
      t->response.too_large = true;
      return CURL_WRITEFUNC_ERROR;
    }
    t->response.body.append(data, n);
  } else {
    // Without a limit, every body is collected, whatever the status.
    t->response.body.append(data, n);
  }
  return n;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  // A new status line starts the headers of the next response (redirects, 100 Continue).
  if (line.starts_with("HTTP/")) {
    // Only the last response's length is kept, so a redirect's or interim response's length never
    // describes the final body.
    t->response.content_length.reset();
    return line.size();
  }
  const size_t colon = line.find(':');
  // Lines without a colon, such as the blank line that ends the headers, are ignored.
  if (colon == std::string_view::npos) return line.size();
  std::string name(line.substr(0, colon));
  // Header names are case-insensitive, so they are compared in lower case.
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (name == "content-length") {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ' ||
                              value.back() == '\t'))
      value.remove_suffix(1);
    // An invalid value leaves content_length empty instead of failing the transfer.
    t->response.content_length = parse_content_length(value);
  }
  // Returning the full size keeps the transfer going; any other count aborts it.
  return line.size();
}

// The URL's scheme in lower case; empty when it has none that libcurl can read.
std::string scheme_of(const std::string& url) {
  // Uses libcurl's own URL parser, so the check agrees with what curl_easy_perform would fetch;
  // any parse failure gives an empty scheme, which http_get refuses.
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), &curl_url_cleanup);
  char* scheme = nullptr;
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK ||
      curl_url_get(u.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK || !scheme)
    return {};
  std::string out(scheme);
  curl_free(scheme);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

void global_init() {
  static std::once_flag once;
  // call_once runs the global setup once per process, even when several threads call http_get at
  // the same time.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

std::optional<uint64_t> parse_content_length(std::string_view value) {
  // Any byte outside visible ASCII fails, so inner spaces ("1 2"), control characters and
  // non-ASCII bytes are refused.
  for (char c : value)
    if (c < 0x21 || c > 0x7e) return std::nullopt;
  // One leading '+' is dropped: "+42" gives 42, while "+" alone or "" gives none.
  if (value.starts_with('+')) value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  for (char c : value)
    if (c < '0' || c > '9') return std::nullopt;
  uint64_t n = 0;
  auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  // from_chars reports a value past 64 bits as out of range: "18446744073709551616" gives none.
  if (ec != std::errc() || ptr != value.data() + value.size()) return std::nullopt;
  return n;
}

std::string_view reason_phrase(long status) {
  // The registered codes with their phrases, in code order; 306 is reserved without a phrase.
  static constexpr std::pair<long, std::string_view> kReasons[] = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {102, "Processing"},
      {103, "Early Hints"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non-Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {207, "Multi-Status"},
      {208, "Already Reported"},
      {226, "IM Used"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Content Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {418, "I'm a teapot"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Content"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {425, "Too Early"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
  };
  const auto* end = std::end(kReasons);
  // The binary search needs the rows in ascending code order. A code between rows, such as 306,
  // lands on the next row and fails the equality check, which gives an empty view.
  const auto* it = std::lower_bound(std::begin(kReasons), end, status,
                                    [](const auto& row, long code) { return row.first < code; });
  return it != end && it->first == status ? it->second : std::string_view();
}

std::expected<HttpResponse, std::string> http_get(const HttpRequest& request,
                                                  const ChunkHandler& on_chunk) {
  // Runs before any other libcurl call, including the URL parsing in scheme_of.
  global_init();
  // Caught before a connection is made, with a reason that names what was asked for.
  if (scheme_of(request.url) != "https")
    return std::unexpected("refusing to fetch " + request.url + ": only https is allowed");
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return std::unexpected("failed to start an HTTP request");
  std::unique_ptr<curl_slist, SlistDeleter> headers;
  for (const auto& h : request.headers) {
    // curl_slist_append returns the list head, which is the same pointer once the list exists;
    // releasing first keeps reset from freeing the list it is handed. On failure the old list
    // stays owned and is freed.
    curl_slist* next = curl_slist_append(headers.get(), h.c_str());
    if (!next) return std::unexpected("failed to build the request headers");
    (void)headers.release();
    headers.reset(next);
  }
  CURL* c = curl.get();
  // handed starts at 0 and the response empty; transfer must outlive curl_easy_perform, since both
  // callbacks point into it.
  Transfer transfer{c, &on_chunk, request.max_body, {}};
  // Zeroed so an empty message can be told apart from one that libcurl wrote.
  char error[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  // Restricting the first URL and redirects alike makes a redirect to anything but https fail with
  // CURLE_UNSUPPORTED_PROTOCOL, which is handled below.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (request.ca_bundle) curl_easy_setopt(c, CURLOPT_CAINFO, request.ca_bundle->c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  // Keeps libcurl from raising or handling signals, so transfers on several threads do not
  // interfere.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(request.connect_timeout.count()));
  // Less than one byte a second over the whole stall time: nothing has come in that time.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.stall_timeout.count()));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  const CURLcode rc = curl_easy_perform(c);
  // Checked before rc: the aborting write callback makes rc an error, but the cut-off response is
  // the answer, returned with its status.
  if (transfer.response.too_large) {
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &transfer.response.status);
    return std::move(transfer.response);
  }
  if (rc == CURLE_UNSUPPORTED_PROTOCOL) {
    // Only a redirect can get here: the first URL was checked above.
    char* to = nullptr;
    curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &to);
    // When no redirect URL is reported, the effective URL is named instead, and when both are
    // missing, "another address".
    if (!to) curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &to);
    return std::unexpected("refusing the redirect from " + request.url + " to " +
                           (to ? std::string(to) : std::string("another address")) +
                           ": only https is allowed");
  }
  if (rc != CURLE_OK) {
    std::string text = curl_easy_strerror(rc);
    // libcurl's general text, plus the detail from the error buffer when libcurl wrote one.
    if (error[0]) text += std::string(": ") + error;
    return std::unexpected(text);
  }
  // Any status, 404 or 500 included, is returned as an answer for the caller to judge.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &transfer.response.status);
  return std::move(transfer.response);
}

}  // namespace host::updater
