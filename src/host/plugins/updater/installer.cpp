#include "host/plugins/updater/installer.h"

#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <fcntl.h>
#include <plist/plist.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <utility>

#include "host/plugins/updater/version.h"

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

// Runs `args` (no shell) and answers its exit status; `input` becomes its standard input.
std::expected<int, std::string> run_program(const std::vector<std::string>& args, int input = -1) {
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input >= 0) posix_spawn_file_actions_adddup2(&actions, input, 0);
  pid_t pid;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return std::unexpected(std::string(std::strerror(rc)));
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(std::string(std::strerror(errno)));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status)
                           : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

constexpr std::string_view kWorkPrefix = ".zizo-update-";

// An install's private work folder beside the bundle, `.zizo-update-XXXXXX` (0700), locked
// (flock) for as long as the install runs so that a clean-up elsewhere leaves it alone, and
// removed with what is in it, the previous bundle included, on every path. The error is the
// errno of the failed mkdtemp.
class WorkDir {
 public:
  static std::expected<WorkDir, int> make(const fs::path& base) {
    for (int tries = 0; tries < 100; ++tries) {
      std::string tmpl = (base / (std::string(kWorkPrefix) + "XXXXXX")).string();
      if (!mkdtemp(tmpl.data())) return std::unexpected(errno);
      const int fd = ::open(tmpl.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      struct stat st;
      if (fd >= 0 && ::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &st) == 0 && st.st_nlink > 0)
        return WorkDir(fs::path(tmpl), fd);
      // A clean-up took it between its making and its lock: make another.
      if (fd >= 0) ::close(fd);
    }
    return std::unexpected(EEXIST);
  }
  WorkDir(WorkDir&& o) noexcept
      : path_(std::exchange(o.path_, {})), fd_(std::exchange(o.fd_, -1)) {}
  WorkDir& operator=(WorkDir&&) = delete;
  ~WorkDir() { remove(); }
  const fs::path& path() const { return path_; }
  void remove() {
    if (!path_.empty()) {
      std::error_code ec;
      fs::remove_all(path_, ec);
      path_.clear();
    }
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  }

 private:
  WorkDir(fs::path p, int fd) : path_(std::move(p)), fd_(fd) {}
  fs::path path_;
  int fd_ = -1;
};

bool is_work_name(std::string_view name) {
  if (!name.starts_with(kWorkPrefix) || name.size() != kWorkPrefix.size() + 6) return false;
  return std::all_of(name.begin() + kWorkPrefix.size(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  });
}

// Only what an install (this one or an earlier version) puts in its work folder.
bool holds_only_install_parts(int dir_fd) {
  const int fd = ::dup(dir_fd);
  if (fd < 0) return false;
  DIR* d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    return false;
  }
  bool ours = true;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name != "." && name != ".." && name != "new" && name != "previous") ours = false;
  }
  ::closedir(d);
  return ours;
}

using Links = std::vector<std::pair<fs::path, std::string>>;  // where each symbolic link went

using ArchiveReader = std::unique_ptr<archive, ReadDeleter>;
using ArchiveWriter = std::unique_ptr<archive, WriteDeleter>;

// The package's reader, and the writer that makes its entries on disk.
std::expected<std::pair<ArchiveReader, ArchiveWriter>, std::string> open_package(
    std::string_view package) {
  ArchiveReader in(archive_read_new());
  ArchiveWriter out(archive_write_disk_new());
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
  return std::pair{std::move(in), std::move(out)};
}

// An entry as it is written: its name in the package, its place below the root, its type and
// the earlier entry it is a hard link to.
struct PlacedEntry {
  std::string name;
  fs::path place;
  mode_t type;
  std::optional<std::string> hard;
};

