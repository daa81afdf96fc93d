/*
 * Builds the application context from compiled-in constants and two parsed texts. The manifest
 * gets the product name, the version text, one main window, the development server address and the
 * packaging icons. The embedded asset table, product info, permission authority and default window
 * icon follow. Each parse failure returns at once with a labelled error, so a caller never
 * receives a partly filled context.
 */
#include "manifest/application_context.h"

#include <string>

#include "manifest/asset_table.h"
#include "manifest/default_window_icon.h"
#include "manifest/permissions.h"
#include "platform/support/semver.h"
#include "platform/support/web_address.h"

namespace corvelant::manifest {

using platform::ApplicationContext;
using platform::Result;

namespace {
constexpr std::string_view kProductName = "Corvelant";
constexpr std::string_view kIdentifier = "com.corvelant.app";
constexpr std::string_view kFrontendDist = "../dist";
// Referenced by the ProductInfo, never copied.
constexpr std::string_view kAuthors = "Corvelant <support@corvelant.com>";
constexpr std::string_view kDescription = "Audio/Video Process Application";
constexpr std::string_view kPackageName = "corvelant";
constexpr std::string_view kPackagingIcons[] = {
    "icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
    "icons/icon.icns", "icons/icon.ico",
};

// The minimum size equals the opening size of 1200 by 800, so the window can grow but never shrink
// below what it opens at.
platform::WindowSettings main_window() {
  platform::WindowSettings window;
  window.label = "main";
  window.url = "index.html";
  window.title = std::string(kProductName);
  window.width = 1200;
  window.height = 800;
  window.min_width = 1200;
  window.min_height = 800;
  window.center = true;
  return window;
}
}  // namespace

Result<ApplicationContext> build_application_context_with(const ParsedTexts& texts) {
  ApplicationContext context;
  platform::ApplicationManifest& manifest = context.manifest;

  manifest.product_name = std::string(kProductName);
  // The raw version text goes into the manifest before it is checked; a bad version still fails
  // the whole build further down.
  manifest.version = std::string(texts.version);
  manifest.identifier = std::string(kIdentifier);

  manifest.windows.push_back(main_window());

  // A bad address fails as "development server address: " followed by the parser's own message.
  auto dev_url = platform::parse_web_address(texts.dev_server_address);
  if (!dev_url) return platform::fail("development server address: " + dev_url.error());
  manifest.build.dev_url = std::move(dev_url).value();
  manifest.build.frontend_dist = std::string(kFrontendDist);

  manifest.packaging.icons.assign(std::begin(kPackagingIcons), std::end(kPackagingIcons));

  // Security, the shell flags and the plug-in map keep their defaults: no policy, nothing frozen,
  // no asset protocol, the brownfield bridge, no global script object, no plug-in settings.

  context.assets = embedded_asset_table();

  // The same version text is parsed again here: the product info keeps the parsed semantic
  // version, while the manifest keeps the text.
  auto version = platform::parse_semantic_version(texts.version);
  if (!version) return platform::fail("product version: " + version.error());
  context.product_info.name = std::string(kProductName);
  context.product_info.version = std::move(version).value();
  context.product_info.authors = kAuthors;
  context.product_info.description = kDescription;
  context.product_info.package_name = kPackageName;

  context.authority = build_permission_authority();

  // The span holds 32 × 32 × 4 = 4096 RGBA bytes, matching the width and height given beside it.
  context.default_window_icon = {default_window_icon_pixels(), kDefaultWindowIconSide,
                                 kDefaultWindowIconSide};
  return context;
}

Result<ApplicationContext> build_application_context() {
  return build_application_context_with(ParsedTexts{});
}

Result<ApplicationContext> context_thread_entry() { return build_application_context(); }

}  // namespace corvelant::manifest
