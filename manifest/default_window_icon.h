#pragma once

// The default window icon: the executable's 32-pixel icon, decoded when the program is built.

#include <cstddef>
#include <cstdint>
#include <span>

namespace corvelant::manifest {

inline constexpr std::uint32_t kDefaultWindowIconSide = 32;
inline constexpr std::size_t kDefaultWindowIconBytes =
    std::size_t{kDefaultWindowIconSide} * kDefaultWindowIconSide * 4;

// RGBA, rows top to bottom, in the program's constant data.
std::span<const std::uint8_t, kDefaultWindowIconBytes> default_window_icon_pixels();

}  // namespace corvelant::manifest
