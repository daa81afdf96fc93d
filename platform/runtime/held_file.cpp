// What a held file does the same on every system: owning and handing on its descriptor or handle.
// Creating, releasing, replacing and clearing are the systems' own (posix/, windows/).
#include "platform/runtime/held_file.h"

#include <utility>

namespace corvelant::platform {

HeldFile::HeldFile(std::filesystem::path path, std::intptr_t native)
    : path_(std::move(path)), native_(native) {}

HeldFile::HeldFile(HeldFile&& other) noexcept
    : path_(std::move(other.path_)), native_(std::exchange(other.native_, kNone)) {}

HeldFile& HeldFile::operator=(HeldFile&& other) noexcept {
  if (this != &other) {
    release();
    path_ = std::move(other.path_);
    native_ = std::exchange(other.native_, kNone);
  }
  return *this;
}

HeldFile::~HeldFile() { release(); }

}  // namespace corvelant::platform
