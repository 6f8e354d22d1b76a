/*
 * Everything below a folder is reached through the folder's own descriptor with the *at calls, so
 * a link swapped into a path after the checks cannot steer a write elsewhere. open and subfolder
 * both go through open_own_folder, which creates, opens without following a link, checks the owner
 * and strips access for others; create_unique relies on mkdtemp instead and marks its result
 * temporary. The destructor and move assignment remove a temporary folder's tree by its path
 * before closing the descriptor. A moved-from object holds -1 and no temporary flag, so it removes
 * and closes nothing.
 */
#include "host/base/user_only_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>
#include <utility>

#include "host/base/whole_buffer.h"

namespace host {
namespace {

// Joins the action, the path and errno's text into one message, as in "cannot open /x: " followed
// by the system's wording for the error.
std::string failure(const std::string& what, const std::string& path, int error) {
  return what + " " + path + ": " + std::strerror(error);
}

// One name within a folder: no separators, no way up.
bool plain_name(const std::string& name) {
  // Refusing empty, ".", ".." and anything holding '/' keeps each name exactly one step below its
  // folder, so "a/b" or ".." fails before any system call.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Opens `name` inside `dir_fd` as a folder of this user's own, creating it when missing.
std::expected<int, std::string> open_own_folder(int dir_fd, const std::string& name,
                                                const std::string& shown) {
  // An existing entry is let through here because the open and fstat below decide whether it is
  // acceptable, whatever kind it turns out to be.
  if (mkdirat(dir_fd, name.c_str(), 0700) != 0 && errno != EEXIST)
    return std::unexpected(failure("cannot create", shown, errno));
  // O_NOFOLLOW makes a link in the last step fail with ELOOP instead of being followed, and
  // O_DIRECTORY refuses a plain file with ENOTDIR.
  const int fd = openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // ELOOP: a link in the folder's place; ENOTDIR: something else that is no folder.
    return std::unexpected(errno == ELOOP || errno == ENOTDIR
                               ? shown + " is not a folder (a link or a file is in its place)"
                               : failure("cannot open", shown, errno));
  }
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    // errno is saved before close, which could overwrite it.
    const int error = errno;
    close(fd);
    return std::unexpected(failure("cannot inspect", shown, error));
  }
  // Compared with the effective user, the same identity that created the folder above.
  if (st.st_uid != geteuid()) {
    close(fd);
    return std::unexpected(shown + " belongs to another user");
  }
  // Ours, but open to others: closed now. Whatever others may have left inside is harmless, as
  // nothing below is reached through a link or written in place.
  if ((st.st_mode & 077) != 0 && fchmod(fd, 0700) != 0) {
    const int error = errno;
    close(fd);
    return std::unexpected(failure("cannot close to others", shown, error));
  }
  return fd;
}

// Eight characters drawn from 36 letters and digits. The engine is thread_local and seeded once
// per thread, so writers on different threads share no state and need no lock.
std::string random_suffix() {
  static thread_local std::mt19937_64 engine{std::random_device{}()};
  constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string out(8, '0');
  for (char& c : out) c = kChars[engine() % (sizeof kChars - 1)];
  return out;
}

}  // namespace

// Takes ownership of `fd`; only this object closes it.
UserOnlyFolder::UserOnlyFolder(int fd, std::string path, bool temporary)
    : fd_(fd), path_(std::move(path)), temporary_(temporary) {}

