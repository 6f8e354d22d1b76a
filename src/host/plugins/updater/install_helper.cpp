#include "host/plugins/updater/install_helper.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <expected>
#include <filesystem>
#include <string>

#include "host/plugins/updater/installer.h"
#include "host/plugins/updater/minisign.h"

namespace host::updater {
namespace fs = std::filesystem;
namespace {

constexpr size_t kMaxSignatureLine = 64 << 10;

// The signature line and the package after it, each bounded, read to the end.
std::expected<std::pair<std::string, std::string>, std::string> read_input(int fd,
                                                                           uint64_t max_package) {
  std::string all;
  char buf[1 << 16];
  while (true) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(std::string("reading the package: ") + std::strerror(errno));
    if (n == 0) break;
    all.append(buf, static_cast<size_t>(n));
    if (all.size() > max_package + kMaxSignatureLine)
      return std::unexpected("refusing the update package: it is larger than its unpacked bound");
  }
  const size_t eol = all.find('\n');
  if (eol == std::string::npos || eol > kMaxSignatureLine)
    return std::unexpected(std::string("the input holds no signature line"));
  std::string signature = all.substr(0, eol);
  all.erase(0, eol + 1);
  return std::pair{std::move(signature), std::move(all)};
}

// The bundle this program lies in: ".../X.app/Contents/MacOS/<this program>".
std::expected<fs::path, std::string> own_bundle() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected("cannot tell where this program lies: " + ec.message());
  const fs::path macos = exe.parent_path();
  const fs::path contents = macos.parent_path();
  if (exe.filename() != kInstallHelperName || macos.filename() != "MacOS" ||
      contents.filename() != "Contents" || contents.parent_path() == contents)
    return std::unexpected("this program does not lie in a bundle's Contents/MacOS: " +
                           exe.string());
  return contents.parent_path();
}

}  // namespace

int install_helper_main(int argc, char** argv, std::string_view pubkey) {
  const char* self = argc > 0 ? argv[0] : "quelto-zizo-rerired-install-update";
  if (argc != 2 || std::string_view(argv[1]) != "install") {
    std::fprintf(stderr,
                 "usage: pkexec %s install\n"
                 "The updater of Quelto Zizo Rerired runs this, with the signature and the "
                 "package on standard input; it takes no other call.\n",
                 self);
    return 2;
  }
  const auto fail = [](const std::string& why) {
    std::fprintf(stderr, "install-update: %s\n", why.c_str());
    return 1;
  };
  if (::geteuid() != 0) return fail("it runs only as root, through pkexec");
  ::umask(022);
  auto bundle = own_bundle();
  if (!bundle) return fail(bundle.error());
  const UnpackLimits limits;
  auto input = read_input(0, limits.max_bytes);
  if (!input) return fail(input.error());
  const auto& [signature, package] = *input;
  if (auto ok = verify_minisign(package, pubkey, signature); !ok) return fail(ok.error());
  if (auto ok = install_as_root(package, *bundle, limits); !ok) return fail(ok.error());
  return 0;
}

}  // namespace host::updater
