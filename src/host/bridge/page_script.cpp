/*
 * Builds the page's start-up script by joining three pieces: a statement that defines a frozen
 * window property holding the label and invoke key as JSON, which cannot be reconfigured or
 * overwritten, then the transport text, a blank line, and the embedded script bytes read as text.
 */
#include "host/bridge/page_script.h"

#include <cstddef>
#include <string_view>

#include "host/base/json.h"

// injected.js, embedded by the build.
extern const unsigned char kInjectedScript[];
extern const std::size_t kInjectedScriptSize;

namespace host {

std::string page_script(const std::string& label, const std::string& invoke_key,
                        const std::string& transport) {
  json::object meta{{"label", label}, {"key", invoke_key}};
  const std::string_view injected(reinterpret_cast<const char*>(kInjectedScript),
                                  kInjectedScriptSize);
  return "Object.defineProperty(window,'__ZIZO_META__',{value:Object.freeze(" +
         json::serialize(meta) + "),configurable:false,writable:false});" + transport + "\n\n" +
         std::string(injected);
}

}  // namespace host