// Checks the entry's path and type and rewrites its path and mode for the writer; none for the
// package's top-level directory itself.
std::expected<std::optional<PlacedEntry>, std::string> place_entry(archive_entry* entry,
                                                                   const fs::path& root) {
  // Copies: the entry's own strings go when its path is rewritten below.
  const char* entry_name = archive_entry_pathname(entry);
  if (!entry_name) return std::unexpected("archive entry without a path");
  const std::string name = entry_name;
  auto rel = inner_path(name);
  if (!rel) return std::unexpected(rel.error());
  if (!*rel) return std::nullopt;
  const fs::path place = root / **rel;
  const char* hard_link = archive_entry_hardlink(entry);
  std::optional<std::string> hard =
      hard_link ? std::optional<std::string>(hard_link) : std::nullopt;
  const mode_t type = archive_entry_filetype(entry);
  if (!hard && type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)
    return std::unexpected("refusing archive entry of an unsupported type: " + std::string(name));
  // No set-id or sticky bits from a download, and nothing others may write: the tree is
  // settled once more when it is whole (folders the writer makes on its own included).
  archive_entry_set_perm(entry, archive_entry_perm(entry) & 0755);
  archive_entry_set_pathname(entry, place.c_str());
  return PlacedEntry{name, place, type, std::move(hard)};
}

