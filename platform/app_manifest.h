#pragma once

// The compiled-in description of the application that the shell starts from: identity, the
// windows, security, build and packaging settings, and the product information.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/support/json.h"
#include "platform/support/semver.h"
#include "platform/support/web_address.h"

namespace corvelant::platform {

enum class TitleBarStyle { Visible, Transparent, Overlay };
enum class WindowTheme { Light, Dark };
enum class BackgroundThrottling { Disabled, Suspend, Throttle };

struct LogicalPosition {
  double x = 0;
  double y = 0;

  friend bool operator==(const LogicalPosition&, const LogicalPosition&) = default;
};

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
  TitleBarStyle title_bar_style = TitleBarStyle::Visible;
  // Absent unless set: the shell then uses the platform's behaviour.
  std::optional<bool> prevent_overflow;
  std::optional<std::string> user_agent;
  std::optional<std::string> proxy_url;
  std::optional<std::string> parent;  // label of the parent window
  std::optional<std::string> window_classname;
  std::optional<std::string> tabbing_identifier;
  std::optional<std::string> additional_browser_args;
  std::optional<std::vector<std::string>> window_effects;
  std::optional<WindowTheme> theme;
  std::optional<std::uint32_t> background_color;  // 0xRRGGBBAA
  std::optional<BackgroundThrottling> background_throttling;
  std::optional<bool> devtools;
  std::optional<LogicalPosition> traffic_light_position;

  friend bool operator==(const WindowSettings&, const WindowSettings&) = default;
};

// How the page's script reaches the shell: directly, or through an isolating frame.
enum class BridgePattern { Brownfield, Isolation };

// Serving local files to the page by their path.
struct AssetProtocolSettings {
  bool enabled = false;
  std::vector<std::string> scope;

  friend bool operator==(const AssetProtocolSettings&, const AssetProtocolSettings&) = default;
};

struct SecuritySettings {
  std::optional<std::string> csp;      // nothing: the shell adds no policy to what it serves
  std::optional<std::string> dev_csp;  // likewise while developing
  bool freeze_prototype = false;
  bool disable_csp_modification = false;
  AssetProtocolSettings asset_protocol;
  BridgePattern pattern = BridgePattern::Brownfield;
  std::map<std::string, std::string> headers;  // extra response headers
  std::vector<std::string> capabilities;       // permissions arrive resolved instead

  friend bool operator==(const SecuritySettings&, const SecuritySettings&) = default;
};

struct BuildSettings {
  std::optional<WebAddress> dev_url;  // only a development build uses it
  std::string frontend_dist;          // a folder, so the page comes from the asset table
  std::optional<std::string> before_dev_command;
  std::optional<std::string> before_build_command;
  std::optional<std::string> before_bundle_command;
  std::optional<std::vector<std::string>> features;

  friend bool operator==(const BuildSettings&, const BuildSettings&) = default;
};

struct WindowsPackaging {
  std::string webview_install_mode = "download-bootstrapper";
  bool allow_downgrades = true;
  std::optional<std::string> certificate_thumbprint;

  friend bool operator==(const WindowsPackaging&, const WindowsPackaging&) = default;
};

struct MacPackaging {
  std::string minimum_system_version = "10.13";
  std::optional<std::string> signing_identity;

  friend bool operator==(const MacPackaging&, const MacPackaging&) = default;
};

struct LinuxPackaging {
  std::vector<std::string> depends;

  friend bool operator==(const LinuxPackaging&, const LinuxPackaging&) = default;
};

struct PackagingSettings {
  bool active = true;
  std::string targets = "all";
  std::vector<std::string> icons;
  std::unordered_map<std::string, std::string> resources;  // source path -> installed path
  std::unordered_map<std::string, std::string> file_associations;
  WindowsPackaging windows;
  MacPackaging macos;
  LinuxPackaging linux_packaging;

  friend bool operator==(const PackagingSettings&, const PackagingSettings&) = default;
};

struct ApplicationManifest {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::optional<std::string> main_binary_name;
  std::vector<WindowSettings> windows;
  SecuritySettings security;
  std::optional<std::string> tray_icon;
  // Whether the shell publishes its script interface to the page as a global object.
  bool with_global_shell_object = false;
  bool macos_private_api = false;
  bool enable_gtk_app_id = false;
  BuildSettings build;
  PackagingSettings packaging;
  std::unordered_map<std::string, Json> plugins;  // settings per plug-in name

  friend bool operator==(const ApplicationManifest&, const ApplicationManifest&) = default;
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
    return a.rgba.data() == b.rgba.data() && a.rgba.size() == b.rgba.size() && a.width == b.width &&
           a.height == b.height;
  }
};

}  // namespace corvelant::platform
