#pragma once
// Serving the embedded page through the private scheme.
#include <optional>
#include <string>
#include <string_view>

#include "host/backend/backend.h"

namespace host {

// The embedded page files, as the private scheme serves them.
class PageFiles {
 public:
  virtual ~PageFiles() = default;
  // The file's bytes for an exact key ("/index.html"), or nothing.
  virtual std::optional<std::string> get(std::string_view key) const = 0;
};

// Answers one request of the private scheme. `url` is the request's full URL and `origin` the
// scheme's origin ("zizo://localhost"). Only the page files are consulted: no request text ever
// reaches the file system.
SchemeResponse serve_page_file(const PageFiles& page_files, std::string_view url,
                               std::string_view origin);

// The path part of a request URL: query and fragment dropped, the origin removed, one trailing
// "/" removed, percent-decoded (invalid UTF-8 becomes U+FFFD).
std::string request_path(std::string_view url, std::string_view origin);

// "text/html", "text/javascript", "text/css", … from the content's signature or the path.
std::string content_type_for(std::string_view path, std::string_view body);

}  // namespace host