// The source is left with -1 and no temporary flag, so its destructor neither closes nor removes
// anything.
UserOnlyFolder::UserOnlyFolder(UserOnlyFolder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      temporary_(std::exchange(other.temporary_, false)) {}

// This object's own temporary tree and descriptor are released before taking over the other's; the
// self-check keeps x = std::move(x) from deleting and closing what it would keep.
UserOnlyFolder& UserOnlyFolder::operator=(UserOnlyFolder&& other) noexcept {
  if (this != &other) {
    remove_temporary();
    if (fd_ >= 0) close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    temporary_ = std::exchange(other.temporary_, false);
  }
  return *this;
}

UserOnlyFolder::~UserOnlyFolder() {
  remove_temporary();
  if (fd_ >= 0) close(fd_);
}

// The flag is cleared first, so a second call removes nothing. Errors are swallowed, as the
// destructor has no way to report them.
void UserOnlyFolder::remove_temporary() {
  if (!temporary_) return;
  temporary_ = false;
  std::error_code ignored;  // remove_all does not follow links
  std::filesystem::remove_all(path_, ignored);
}

// The parent is opened by its path, but `name` is opened relative to that descriptor with all the
// checks; the parent descriptor is closed whatever the outcome.
std::expected<UserOnlyFolder, std::string> UserOnlyFolder::open(const std::string& parent,
                                                                const std::string& name) {
  if (parent.empty()) return std::unexpected(std::string("no parent folder for ") + name);
  if (!plain_name(name)) return std::unexpected("not a folder name: " + name);
  const std::string shown = (std::filesystem::path(parent) / name).string();
  const int parent_fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent_fd < 0) return std::unexpected(failure("cannot open", parent, errno));
  auto fd = open_own_folder(parent_fd, name, shown);
  close(parent_fd);
  if (!fd) return std::unexpected(fd.error());
  return UserOnlyFolder(*fd, shown, false);
}

std::expected<UserOnlyFolder, std::string> UserOnlyFolder::create_unique(
    const std::string& parent, const std::string& prefix) {
  // mkdtemp replaces the six X's with characters of its own, creates the folder with mode 0700 and
  // never reuses an existing entry; for parent "/tmp" and prefix "tray" the pattern is
  // "/tmp/tray-XXXXXX".
  std::string pattern = (std::filesystem::path(parent) / (prefix + "-XXXXXX")).string();
  if (!mkdtemp(pattern.data())) return std::unexpected(failure("cannot create", pattern, errno));
  const int fd = ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    // The new folder is removed again when it cannot be opened, so a failure leaves nothing
    // behind.
    rmdir(pattern.c_str());
    return std::unexpected(failure("cannot open", pattern, error));
  }
  return UserOnlyFolder(fd, pattern, true);
}

std::expected<UserOnlyFolder, std::string> UserOnlyFolder::subfolder(
    const std::string& name) const {
  // The child is opened relative to fd_, not path_; path_ only names it in messages and in the
  // returned object.
  if (!plain_name(name)) return std::unexpected("not a folder name: " + name);
  const std::string shown = (std::filesystem::path(path_) / name).string();
  auto fd = open_own_folder(fd_, name, shown);
  if (!fd) return std::unexpected(fd.error());
  return UserOnlyFolder(*fd, shown, false);
}

std::expected<void, std::string> UserOnlyFolder::write(const std::string& name,
                                                       std::string_view bytes) const {
  if (!plain_name(name)) return std::unexpected("not a file name: " + name);
  const std::string shown = (std::filesystem::path(path_) / name).string();
  std::string temporary;
  int fd = -1;
  // Up to eight hidden names are tried. O_EXCL and O_NOFOLLOW mean an entry already there, link or
  // not, is never opened; only EEXIST tries again, and any other error returns at once.
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    temporary = "." + name + "." + random_suffix();
    fd = openat(fd_, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return std::unexpected(failure("cannot write", shown, errno));
  }
  if (fd < 0) return std::unexpected(failure("cannot write", shown, EEXIST));
  // Used only while the descriptor is still open; later failures come after close and so only
  // unlink the hidden file.
  auto fail = [&](int error) {
    close(fd);
    unlinkat(fd_, temporary.c_str(), 0);
    return std::unexpected(failure("cannot write", shown, error));
  };
  if (!write_all(fd, bytes)) return fail(errno);
  if (close(fd) != 0) {
    const int error = errno;
    unlinkat(fd_, temporary.c_str(), 0);
    return std::unexpected(failure("cannot write", shown, error));
  }
  // Renaming within one folder replaces the target in one step, so a reader sees either the old
  // whole file or the new one, and a link under `name` is itself replaced.
  if (renameat(fd_, temporary.c_str(), fd_, name.c_str()) != 0) {
    const int error = errno;
    unlinkat(fd_, temporary.c_str(), 0);
    return std::unexpected(failure("cannot write", shown, error));
  }
  return {};
}

}  // namespace host
