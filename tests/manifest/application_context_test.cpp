/*
 * Checks the application context that the manifest build produces: its identity, security and
 * build settings, its one main window, and its product information. It also checks that an
 * unparsable development server address or version fails the build with a report naming the
 * failing part. Most tests share one context, built on first use.
 */
#include "manifest/application_context.h"

#include <gtest/gtest.h>

namespace corvelant::manifest {
namespace {

using platform::ApplicationContext;

const ApplicationContext& built() {
  // Built once, on the first call, and shared by the tests that read it; a failed build is
  // recorded through ADD_FAILURE.
  static const ApplicationContext context = [] {
    auto result = build_application_context();
    if (!result) ADD_FAILURE() << result.error();
    return std::move(result).value();
  }();
  return context;
}

TEST(ApplicationContextTest, TwoBuildsAreEqual) {
  auto first = build_application_context();
  // One context comes from build_application_context and the other from context_thread_entry.
  // Their data fields must match, while each authority only has to be set.
  auto second = context_thread_entry();
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(first->manifest, second->manifest);
  EXPECT_EQ(first->product_info, second->product_info);
  EXPECT_EQ(first->assets, second->assets);
  EXPECT_EQ(first->default_window_icon, second->default_window_icon);
  EXPECT_NE(first->authority, nullptr);
  EXPECT_NE(second->authority, nullptr);
}

TEST(ApplicationContextTest, ManifestIdentityAndSettings) {
  const auto& m = built().manifest;
  EXPECT_EQ(m.product_name, "Corvelant");
  EXPECT_EQ(m.version, "0.1.0");
  EXPECT_EQ(m.identifier, "com.corvelant.app");
  EXPECT_EQ(m.identifier.size(), 17u);
  EXPECT_FALSE(m.main_binary_name);
  EXPECT_FALSE(m.tray_icon);
  EXPECT_FALSE(m.with_global_shell_object);
  EXPECT_FALSE(m.macos_private_api);
  EXPECT_FALSE(m.enable_gtk_app_id);
  EXPECT_TRUE(m.plugins.empty());

  const auto& s = m.security;
  EXPECT_FALSE(s.csp);
  EXPECT_FALSE(s.dev_csp);
  EXPECT_FALSE(s.freeze_prototype);
  EXPECT_FALSE(s.disable_csp_modification);
  EXPECT_FALSE(s.asset_protocol.enabled);
  EXPECT_TRUE(s.asset_protocol.scope.empty());
  EXPECT_EQ(s.pattern, platform::BridgePattern::Brownfield);
  EXPECT_TRUE(s.headers.empty());
  EXPECT_TRUE(s.capabilities.empty());

  const auto& b = m.build;
  // ASSERT stops the test here when there is no development URL, since the lines below dereference
  // it.
  ASSERT_TRUE(b.dev_url);
  EXPECT_EQ(b.dev_url->scheme, "http");
  EXPECT_EQ(b.dev_url->host, "localhost");
  EXPECT_EQ(b.dev_url->port, 3000);
  EXPECT_EQ(b.dev_url->path, "/");
  EXPECT_EQ(b.frontend_dist, "../dist");
  EXPECT_FALSE(b.before_dev_command);
  EXPECT_FALSE(b.before_build_command);
  EXPECT_FALSE(b.before_bundle_command);
  EXPECT_FALSE(b.features);

  // The icon list must match in this order, not merely as a set.
  const std::vector<std::string> icons = {"icons/32x32.png", "icons/128x128.png",
                                          "icons/128x128@2x.png", "icons/icon.icns",
                                          "icons/icon.ico"};
  EXPECT_EQ(m.packaging.icons, icons);
  EXPECT_TRUE(m.packaging.resources.empty());
  EXPECT_TRUE(m.packaging.file_associations.empty());
}

TEST(ApplicationContextTest, OneMainWindowWithTheTableValues) {
  const auto& windows = built().manifest.windows;
  ASSERT_EQ(windows.size(), 1u);
  const auto& w = windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Corvelant");
  EXPECT_EQ(w.width, 1200);
  EXPECT_EQ(w.height, 800);
  EXPECT_EQ(w.min_width, 1200);
  EXPECT_EQ(w.min_height, 800);
  EXPECT_TRUE(w.center);

  // Everything else is the shell's default: compare against a default window with the six
  // values above changed, so a stray setting anywhere shows.
  platform::WindowSettings expected;
  expected.title = "Corvelant";
  expected.width = 1200;
  expected.height = 800;
  expected.min_width = 1200;
  expected.min_height = 800;
  expected.center = true;
  EXPECT_EQ(w, expected);

  // These eleven flags are expected on and the sixteen below off; the loops report that some flag
  // in a list is wrong, not which one.
  const bool on[] = {w.create,   w.resizable,         w.maximizable,       w.minimizable,
                     w.closable, w.decorations,       w.visible,           w.focus,
                     w.shadow,   w.drag_drop_enabled, w.allow_link_preview};
  for (bool b : on) EXPECT_TRUE(b);
  const bool off[] = {w.fullscreen,
                      w.maximized,
                      w.transparent,
                      w.always_on_top,
                      w.always_on_bottom,
                      w.visible_on_all_workspaces,
                      w.content_protected,
                      w.skip_taskbar,
                      w.hidden_title,
                      w.accept_first_mouse,
                      w.incognito,
                      w.zoom_hotkeys_enabled,
                      w.browser_extensions_enabled,
                      w.javascript_disabled,
                      w.disable_input_accessory_view,
                      w.use_https_scheme};
  for (bool b : off) EXPECT_FALSE(b);
  // From here on, every optional setting must be unset.
  EXPECT_FALSE(w.x);
  EXPECT_FALSE(w.y);
  EXPECT_FALSE(w.max_width);
  EXPECT_FALSE(w.max_height);
  EXPECT_EQ(w.title_bar_style, platform::TitleBarStyle::Visible);
  EXPECT_FALSE(w.prevent_overflow);
  EXPECT_FALSE(w.user_agent);
  EXPECT_FALSE(w.proxy_url);
  EXPECT_FALSE(w.parent);
  EXPECT_FALSE(w.window_classname);
  EXPECT_FALSE(w.tabbing_identifier);
  EXPECT_FALSE(w.additional_browser_args);
  EXPECT_FALSE(w.window_effects);
  EXPECT_FALSE(w.theme);
  EXPECT_FALSE(w.background_color);
  EXPECT_FALSE(w.background_throttling);
  EXPECT_FALSE(w.devtools);
  EXPECT_FALSE(w.traffic_light_position);
}

TEST(ApplicationContextTest, ProductInfo) {
  const auto& p = built().product_info;
  EXPECT_EQ(p.name, "Corvelant");
  // The version must be 0.1.0 with both of its text parts empty.
  EXPECT_EQ(p.version, (platform::SemanticVersion{0, 1, 0, "", ""}));
  EXPECT_TRUE(p.version.pre_release.empty());
  EXPECT_EQ(p.authors, "Corvelant <support@corvelant.com>");
  // The length is checked too, so trailing or hidden characters show.
  EXPECT_EQ(p.authors.size(), 33u);
  EXPECT_EQ(p.description, "Audio/Video Process Application");
  EXPECT_EQ(p.package_name, "corvelant");
}

TEST(ApplicationContextTest, UnparsableAddressOrVersionFailsTheBuild) {
  // Each case pairs the texts given to the build with a phrase that its error report must contain.
  struct Case {
    ParsedTexts texts;
    const char* report_part;
  };
  // The first three addresses lack a scheme, hold a blank in the host, or are empty. The last
  // three versions lack a patch number, end in a bare hyphen, or are empty.
  const Case cases[] = {
      {{"localhost:3000", "0.1.0"}, "development server address"},
      {{"http://local host:3000/", "0.1.0"}, "development server address"},
      {{"", "0.1.0"}, "development server address"},
      {{"http://localhost:3000/", "0.1"}, "product version"},
      {{"http://localhost:3000/", "0.1.0-"}, "product version"},
      {{"http://localhost:3000/", ""}, "product version"},
  };
  for (const auto& c : cases) {
    // The trace names the case, since the loop alone would not say which texts gave a failure.
    SCOPED_TRACE(std::string(c.texts.dev_server_address) + " / " + std::string(c.texts.version));
    auto result = build_application_context_with(c.texts);
    // ASSERT ends the test at the first build that wrongly succeeds, as error() is read on the
    // next line.
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().find(c.report_part), std::string::npos) << result.error();
  }
  // Default ParsedTexts must build, so each failure above comes from the altered text alone.
  EXPECT_TRUE(build_application_context_with(ParsedTexts{}).ok());
}

}  // namespace
}  // namespace corvelant::manifest