// A hard link names an earlier entry; it is made to where that entry really is, which must be a
// file inside the tree, or becomes a copy of it where no link can be made.
std::expected<void, std::string> write_hard_link(archive* out, archive_entry* entry,
                                                 const PlacedEntry& placed, const fs::path& root,
                                                 Budget& budget) {
  auto target = inner_path(*placed.hard);
  if (!target) return std::unexpected(target.error());
  const auto refused = [&] {
    return std::unexpected("refusing hard link that points outside the bundle: " + placed.name +
                           " -> " + *placed.hard);
  };
  if (!*target) return refused();
  auto at = resolve_on_disk(root / **target);
  if (!at || !lies_within(*at, root)) return refused();
  struct stat st;
  if (::lstat(at->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return refused();
  archive_entry_set_hardlink(entry, at->c_str());
  archive_entry_set_size(entry, 0);
  if (archive_write_header(out, entry) < ARCHIVE_WARN &&
      copy_into_entry(out, entry, *at, budget) < ARCHIVE_WARN)
    return std::unexpected(archive_text(out, "cannot unpack the update package"));
  if (archive_write_finish_entry(out) < ARCHIVE_WARN)
    return std::unexpected(archive_text(out, "cannot unpack the update package"));
  return {};
}

// The content of a file, block by block, never past its announced size.
std::expected<void, std::string> copy_content(archive* in, archive* out, uint64_t announced,
                                              const std::string& name) {
  const void* block;
  size_t size;
  la_int64_t offset;
  int r;
  while ((r = archive_read_data_block(in, &block, &size, &offset)) == ARCHIVE_OK) {
    if (offset < 0 || static_cast<uint64_t>(offset) + size > announced)
      return std::unexpected("refusing archive entry whose content passes its size: " + name);
    if (archive_write_data_block(out, block, size, offset) < ARCHIVE_WARN)
      return std::unexpected(archive_text(out, "cannot unpack the update package"));
  }
  if (r != ARCHIVE_EOF) return std::unexpected(archive_text(in, "cannot read the update package"));
  return {};
}

// A file, a folder or a symbolic link (noted in `links`, to be judged once the tree is whole).
std::expected<void, std::string> write_entry(archive* in, archive* out, archive_entry* entry,
                                             const PlacedEntry& placed, Links& links,
                                             Budget& budget) {
  if (placed.type == AE_IFLNK) {
    const char* target = archive_entry_symlink(entry);
    if (!target || !*target)
      return std::unexpected("refusing link without a target: " + placed.name);
    links.emplace_back(placed.place, placed.name + " -> " + target);
  }
  // A file's announced size is charged before a byte of it is written; the writer never
  // writes past it.
  const uint64_t announced = placed.type == AE_IFREG && archive_entry_size(entry) > 0
                                 ? static_cast<uint64_t>(archive_entry_size(entry))
                                 : 0;
  if (auto ok = budget.content(announced); !ok) return ok;
  if (archive_write_header(out, entry) < ARCHIVE_WARN)
    return std::unexpected(archive_text(out, "cannot unpack the update package"));
  if (announced > 0)
    if (auto ok = copy_content(in, out, announced, placed.name); !ok) return ok;
  if (archive_write_finish_entry(out) < ARCHIVE_WARN)
    return std::unexpected(archive_text(out, "cannot unpack the update package"));
  return {};
}

// Every link is judged by where it finally leads once the whole tree is there, since a link
// may name one that a later entry makes.
std::expected<void, std::string> judge_links(const Links& links, const fs::path& root) {
  for (const auto& [place, text] : links) {
    auto at = resolve_on_disk(place);
    if (!at || !lies_within(*at, root))
      return std::unexpected("refusing link that points outside the bundle: " + text);
  }
  return {};
}

std::expected<void, std::string> unpack_entries(std::string_view package, const fs::path& root,
                                                Links& links, Budget& budget,
                                                const std::function<void()>& first_entry) {
  bool first = true;
  const auto written = [&] {
    if (first && first_entry) first_entry();
    first = false;
  };
  auto opened = open_package(package);
  if (!opened) return std::unexpected(opened.error());
  auto& [in, out] = *opened;
  archive_entry* entry = nullptr;
  while (true) {
    const int rc = archive_read_next_header(in.get(), &entry);
    if (rc == ARCHIVE_EOF) break;
    if (rc < ARCHIVE_WARN)
      return std::unexpected(archive_text(in.get(), "cannot read the update package"));
    if (auto ok = budget.entry(); !ok) return ok;
    auto placed = place_entry(entry, root);
    if (!placed) return std::unexpected(placed.error());
    if (!*placed) continue;  // the top-level directory itself
    auto ok = (*placed)->hard ? write_hard_link(out.get(), entry, **placed, root, budget)
                              : write_entry(in.get(), out.get(), entry, **placed, links, budget);
    if (!ok) return ok;
    written();
  }
  if (archive_write_close(out.get()) != ARCHIVE_OK)
    return std::unexpected(archive_text(out.get(), "cannot unpack the update package"));
  return judge_links(links, root);
}

}  // namespace

std::expected<void, std::string> unpack_package(std::string_view package, const fs::path& dir,
                                                const UnpackLimits& limits,
                                                const std::function<void()>& first_entry) {
  std::error_code ec;
  const fs::path root = fs::canonical(dir, ec);
  if (ec) return std::unexpected(ec.message());
  auto budget = Budget::of(root, limits);
  if (!budget) return std::unexpected(budget.error());
  Links links;
  auto unpacked = unpack_entries(package, root, links, *budget, first_entry);
  // A package refused half-way leaves no link behind that could lead out of the tree before its
  // links were judged.
  if (!unpacked)
    for (const auto& link : links) fs::remove(link.first, ec);
  return unpacked;
}

namespace {

using PlistRoot = std::unique_ptr<void, decltype(&plist_free)>;

enum class PlistFault { missing, too_large };

// The bundle's "Contents/Info.plist" as read; its root is null when the text is no property list.
std::expected<PlistRoot, PlistFault> read_info_plist(const fs::path& bundle) {
  const fs::path plist_path = bundle / "Contents" / "Info.plist";
  struct stat st;
  if (::stat(plist_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return std::unexpected(PlistFault::missing);
  if (st.st_size > (1 << 20)) return std::unexpected(PlistFault::too_large);
  std::ifstream in(plist_path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  const std::string data = text.str();
  plist_t root = nullptr;
  plist_from_memory(data.data(), static_cast<uint32_t>(data.size()), &root);
  return PlistRoot(root, &plist_free);
}

// The text under `key` of the dictionary `root`; empty when there is none.
std::string plist_text(const PlistRoot& root, const char* key) {
  if (!root || plist_get_node_type(root.get()) != PLIST_DICT) return {};
  plist_t node = plist_dict_get_item(root.get(), key);
  if (!node || plist_get_node_type(node) != PLIST_STRING) return {};
  char* value = nullptr;
  plist_get_string_val(node, &value);
  std::string out = value ? value : "";
  std::free(value);
  return out;
}

// The release version that the bundle's Info.plist states; `whose` starts the error ("its").
std::expected<SemanticVersion, std::string> bundle_version(const fs::path& bundle,
                                                           const std::string& whose) {
  auto plist = read_info_plist(bundle);
  if (!plist)
    return std::unexpected(whose + (plist.error() == PlistFault::missing
                                        ? " Contents/Info.plist cannot be read"
                                        : " Info.plist is too large"));
  const std::string text = plist_text(*plist, "CFBundleShortVersionString");
  if (text.empty())
    return std::unexpected(whose + " Info.plist states no version (CFBundleShortVersionString)");
  auto version = parse_version(text);
  if (!version) {
    // Quoted for the reader, not whole: it comes from the package.
    const std::string shown = text.size() > 64 ? text.substr(0, 64) + "..." : text;
    return std::unexpected(whose + " Info.plist version \"" + shown +
                           "\" is no semantic version: " + version.error());
  }
  return std::move(*version);
}

}  // namespace

std::expected<void, std::string> check_bundle(const fs::path& bundle) {
  const std::string refused = "refusing the update package: ";
  auto plist = read_info_plist(bundle);
  if (!plist)
    return std::unexpected(refused + (plist.error() == PlistFault::missing
                                          ? "it has no Contents/Info.plist"
                                          : "its Info.plist is too large"));
  const std::string name = plist_text(*plist, "CFBundleExecutable");
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
    return std::unexpected(refused + "its Info.plist names no program (CFBundleExecutable)");
  const fs::path exe = bundle / "Contents" / "MacOS" / name;
  const std::string shown = "Contents/MacOS/" + name;
  struct stat st;
  if (::lstat(exe.c_str(), &st) != 0)
    return std::unexpected(refused + "its program " + shown + " is missing");
  if (!S_ISREG(st.st_mode))
    return std::unexpected(refused + "its program " + shown + " is not a regular file");
  if (!(st.st_mode & S_IXUSR))
    return std::unexpected(refused + "its program " + shown + " is not executable");
  return {};
}

std::expected<void, std::string> check_newer(const fs::path& fresh, const fs::path& installed) {
  const std::string refused = "refusing the update package: ";
  auto theirs = bundle_version(fresh, "its");
  if (!theirs) return std::unexpected(refused + theirs.error());
  auto ours = bundle_version(installed, "the installed bundle's");
  if (!ours) return std::unexpected(refused + ours.error());
  if (compare(*theirs, *ours) != std::strong_ordering::greater)
    return std::unexpected(refused + "its version " + theirs->to_string() +
                           " is not newer than the installed " + ours->to_string());
  return {};
}

std::expected<void, std::string> settle_modes(const fs::path& dir, bool for_every_account) {
  // The tree lies in a private work folder, so nobody changes it under these calls.
  const auto settle = [&](const fs::path& p) -> std::expected<void, std::string> {
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0)
      return std::unexpected(p.string() + ": " + std::strerror(errno));
    // The owner first: a change of owner clears set-id bits, and the mode comes after it.
    if (for_every_account && (st.st_uid != 0 || st.st_gid != 0) && ::lchown(p.c_str(), 0, 0) != 0)
      return std::unexpected(p.string() + ": " + std::strerror(errno));
    if (S_ISLNK(st.st_mode)) return {};
    mode_t mode = st.st_mode & 0755;
    if (for_every_account) mode = S_ISDIR(st.st_mode) || (st.st_mode & 0111) ? 0755 : 0644;
    if ((st.st_mode & 07777) != mode && ::chmod(p.c_str(), mode) != 0)
      return std::unexpected(p.string() + ": " + std::strerror(errno));
    return {};
  };
  if (auto ok = settle(dir); !ok) return ok;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (auto ok = settle(it->path()); !ok) return ok;
  if (ec) return std::unexpected(dir.string() + ": " + ec.message());
  return {};
}

std::expected<void, SwapError> swap_into_place(const fs::path& fresh, const fs::path& bundle,
                                               const std::function<void()>& midway) {
  if (midway) midway();
  if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, bundle.c_str(), RENAME_EXCHANGE) == 0)
    return {};
  const int code = errno;
  struct stat st;
  if (code == ENOENT && ::lstat(bundle.c_str(), &st) != 0) {
    // Nothing there to swap with: the new bundle simply takes the place.
    if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, bundle.c_str(), RENAME_NOREPLACE) == 0)
      return {};
    return std::unexpected(SwapError{errno, std::strerror(errno)});
  }
  if (code != EINVAL && code != ENOSYS && code != ENOTSUP)
    return std::unexpected(SwapError{code, std::strerror(code)});
  // Only here does a moment pass without a bundle at its place.
  std::fprintf(stderr,
               "updater: the file system of %s cannot exchange two folders in one step (%s); "
               "the bundle is replaced by two renames\n",
               bundle.parent_path().c_str(), std::strerror(code));
  const fs::path aside = fresh.parent_path() / "previous";
  if (::rename(bundle.c_str(), aside.c_str()) != 0)
    return std::unexpected(SwapError{errno, std::strerror(errno)});
  if (midway) midway();
  if (::rename(fresh.c_str(), bundle.c_str()) != 0) {
    const int failed = errno;
    if (::rename(aside.c_str(), bundle.c_str()) != 0)
      return std::unexpected(SwapError{
          failed,
          std::string(std::strerror(failed)) + "; the previous bundle is at " + aside.string()});
    return std::unexpected(SwapError{failed, std::strerror(failed)});
  }
  return {};
}

