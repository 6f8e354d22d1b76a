#include "host/plugins/updater/installer.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <plist/plist.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <utility>

extern char** environ;

namespace host::updater {
namespace fs = std::filesystem;
namespace {

struct ReadDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteDeleter {
  void operator()(archive* a) const { archive_write_free(a); }
};

std::string archive_text(archive* a, std::string_view fallback) {
  const char* e = archive_error_string(a);
  return e ? std::string(e) : std::string(fallback);
}

// "1 GiB", "64 MiB", "512 bytes": whole units, rounded down.
std::string size_text(uint64_t n) {
  if (n >= (uint64_t{1} << 30) && n % (uint64_t{1} << 30) == 0)
    return std::to_string(n >> 30) + " GiB";
  if (n >= (uint64_t{1} << 20)) return std::to_string(n >> 20) + " MiB";
  return std::to_string(n) + " bytes";
}

// What is left of an unpack's bounds. File content counts against the byte bound; on disk each
// entry also takes at least one block, which counts against the free space.
class Budget {
 public:
  static std::expected<Budget, std::string> of(const fs::path& dir, const UnpackLimits& limits) {
    struct statvfs vfs;
    if (::statvfs(dir.c_str(), &vfs) != 0)
      return std::unexpected(std::string(std::strerror(errno)));
    Budget b;
    b.limits_ = limits;
    b.block_ = vfs.f_frsize ? vfs.f_frsize : 4096;
    b.free_ = static_cast<uint64_t>(vfs.f_bavail) * b.block_;
    b.room_ = b.free_ > limits.free_space_margin ? b.free_ - limits.free_space_margin : 0;
    return b;
  }

  std::expected<void, std::string> entry() {
    if (++entries_ > limits_.max_entries)
      return std::unexpected("refusing the update package: it holds more than " +
                             std::to_string(limits_.max_entries) + " entries");
    return take_space(block_);
  }

  // `n` more bytes of file content.
  std::expected<void, std::string> content(uint64_t n) {
    if (n > limits_.max_bytes - bytes_)
      return std::unexpected("refusing the update package: it unpacks to more than " +
                             size_text(limits_.max_bytes));
    bytes_ += n;
    return take_space(n);
  }

 private:
  std::expected<void, std::string> take_space(uint64_t n) {
    if (n > room_ - space_)
      return std::unexpected("refusing the update package: it needs more room than is free (" +
                             size_text(free_) + " free, " + size_text(limits_.free_space_margin) +
                             " of it kept spare)");
    space_ += n;
    return {};
  }

  UnpackLimits limits_;
  uint64_t block_ = 4096, free_ = 0, room_ = 0;
  uint64_t entries_ = 0, bytes_ = 0, space_ = 0;
};

// `path` without its first component, kept inside the unpacking directory; none when it is the
// top-level directory itself.
std::expected<std::optional<fs::path>, std::string> inner_path(std::string_view name) {
  fs::path p(name);
  if (p.is_absolute())
    return std::unexpected("refusing archive entry with an absolute path: " + std::string(name));
  fs::path rest;
  bool first = true;
  for (const auto& part : p) {
    if (first) {
      first = false;
      continue;
    }
    if (part == "..")
      return std::unexpected("refusing archive entry outside the bundle: " + std::string(name));
    if (part.empty() || part == ".") continue;
    rest /= part;
  }
  if (rest.empty()) return std::optional<fs::path>();
  return std::optional<fs::path>(rest);
}

// Where `path` (absolute) leads on disk: every symbolic link on the way is followed, also the
// last component's and those its targets name, and parts that do not exist are taken as written.
std::expected<fs::path, std::string> resolve_on_disk(const fs::path& path) {
  std::vector<fs::path> todo;
  const fs::path rest = path.relative_path();
  for (const auto& part : rest) todo.push_back(part);
  std::reverse(todo.begin(), todo.end());  // a stack: the next part is at the back
  fs::path done = "/";
  int hops = 0;
  while (!todo.empty()) {
    const fs::path part = std::move(todo.back());
    todo.pop_back();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      done = done.parent_path();
      continue;
    }
    const fs::path next = done / part;
    struct stat st;
    if (::lstat(next.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      done = next;
      continue;
    }
    if (++hops > 40) return std::unexpected(std::string(std::strerror(ELOOP)));
    std::error_code ec;
    const fs::path target = fs::read_symlink(next, ec);
    if (ec) return std::unexpected(ec.message());
    if (target.is_absolute()) done = "/";
    const fs::path rest = target.relative_path();
    std::vector<fs::path> parts(rest.begin(), rest.end());
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) todo.push_back(*it);
  }
  return done;
}

bool lies_within(const fs::path& path, const fs::path& root) {
  auto r = root.begin();
  auto p = path.begin();
  for (; r != root.end(); ++r, ++p)
    if (p == path.end() || *p != *r) return false;
  return true;
}

// Copies the file `from` to the entry's place, for a hard link that cannot be made; the copy
// counts against `budget`.
int copy_into_entry(archive* out, archive_entry* entry, const fs::path& from, Budget& budget) {
  const int fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    archive_set_error(out, errno, "%s", std::strerror(errno));
    return ARCHIVE_FATAL;
  }
  struct stat st;
  ::fstat(fd, &st);
  if (auto ok = budget.content(static_cast<uint64_t>(st.st_size)); !ok) {
    ::close(fd);
    archive_set_error(out, EFBIG, "%s", ok.error().c_str());
    return ARCHIVE_FATAL;
  }
  archive_entry_set_hardlink(entry, nullptr);
  archive_entry_set_filetype(entry, AE_IFREG);
  archive_entry_set_size(entry, st.st_size);
  int rc = archive_write_header(out, entry);
  char buf[65536];
  ssize_t n = 0;
  while (rc >= ARCHIVE_WARN && (n = ::read(fd, buf, sizeof buf)) > 0)
    if (archive_write_data(out, buf, static_cast<size_t>(n)) < 0) rc = ARCHIVE_FATAL;
  if (n < 0) {
    archive_set_error(out, errno, "%s", std::strerror(errno));
    rc = ARCHIVE_FATAL;
  }
  ::close(fd);
  return rc;
}

