// POSIX held files: created with O_EXCL and held by an exclusive flock on a descriptor that no
// child inherits.
#include "platform/runtime/held_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>
#include <vector>

namespace corvelant::platform {

namespace fs = std::filesystem;

namespace {

using FileStatus = struct stat;

bool same_file(const FileStatus& a, const FileStatus& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether `name` in `folder` is still the file open as `fd`.
bool names_file(int folder, const char* name, int fd) {
  FileStatus named{};
  FileStatus opened{};
  return ::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &opened) == 0 &&
         same_file(named, opened);
}

}  // namespace

void HeldFile::release() {
  if (native_ != kNone) ::close(static_cast<int>(std::exchange(native_, kNone)));
}

Result<HeldFile, HeldFile::Refusal> HeldFile::create(const fs::path& path) {
  // Created here or not at all, so no other file is ever taken over. The descriptor stays with
  // this process only: a child inheriting it would keep the lock past this program's end.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return Failure{errno == EEXIST ? Refusal::NameTaken : Refusal::Failed};
  // Between the create and the lock another instance's clear-up may have taken the file for a
  // leftover and removed it; the name must still be this file once it is locked. Where the file
  // system has no locks at all, no clear-up can take one either, and the file stays unlocked.
  const bool busy = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  if (busy || !names_file(AT_FDCWD, path.c_str(), fd)) {
    ::close(fd);
    return Failure{Refusal::NameTaken};
  }
  return HeldFile(path, fd);
}

Status HeldFile::replace(const fs::path& target) {
  if (!held()) return fail("the file is no longer held");
  std::error_code error;
  fs::rename(path_, target, error);
  if (error) return fail(error.message());
  release();
  return ok_status();
}

void HeldFile::remove() {
  if (!held()) return;
  std::error_code error;
  fs::remove(path_, error);
  release();
}

// A file holds its lock until it is renamed or removed, and the kernel lets go of a dead
// process's locks however it died, so a file whose lock can be taken at once belongs to no
// running holder, in this process or any other. Only regular files are opened (never a link, nor
// a pipe or device that an open could block on or act upon), and each is removed while its lock
// is held and only if its name still names it: a holder that has just created its file and not
// yet locked it finds its name gone once it holds the lock, and makes another.
void remove_free_files(const fs::path& folder,
                       const std::function<bool(std::string_view name)>& wanted) {
  const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  std::vector<std::string> names;
  const int listed = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
  if (DIR* listing = listed < 0 ? nullptr : ::fdopendir(listed)) {
    while (const dirent* entry = ::readdir(listing)) {
      if (wanted(entry->d_name)) names.emplace_back(entry->d_name);
    }
    ::closedir(listing);
  } else if (listed >= 0) {
    ::close(listed);
  }
  for (const auto& name : names) {
    FileStatus seen{};
    if (::fstatat(dir, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(seen.st_mode)) {
      continue;
    }
    const int fd =
        ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    FileStatus opened{};
    if (::fstat(fd, &opened) == 0 && same_file(seen, opened) &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 && names_file(dir, name.c_str(), fd)) {
      ::unlinkat(dir, name.c_str(), 0);
    }
    ::close(fd);
  }
  ::close(dir);
}

std::string file_name_key(std::string_view name) { return std::string(name); }

}  // namespace corvelant::platform
