#pragma once

// A file this process creates under a name of its own choosing and holds until the file takes
// another name or is removed. While it is held, no other instance of the program takes, reuses or
// clears it; once its holder is gone (however it died), remove_free_files() can clear it.
//
// POSIX holds the file with an exclusive advisory lock (flock), which the kernel drops with the
// last descriptor of a dead process. Windows holds it with the handle that created it: an open
// for exclusive use fails while that handle (or a child's handle on the same file) is open, and
// the system closes a dead process's handles.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/support/result.h"

namespace corvelant::platform {

class HeldFile {
 public:
  enum class Refusal {
    // Something already stands under the name, or another process took the new file for a
    // leftover before it was held: another name may do.
    NameTaken,
    // The folder takes no new file.
    Failed,
  };

  // Creates `path`, which must not exist yet, and holds it. The hold stays with this process:
  // child processes inherit nothing of it, so they can open the file by name and write it, but a
  // child that outlives the program does not keep it held.
  static Result<HeldFile, Refusal> create(const std::filesystem::path& path);

  HeldFile(HeldFile&& other) noexcept;
  HeldFile& operator=(HeldFile&& other) noexcept;
  // Lets go of the file and leaves it where it is, free for a later clear-up.
  ~HeldFile();

  const std::filesystem::path& path() const { return path_; }
  bool held() const { return native_ != kNone; }

  // Gives the file the name `target` in one step, replacing what stood there. The hold ends with
  // success (the file is no longer this one's to remove); on failure the file stays held.
  Status replace(const std::filesystem::path& target);
  // Removes the file while still holding it, so no clear-up ever sees it free under its name, and
  // lets go of it.
  void remove();

 private:
  static constexpr std::intptr_t kNone = -1;
  HeldFile(std::filesystem::path path, std::intptr_t native);
  void release();

  std::filesystem::path path_;
  // The descriptor (POSIX) or handle (Windows) that holds the file.
  std::intptr_t native_ = kNone;
};

// Removes the regular files in `folder` (this process's working folder when empty) whose names
// `wanted` accepts and that no process holds. Links, folders and anything else that is not a
// plain file are never opened or removed. A name is given to `wanted` as UTF-8.
void remove_free_files(const std::filesystem::path& folder,
                       const std::function<bool(std::string_view name)>& wanted);

// `name` (a file name or a path, UTF-8) in the form under which two names of one file compare
// equal byte for byte on this system: itself on POSIX, upper-cased on Windows, whose names ignore
// letter case.
std::string file_name_key(std::string_view name);

}  // namespace corvelant::platform
