#pragma once
// A folder that only this user can reach, for files that other programs of the same user read
// (the tray's icon, which the panel loads by its path). A shared or misconfigured parent folder
// must not let another account choose where our writes land, so the folder is checked to be our
// own and closed to others, and everything below it is reached through its descriptor without
// following links. Safe from any thread.
#include <expected>
#include <string>
#include <string_view>

namespace host {

class UserOnlyFolder {
 public:
  // `parent`/`name`: created 0700 when missing. An existing folder must be a real folder (not a
  // link) owned by this user; one of ours that others could reach is closed to them first.
  static std::expected<UserOnlyFolder, std::string> open(const std::string& parent,
                                                         const std::string& name);
  // A new folder with a name of its own below `parent` (the last resort: nobody can have
  // prepared it). It is removed again, with the files written into it, when this object goes.
  static std::expected<UserOnlyFolder, std::string> create_unique(const std::string& parent,
                                                                  const std::string& prefix);

  UserOnlyFolder(UserOnlyFolder&& other) noexcept;
  UserOnlyFolder& operator=(UserOnlyFolder&& other) noexcept;
  UserOnlyFolder(const UserOnlyFolder&) = delete;
  UserOnlyFolder& operator=(const UserOnlyFolder&) = delete;
  ~UserOnlyFolder();

  // The same checks for a folder inside this one.
  std::expected<UserOnlyFolder, std::string> subfolder(const std::string& name) const;
  // Writes `bytes` to `name` in this folder, all or nothing: a new file beside it, renamed over
  // whatever had the name (a link there is replaced, never followed). Mode 0600.
  std::expected<void, std::string> write(const std::string& name, std::string_view bytes) const;

  const std::string& path() const { return path_; }

 private:
  UserOnlyFolder(int fd, std::string path, bool temporary);
  void remove_temporary();

  int fd_ = -1;
  std::string path_;
  bool temporary_ = false;
};

}  // namespace host