int remove_leftovers(const fs::path& folder) {
  const int dir_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return 0;
  std::vector<std::string> names;
  if (DIR* d = ::fdopendir(::dup(dir_fd))) {
    while (const dirent* e = ::readdir(d))
      if (is_work_name(e->d_name)) names.emplace_back(e->d_name);
    ::closedir(d);
  }
  int removed = 0;
  for (const std::string& name : names) {
    // O_NOFOLLOW: a link of that name is never ours, and never followed.
    const int fd = ::openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st;
    const bool ours = ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() &&
                      (st.st_mode & 07777) == 0700 && holds_only_install_parts(fd);
    // An install that still runs holds the lock.
    if (ours && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      std::error_code ec;
      if (fs::remove_all(folder / name, ec) > 0 && !ec) ++removed;
    }
    ::close(fd);
  }
  ::close(dir_fd);
  return removed;
}

namespace {

// Unpacks, checks and swaps in `package` from a work folder beside `bundle`. The error's code is
// the errno of a work folder or swap that the folder's permissions refused, else 0.
std::expected<void, SwapError> install_beside(std::string_view package, const fs::path& bundle,
                                              const UnpackLimits& limits, bool for_every_account,
                                              const std::function<void(std::string_view)>& at) {
  const auto step = [&](std::string_view name) {
    if (at) at(name);
  };
  const auto failed = [](std::string text) {
    return std::unexpected(SwapError{0, std::move(text)});
  };
  remove_leftovers(bundle.parent_path());
  auto work = WorkDir::make(bundle.parent_path());
  if (!work) return std::unexpected(SwapError{work.error(), std::strerror(work.error())});
  const fs::path fresh = work->path() / "new";
  if (::mkdir(fresh.c_str(), 0755) != 0) return failed(std::strerror(errno));
  if (auto ok = unpack_package(package, fresh, limits, [&] { step("unpacking"); }); !ok)
    return failed(ok.error());
  if (auto ok = settle_modes(fresh, for_every_account); !ok) return failed(ok.error());
  if (auto ok = check_bundle(fresh); !ok) return failed(ok.error());
  if (auto ok = check_newer(fresh, bundle); !ok) return failed(ok.error());
  if (auto ok = swap_into_place(fresh, bundle, [&] { step("swap"); }); !ok)
    return std::unexpected(ok.error());
  step("swapped");
  work->remove();  // the previous bundle with it
  // The bundle's time is the installation's, for whatever looks at it; set by the call itself,
  // since root runs this too and no program found through PATH may run as root.
  (void)::utimensat(AT_FDCWD, bundle.c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
  return {};
}

// `path` and every folder above it are root's and closed to others (a sticky folder such as
// /tmp keeps others from renaming what is root's in it).
std::expected<void, std::string> closed_to_others(const fs::path& path) {
  for (fs::path p = path;; p = p.parent_path()) {
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0)
      return std::unexpected(p.string() + ": " + std::strerror(errno));
    const bool sticky_folder = S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) && p != path;
    if (S_ISLNK(st.st_mode) || st.st_uid != 0 || ((st.st_mode & 022) && !sticky_folder))
      return std::unexpected(p.string() + " can be changed by accounts other than root");
    if (p == p.parent_path()) return {};
  }
}

