#pragma once

// The compiled-in description of the application that the shell starts from: identity, the
// windows, security, build and packaging settings, and the product information.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace corvelant::platform {

// One window, named by the shell's window-configuration keys.
struct WindowSettings {
  std::string label = "main";
  std::string url = "index.html";  // a page of the own origin
  std::string title;
  double width = 800;
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  std::optional<double> x;
  std::optional<double> y;
  bool center = false;
  bool create = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool visible = true;
  bool focus = true;
  bool shadow = true;
  bool drag_drop_enabled = true;
  bool allow_link_preview = true;
  bool fullscreen = false;
  bool maximized = false;
  bool transparent = false;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  bool hidden_title = false;
  bool accept_first_mouse = false;
  bool incognito = false;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool javascript_disabled = false;
  bool disable_input_accessory_view = false;
  bool use_https_scheme = false;

  friend bool operator==(const WindowSettings&, const WindowSettings&) = default;
};

struct ApplicationManifest {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowSettings> windows;
  // Further settings (security, build, packaging, plug-ins) are added with the full context.

  friend bool operator==(const ApplicationManifest&, const ApplicationManifest&) = default;
};

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;
  std::string build_metadata;

  friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

struct ProductInfo {
  std::string name;
  SemanticVersion version;
  std::string_view authors;
  std::string_view description;
  std::string_view package_name;

  friend bool operator==(const ProductInfo&, const ProductInfo&) = default;
};

// An RGBA image in constant data: rows top to bottom, four bytes a pixel.
struct IconView {
  std::span<const std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  friend bool operator==(const IconView& a, const IconView& b) {
    return a.rgba.data() == b.rgba.data() && a.rgba.size() == b.rgba.size() &&
           a.width == b.width && a.height == b.height;
  }
};

}  // namespace corvelant::platform