std::expected<int, std::string> run_program(const std::vector<std::string>& args) {
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  const int rc = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
  if (rc != 0) return std::unexpected(std::string(std::strerror(rc)));
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(std::string(std::strerror(errno)));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status)
                           : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// A new private directory `<base>/<prefix>XXXXXX`, removed with its content on every path
// unless it is kept. The error is the errno of the failed mkdtemp.
class TempDir {
 public:
  static std::expected<TempDir, int> make(const fs::path& base, std::string_view prefix) {
    std::string tmpl = (base / (std::string(prefix) + "XXXXXX")).string();
    if (!mkdtemp(tmpl.data())) return std::unexpected(errno);
    return TempDir(fs::path(tmpl));
  }
  TempDir(TempDir&& o) noexcept : path_(std::exchange(o.path_, {})) {}
  TempDir& operator=(TempDir&&) = delete;
  ~TempDir() {
    if (path_.empty()) return;
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  void keep() { path_.clear(); }

 private:
  explicit TempDir(fs::path p) : path_(std::move(p)) {}
  fs::path path_;
};

using Links = std::vector<std::pair<fs::path, std::string>>;  // where each symbolic link went

std::expected<void, std::string> unpack_entries(std::string_view package, const fs::path& root,
                                                Links& links, Budget& budget) {
  std::unique_ptr<archive, ReadDeleter> in(archive_read_new());
  std::unique_ptr<archive, WriteDeleter> out(archive_write_disk_new());
  if (!in || !out) return std::unexpected("out of memory");
  archive_read_support_filter_gzip(in.get());
  archive_read_support_format_tar(in.get());
  // Entry paths are checked and rewritten below `root` (absolute from then on); the writer still
  // refuses ".." and never writes through a link that an earlier entry made.
  archive_write_disk_set_options(
      out.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                     ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_UNLINK);
  if (archive_read_open_memory(in.get(), package.data(), package.size()) != ARCHIVE_OK)
    return std::unexpected(archive_text(in.get(), "cannot read the update package"));
  archive_entry* entry = nullptr;
  while (true) {
    const int rc = archive_read_next_header(in.get(), &entry);
    if (rc == ARCHIVE_EOF) break;
    if (rc < ARCHIVE_WARN)
      return std::unexpected(archive_text(in.get(), "cannot read the update package"));
    if (auto ok = budget.entry(); !ok) return ok;
    // Copies: the entry's own strings go when its path is rewritten below.
    const char* entry_name = archive_entry_pathname(entry);
    if (!entry_name) return std::unexpected("archive entry without a path");
    const std::string name = entry_name;
    auto rel = inner_path(name);
    if (!rel) return std::unexpected(rel.error());
    if (!*rel) continue;  // the top-level directory itself
    const fs::path place = root / **rel;
    const char* hard_link = archive_entry_hardlink(entry);
    const std::optional<std::string> hard =
        hard_link ? std::optional<std::string>(hard_link) : std::nullopt;
    const mode_t type = archive_entry_filetype(entry);
    if (!hard && type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)
      return std::unexpected("refusing archive entry of an unsupported type: " + std::string(name));
    // Only the read, write and execute bits: no set-id or sticky bits from a download.
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
    archive_entry_set_pathname(entry, place.c_str());
    if (hard) {
      // A hard link names an earlier entry; it is made to where that entry really is, which must
      // be a file inside the tree, or becomes a copy of it where no link can be made.
      auto target = inner_path(*hard);
      if (!target) return std::unexpected(target.error());
      const auto refused = [&] {
        return std::unexpected("refusing hard link that points outside the bundle: " + name +
                               " -> " + *hard);
      };
      if (!*target) return refused();
      auto at = resolve_on_disk(root / **target);
      if (!at || !lies_within(*at, root)) return refused();
      struct stat st;
      if (::lstat(at->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return refused();
      archive_entry_set_hardlink(entry, at->c_str());
      archive_entry_set_size(entry, 0);
      if (archive_write_header(out.get(), entry) < ARCHIVE_WARN &&
          copy_into_entry(out.get(), entry, *at, budget) < ARCHIVE_WARN)
        return std::unexpected(archive_text(out.get(), "cannot unpack the update package"));
      if (archive_write_finish_entry(out.get()) < ARCHIVE_WARN)
        return std::unexpected(archive_text(out.get(), "cannot unpack the update package"));
      continue;
    }
    if (type == AE_IFLNK) {
      const char* target = archive_entry_symlink(entry);
      if (!target || !*target) return std::unexpected("refusing link without a target: " + name);
      links.emplace_back(place, name + " -> " + target);
    }
    // A file's announced size is charged before a byte of it is written; the writer never
    // writes past it.
    const uint64_t announced = type == AE_IFREG && archive_entry_size(entry) > 0
                                   ? static_cast<uint64_t>(archive_entry_size(entry))
                                   : 0;
    if (auto ok = budget.content(announced); !ok) return ok;
    if (archive_write_header(out.get(), entry) < ARCHIVE_WARN)
      return std::unexpected(archive_text(out.get(), "cannot unpack the update package"));
    if (announced > 0) {
      const void* block;
      size_t size;
      la_int64_t offset;
      int r;
      while ((r = archive_read_data_block(in.get(), &block, &size, &offset)) == ARCHIVE_OK) {
        if (offset < 0 || static_cast<uint64_t>(offset) + size > announced)
          return std::unexpected("refusing archive entry whose content passes its size: " + name);
        if (archive_write_data_block(out.get(), block, size, offset) < ARCHIVE_WARN)
          return std::unexpected(archive_text(out.get(), "cannot unpack the update package"));
      }
      if (r != ARCHIVE_EOF)
        return std::unexpected(archive_text(in.get(), "cannot read the update package"));
    }
    if (archive_write_finish_entry(out.get()) < ARCHIVE_WARN)
      return std::unexpected(archive_text(out.get(), "cannot unpack the update package"));
  }
  if (archive_write_close(out.get()) != ARCHIVE_OK)
    return std::unexpected(archive_text(out.get(), "cannot unpack the update package"));
  // Every link is judged by where it finally leads once the whole tree is there, since a link
  // may name one that a later entry makes.
  for (const auto& [place, text] : links) {
    auto at = resolve_on_disk(place);
    if (!at || !lies_within(*at, root))
      return std::unexpected("refusing link that points outside the bundle: " + text);
  }
  return {};
}

}  // namespace

std::expected<void, std::string> unpack_package(std::string_view package, const fs::path& dir,
                                                const UnpackLimits& limits) {
  std::error_code ec;
  const fs::path root = fs::canonical(dir, ec);
  if (ec) return std::unexpected(ec.message());
  auto budget = Budget::of(root, limits);
  if (!budget) return std::unexpected(budget.error());
  Links links;
  auto unpacked = unpack_entries(package, root, links, *budget);
  // A package refused half-way leaves no link behind that could lead out of the tree before its
  // links were judged.
  if (!unpacked)
    for (const auto& link : links) fs::remove(link.first, ec);
  return unpacked;
}

std::expected<void, std::string> privileged_replace(const fs::path& bundle, const fs::path& fresh,
                                                    const fs::path& aside,
                                                    const InstallOptions& options) {
  // $1 bundle, $2 new bundle, $3 where the current one waits until the new one is in place.
  static constexpr const char* kScript =
      "mv -T -- \"$1\" \"$3\" || exit 1\n"
      "if mv -T -- \"$2\" \"$1\"; then rm -rf -- \"$3\"; exit 0; fi\n"
      "rm -rf -- \"$1\"; mv -T -- \"$3\" \"$1\"; exit 1\n";
  std::vector<std::string> args = options.elevate;
  for (const char* a : {"/bin/sh", "-c", kScript, "zizo-update"}) args.emplace_back(a);
  args.push_back(bundle.string());
  args.push_back(fresh.string());
  args.push_back(aside.string());
  auto rc = run_program(args);
  if (!rc || *rc != 0) return std::unexpected("Failed to move the new app into place");
  return {};
}

std::expected<void, std::string> check_bundle(const fs::path& bundle) {
  const fs::path plist_path = bundle / "Contents" / "Info.plist";
  const std::string refused = "refusing the update package: ";
  struct stat st;
  if (::stat(plist_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return std::unexpected(refused + "it has no Contents/Info.plist");
  if (st.st_size > (1 << 20)) return std::unexpected(refused + "its Info.plist is too large");
  std::ifstream in(plist_path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  const std::string data = text.str();
  plist_t root = nullptr;
  plist_from_memory(data.data(), static_cast<uint32_t>(data.size()), &root);
  std::unique_ptr<void, decltype(&plist_free)> owned(root, &plist_free);
  std::string name;
  if (root && plist_get_node_type(root) == PLIST_DICT) {
    plist_t node = plist_dict_get_item(root, "CFBundleExecutable");
    if (node && plist_get_node_type(node) == PLIST_STRING) {
      char* value = nullptr;
      plist_get_string_val(node, &value);
      if (value) name = value;
      std::free(value);
    }
  }
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
    return std::unexpected(refused + "its Info.plist names no program (CFBundleExecutable)");
  const fs::path exe = bundle / "Contents" / "MacOS" / name;
  const std::string shown = "Contents/MacOS/" + name;
  if (::lstat(exe.c_str(), &st) != 0)
    return std::unexpected(refused + "its program " + shown + " is missing");
  if (!S_ISREG(st.st_mode))
    return std::unexpected(refused + "its program " + shown + " is not a regular file");
  if (!(st.st_mode & S_IXUSR))
    return std::unexpected(refused + "its program " + shown + " is not executable");
  return {};
}

std::expected<void, std::string> install_package(std::string_view package, const fs::path& bundle,
                                                 const InstallOptions& options) {
  // Beside the bundle, so that both moves stay on its file system. Where its folder is not ours
  // to write, the privileged move below does the swap, and the package waits in the system's
  // temporary folder.
  auto work = [&]() -> std::expected<TempDir, int> {
    auto beside = TempDir::make(bundle.parent_path(), ".zizo-update-");
    if (beside || (beside.error() != EACCES && beside.error() != EPERM)) return beside;
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec);
    if (ec) return std::unexpected(ec.value());
    return TempDir::make(base, "zizo-update-");
  }();
  if (!work) return std::unexpected(std::string(std::strerror(work.error())));
  const fs::path fresh = work->path() / "new";
  const fs::path aside = work->path() / "previous";
  if (::mkdir(fresh.c_str(), 0755) != 0) return std::unexpected(std::string(std::strerror(errno)));
  if (auto ok = unpack_package(package, fresh, options.limits); !ok)
    return std::unexpected(ok.error());
  if (auto ok = check_bundle(fresh); !ok) return std::unexpected(ok.error());

  if (::rename(bundle.c_str(), aside.c_str()) == 0) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(bundle, ec))) fs::remove_all(bundle, ec);
    if (::rename(fresh.c_str(), bundle.c_str()) != 0) {
      const std::string text = std::strerror(errno);
      // Never lose the current bundle: it goes back where it was.
      fs::remove_all(bundle, ec);
      if (::rename(aside.c_str(), bundle.c_str()) != 0) {
        // It cannot go back: keep it where it is rather than delete it with the work folder.
        work->keep();
        return std::unexpected(text + "; the previous bundle is kept at " + aside.string());
      }
      return std::unexpected(text);
    }
  } else if (errno == EACCES || errno == EPERM) {
    // The folder is not ours to change: ask for administrator rights.
    if (auto ok = privileged_replace(bundle, fresh, aside, options); !ok)
      return std::unexpected(ok.error());
  } else {
    return std::unexpected(std::string(std::strerror(errno)));
  }
  (void)run_program({"touch", "--", bundle.string()});
  return {};
}

}  // namespace host::updater
