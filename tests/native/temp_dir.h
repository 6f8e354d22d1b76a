/*
 * TempDir creates a uniquely named directory with mkdtemp under a base directory. On destruction
 * it restores owner permissions on that top directory, then removes the whole tree, so a test that
 * locks the directory down does not block cleanup. ScopedEnv records a variable's earlier value
 * and puts it back, or unsets the variable, when it goes out of scope.
 */
#pragma once
// A temporary directory removed at the end of the test, and a scoped environment variable.
// (For a whole private home, see temp_home.h.)
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace testing_support {

// A whole file's bytes; empty when it cannot be read.
inline std::string read_file(const std::filesystem::path& p) {
  // A missing file yields an empty string, just like an empty file. read() at the end of TempDir
  // tells the two apart by returning nullopt.
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class TempDir {
 public:
  explicit TempDir(const std::filesystem::path& base = std::filesystem::temp_directory_path()) {
    std::string pattern = (base / "zizo-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so pattern then holds the created path. If it fails,
    // the whole process aborts.
    if (!mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overloads ignore failures, so the destructor never throws.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  void write(const std::string& name, const std::string& bytes) const {
    // A name such as "a/b/c" gets its parent directories created first. Errors from opening or
    // writing the file are not reported.
    std::filesystem::create_directories((path_ / name).parent_path());
    std::ofstream(path_ / name, std::ios::binary) << bytes;
  }
  std::optional<std::string> read(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::filesystem::path path_;
};

class ScopedEnv {
 public:
  // Passing nullopt unsets the variable for the scope's lifetime. Only the pointer to name is
  // kept, so that string must outlive this object.
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace testing_support
