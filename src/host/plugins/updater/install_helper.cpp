#include "host/plugins/updater/install_helper.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// The helper's standard input: the signature line, then the package.
struct Input {
  std::string bytes;
  size_t eol = 0;
  std::string_view signature() const { return std::string_view(bytes).substr(0, eol); }
  std::string_view package() const { return std::string_view(bytes).substr(eol + 1); }
};

// Reads no more than the largest package the updater takes with its signature line: an input
// that is a file (as the updater passes it) is judged by its size before a byte is read, any
// other once one byte more has come. The buffer is taken once, so memory follows what was read.
std::expected<Input, std::string> read_input(int fd) {
  const uint64_t bound = kMaxPackageBytes + kMaxSignatureLine + 1;
  const std::string too_large = "refusing the update package: it is larger than " +
                                std::to_string(kMaxPackageBytes >> 20) + " MiB";
  uint64_t room = bound + 1;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    const off_t at = std::max<off_t>(::lseek(fd, 0, SEEK_CUR), 0);
    if (at <= st.st_size) {
      const uint64_t left = static_cast<uint64_t>(st.st_size - at);
      if (left > bound) return std::unexpected(too_large);
      room = left + 1;  // one more, to see a file that grows meanwhile
    }
  }
  Input input;
  input.bytes.reserve(room);
  char buf[1 << 16];
  while (true) {
    const size_t want = std::min<uint64_t>(sizeof buf, bound + 1 - input.bytes.size());
    const ssize_t n = ::read(fd, buf, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(std::string("reading the package: ") + std::strerror(errno));
    if (n == 0) break;
    input.bytes.append(buf, static_cast<size_t>(n));
    if (input.bytes.size() > bound) return std::unexpected(too_large);
  }
  input.eol = input.bytes.find('\n');
  if (input.eol == std::string::npos || input.eol > kMaxSignatureLine)
    return std::unexpected(std::string("the input holds no signature line"));
  if (input.package().size() > kMaxPackageBytes) return std::unexpected(too_large);
  return input;
}

// The bundle this program lies in: ".../X.app/Contents/MacOS/<helper_name>".
std::expected<fs::path, std::string> own_bundle(const std::string& helper_name) {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected("cannot tell where this program lies: " + ec.message());
  const fs::path macos = exe.parent_path();
  const fs::path contents = macos.parent_path();
  if (exe.filename() != helper_name || macos.filename() != "MacOS" ||
      contents.filename() != "Contents" || contents.parent_path() == contents)
    return std::unexpected("this program does not lie in a bundle's Contents/MacOS: " +
                           exe.string());
  return contents.parent_path();
}

}  // namespace

int install_helper_main(int argc, char** argv, const HelperProgram& program,
                        std::string_view pubkey) {
  const std::string helper_name = install_helper_name(program.file_name);
  const std::string self = argc > 0 ? argv[0] : helper_name;
  if (argc != 2 || std::string_view(argv[1]) != "install") {
    std::fprintf(stderr,
                 "usage: pkexec %s install\n"
                 "The updater of %.*s runs this, with the signature and the package on standard "
                 "input; it takes no other call.\n",
                 self.c_str(), static_cast<int>(program.product_name.size()),
                 program.product_name.data());
    return 2;
  }
  const auto fail = [](const std::string& why) {
    std::fprintf(stderr, "install-update: %s\n", why.c_str());
    return 1;
  };
  if (::geteuid() != 0) return fail("it runs only as root, through pkexec");
  ::umask(022);
  auto bundle = own_bundle(helper_name);
  if (!bundle) return fail(bundle.error());
  auto input = read_input(0);
  if (!input) return fail(input.error());
  if (auto ok = verify_minisign(input->package(), pubkey, input->signature()); !ok)
    return fail(ok.error());
  if (auto ok = install_as_root(input->package(), *bundle, program.file_name); !ok)
    return fail(ok.error());
  return 0;
}

}  // namespace host::updater
