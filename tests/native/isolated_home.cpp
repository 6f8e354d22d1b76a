// Every test in this binary runs with a temporary HOME and XDG directories unless it makes its
// own, so a test that starts the program never writes below the real user's home.
#include <memory>

#include "temp_home.h"

namespace {

class IsolatedHome final : public ::testing::Environment {
 public:
  void SetUp() override { home_ = std::make_unique<testing_support::TempHome>(); }
  void TearDown() override { home_.reset(); }

 private:
  std::unique_ptr<testing_support::TempHome> home_;
};

[[maybe_unused]] ::testing::Environment* const kIsolatedHome =
    ::testing::AddGlobalTestEnvironment(new IsolatedHome);

}  // namespace