// Hands the package and its signature to the bundle's install helper through the elevation
// command: the helper's standard input is a sealed in-memory copy, so nothing on disk that we
// could change is read by root.
std::expected<void, std::string> run_install_helper(std::string_view package,
                                                    std::string_view signature,
                                                    const fs::path& bundle,
                                                    const InstallOptions& options) {
  const std::string refused = "Failed to move the new app into place";
  const fs::path helper =
      fs::absolute(bundle) / "Contents" / "MacOS" / install_helper_name(options.program);
  // An administrator is asked to run it as root: only a helper nobody else could have changed.
  if (auto ok = closed_to_others(helper); !ok) {
    std::fprintf(stderr, "updater: not asking for administrator rights: %s\n", ok.error().c_str());
    return std::unexpected(refused);
  }
  const int fd = ::memfd_create("zizo-update", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return std::unexpected(refused);
  const auto put = [fd](std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  };
  const bool ready = signature.find('\n') == std::string_view::npos && put(signature) &&
                     put("\n") && put(package) &&
                     ::fcntl(fd, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK) == 0 &&
                     ::lseek(fd, 0, SEEK_SET) == 0;
  std::vector<std::string> args = options.elevate;
  args.push_back(helper.string());
  args.emplace_back("install");
  auto rc = ready ? run_program(args, fd) : std::unexpected(std::string("cannot pass the package"));
  ::close(fd);
  if (!rc || *rc != 0) {
    std::fprintf(stderr, "updater: %s install: %s\n", helper.c_str(),
                 rc ? ("ended with status " + std::to_string(*rc)).c_str() : rc.error().c_str());
    return std::unexpected(refused);
  }
  return {};
}

}  // namespace

