#include "platform/bridge/event_registry.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace corvelant::platform {
namespace {

TEST(EventNameTest, LettersDigitsAndFourMarks) {
  for (const char* good : {"conversion_progress", "a-b/c:d_e", "X9"}) {
    EXPECT_TRUE(is_valid_event_name(good)) << good;
  }
  for (const char* bad : {"", "with space", "quote\"", "back\\slash", "é", "a.b", "a\nb"}) {
    EXPECT_FALSE(is_valid_event_name(bad)) << bad;
  }
}

struct TargetCase {
  const char* json;
  std::string error;  // empty: parses
  bool reaches_main;
};

void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.json; }

class TargetTest : public ::testing::TestWithParam<TargetCase> {};

TEST_P(TargetTest, ParsesAndMatchesByLabel) {
  auto target = EventTarget::from_json(Json::parse(GetParam().json));
  if (!GetParam().error.empty()) {
    ASSERT_FALSE(target.ok());
    EXPECT_EQ(target.error(), GetParam().error);
    return;
  }
  ASSERT_TRUE(target.ok()) << target.error();
  EXPECT_EQ(target->reaches("main", "main"), GetParam().reaches_main);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TargetTest,
    ::testing::Values(
        TargetCase{R"({"kind":"Any"})", "", true}, TargetCase{R"({"kind":"App"})", "", true},
        TargetCase{R"({"kind":"Window","label":"main"})", "", true},
        TargetCase{R"({"kind":"Window","label":"other"})", "", false},
        TargetCase{R"({"kind":"Webview","label":"main"})", "", true},
        TargetCase{R"({"kind":"WebviewWindow","label":"other"})", "", false},
        TargetCase{R"({"kind":"AnyLabel","label":"main"})", "", true},
        TargetCase{R"({"kind":"Window"})", "the event target kind Window needs a string \"label\"",
                   false},
        TargetCase{R"({"kind":"Everywhere"})", "unknown event target kind \"Everywhere\"", false},
        TargetCase{R"("Any")", "an event target must be an object with a \"kind\"", false},
        TargetCase{R"({"kind":3})", "an event target must be an object with a \"kind\"", false}));

TEST(EventRegistryTest, MatchesByNameInRegistrationOrderAndForgetsOnUnlisten) {
  EventRegistry registry;
  const auto a = registry.listen("progress", "main", "main", 10);
  const auto other = registry.listen("other", "main", "main", 11);
  const auto b = registry.listen("progress", "second", "second", 12);
  EXPECT_NE(a, b);

  auto all = registry.match("progress", std::nullopt);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].handler, 10u);
  EXPECT_EQ(all[0].event_id, a);
  EXPECT_EQ(all[1].webview_label, "second");

  auto to_main = registry.match("progress", EventTarget{EventTarget::Kind::Window, "main"});
  ASSERT_EQ(to_main.size(), 1u);
  EXPECT_EQ(to_main[0].event_id, a);

  // Unlisten needs the right name and the web view that listened.
  EXPECT_FALSE(registry.unlisten("other", a, "main"));
  EXPECT_FALSE(registry.unlisten("progress", a, "second"));
  EXPECT_TRUE(registry.unlisten("progress", a, "main"));
  EXPECT_FALSE(registry.unlisten("progress", a, "main"));
  EXPECT_EQ(registry.match("progress", std::nullopt).size(), 1u);

  registry.forget_webview("main");
  EXPECT_TRUE(registry.match("other", std::nullopt).empty());
  EXPECT_EQ(registry.size(), 1u);
  (void)other;
}

TEST(EventRegistryTest, ListenAndMatchFromManyThreads) {
  EventRegistry registry;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&registry, t] {
      for (int i = 0; i < 500; ++i) {
        registry.listen("e", "main", "main", static_cast<std::uint64_t>(t));
        (void)registry.match("e", std::nullopt);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  auto all = registry.match("e", std::nullopt);
  ASSERT_EQ(all.size(), 2000u);
  std::set<std::uint32_t> ids;
  for (const auto& d : all) ids.insert(d.event_id);
  EXPECT_EQ(ids.size(), 2000u);
}

TEST(DeliveryTest, ItemsAreJsonTheScriptCarries) {
  const std::string item =
      delivery_item_json(EventDelivery{"main", 7, 3}, "conversion_progress",
                         Json{{"progress", 100}, {"output_path", "C:\\a \"b\".mp3"}}.dump());
  EXPECT_EQ(Json::parse(item),
            Json::parse(R"([7,{"event":"conversion_progress","id":3,"payload":)"
                        R"({"progress":100,"output_path":"C:\\a \"b\".mp3"}}])"));
  EXPECT_EQ(delivery_script("[" + item + "]"), "window.__CORVELANT_IPC_DELIVER__([" + item + "]);");
}

}  // namespace
}  // namespace corvelant::platform
