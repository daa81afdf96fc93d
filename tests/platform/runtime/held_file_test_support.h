/*
 * Provides two helpers for held-file tests. read_file returns a file's whole content as raw bytes,
 * and an empty string when the file cannot be opened. FileFolder creates a temporary folder whose
 * name ends in a random number and removes it, with everything in it, when destroyed. Copying is
 * deleted so only one object ever removes a given folder.
 */
#pragma once

// A fresh folder of the test's own, removed with everything in it at the end.

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace corvelant::platform::testing {

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class FileFolder {
 public:
  explicit FileFolder(const std::string& label) {
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() /
            ("corvelant-held-" + label + "-" + std::to_string(random()));
    std::filesystem::create_directories(path_);
  }
  ~FileFolder() {
    std::error_code error;
    std::filesystem::remove_all(path_, error);
  }
  FileFolder(const FileFolder&) = delete;
  FileFolder& operator=(const FileFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace corvelant::platform::testing