std::string install_helper_name(std::string_view program) {
  return std::string(program) + "-install-update";
}

std::expected<void, std::string> install_package(std::string_view package,
                                                 std::string_view signature, const fs::path& bundle,
                                                 const InstallOptions& options) {
  // Run by root itself, the bundle is made for every account as the helper makes it.
  auto done = install_beside(package, bundle, options.limits, ::geteuid() == 0, options.at_step);
  if (done) return {};
  // The folder or the bundle is not ours to change: the helper does it as root.
  if (done.error().code == EACCES || done.error().code == EPERM)
    return run_install_helper(package, signature, bundle, options);
  return std::unexpected(done.error().text);
}

std::expected<void, std::string> install_as_root(std::string_view package, const fs::path& bundle,
                                                 std::string_view program,
                                                 const UnpackLimits& limits) {
  if (auto ok = closed_to_others(bundle); !ok)
    return std::unexpected("refusing to update " + bundle.string() + ": " + ok.error());
  auto done = install_beside(package, bundle, limits, true, {});
  if (!done) return std::unexpected(done.error().text);
  // The prefix's menu entry and icons are root's too: the user's refresh after the update cannot
  // bring them in line. The bundle is in place either way, so a failure here is only reported.
  if (auto ok = refresh_desktop_files(bundle, program); !ok)
    std::fprintf(stderr, "install-update: %s\n", ok.error().c_str());
  return {};
}

}  // namespace host::updater
