// Windows held files: created with CREATE_NEW and held by the handle that created it. That handle
// lets others read, write and delete (FFmpeg opens the file by name to write it, sharing only
// reading and writing, and the rename needs delete access), but any handle open on the file makes
// an open for exclusive use fail, and only such an open may clear a file as a leftover.
#include "platform/runtime/held_file.h"

#include <windows.h>

#include <utility>
#include <vector>

#include "platform/runtime/windows/process_start.h"
#include "platform/support/wide_text.h"

namespace corvelant::platform {

namespace fs = std::filesystem;

namespace {

HANDLE handle_of(std::intptr_t native) { return reinterpret_cast<HANDLE>(native); }

constexpr DWORD kNotPlain =
    FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;

}  // namespace

void HeldFile::release() {
  if (native_ != kNone) ::CloseHandle(handle_of(std::exchange(native_, kNone)));
}

Result<HeldFile, HeldFile::Refusal> HeldFile::create(const fs::path& path) {
  // Reading access, because a handle with access to attributes only would not stand in the way
  // of an exclusive open. No security attributes: the handle is not inheritable, so a child that
  // outlives the program does not keep the file held. The file is held from the moment it
  // exists, so no clear-up can come in between.
  const HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    // A name still being deleted answers "access denied" until its last handle closes.
    const bool taken = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ||
                       error == ERROR_SHARING_VIOLATION ||
                       (error == ERROR_ACCESS_DENIED &&
                        ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES);
    return Failure{taken ? Refusal::NameTaken : Refusal::Failed};
  }
  return HeldFile(path, reinterpret_cast<std::intptr_t>(handle));
}

Status HeldFile::replace(const fs::path& target) {
  if (!held()) return fail("the file is no longer held");
  // Renamed while still held: the move opens the file sharing everything, which the holding
  // handle allows, so no clear-up can take the file in between.
  if (!::MoveFileExW(path_.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    return fail(windows::system_error_text(::GetLastError()));
  }
  release();
  return ok_status();
}

void HeldFile::remove() {
  if (!held()) return;
  // Marked for deletion while held; the name goes at the latest when the handle closes.
  ::DeleteFileW(path_.c_str());
  release();
}

void remove_free_files(const fs::path& folder,
                       const std::function<bool(std::string_view name)>& wanted) {
  const fs::path where = folder.empty() ? fs::path(L".") : folder;
  WIN32_FIND_DATAW found{};
  const HANDLE listing = ::FindFirstFileExW((where / L"*").c_str(), FindExInfoBasic, &found,
                                            FindExSearchNameMatch, nullptr, 0);
  if (listing == INVALID_HANDLE_VALUE) return;
  std::vector<std::wstring> names;
  do {
    if ((found.dwFileAttributes & kNotPlain) == 0 && wanted(utf8_of(found.cFileName))) {
      names.emplace_back(found.cFileName);
    }
  } while (::FindNextFileW(listing, &found));
  ::FindClose(listing);

  for (const auto& name : names) {
    // Shared with no one: fails while any other handle is open on the file, which is what a
    // holder, or the FFmpeg writing the file, keeps. A link is opened as itself, never followed.
    const HANDLE handle =
        ::CreateFileW((where / name).c_str(), DELETE | FILE_READ_ATTRIBUTES, 0, nullptr,
                      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) continue;
    // Checked on the open file, which is what gets deleted: the name may have changed hands
    // since the listing.
    FILE_ATTRIBUTE_TAG_INFO kind{};
    if (::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &kind, sizeof kind) &&
        (kind.FileAttributes & kNotPlain) == 0) {
      FILE_DISPOSITION_INFO dispose{};
      dispose.DeleteFile = TRUE;
      ::SetFileInformationByHandle(handle, FileDispositionInfo, &dispose, sizeof dispose);
    }
    ::CloseHandle(handle);
  }
}

std::string file_name_key(std::string_view name) {
  auto wide = utf16_of(name);
  if (!wide || wide->empty()) return std::string(name);
  ::CharUpperBuffW(wide->data(), static_cast<DWORD>(wide->size()));
  return utf8_of(*wide);
}

}  // namespace corvelant::platform
