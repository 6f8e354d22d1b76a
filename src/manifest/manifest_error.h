#pragma once
// A compiled-in manifest value that does not parse. Thrown on the manifest-building thread; the
// program stops when that thread ends without a manifest.
#include <stdexcept>

namespace zizo {

class ManifestError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace zizo
