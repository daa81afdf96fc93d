/*
 * Checks the event side of the page bridge: which event names are accepted, how a JSON event
 * target decides whether it reaches the window and web view labelled "main", how the registry
 * hands out listener ids and finds listeners, and how deliveries are grouped and batched into the
 * script sent to a page. The registry test calls listen, match, unlisten and forget_webview in
 * turn on one registry, so each expectation depends on the calls before it. The delivery tests
 * feed delivery_items into a queue, drain it with take_batch and wrap the result with
 * delivery_script.
 */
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
  // An empty name, whitespace, a quote, a backslash, a non-ASCII byte, a dot and a line feed all
  // fail; only letters, digits and the marks - / : _ pass.
  for (const char* bad : {"", "with space", "quote\"", "back\\slash", "é", "a.b", "a\nb"}) {
    EXPECT_FALSE(is_valid_event_name(bad)) << bad;
  }
}

// An empty error means from_json must succeed, and reaches_main then says whether the target
// reaches "main" as both window and web view label.
struct TargetCase {
  const char* json;
  std::string error;  // empty: parses
  bool reaches_main;
};

// Lets gtest print a failing case as its JSON text.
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
  // reaches takes the window label and then the web view label, so with "main" for both, a Window,
  // Webview, WebviewWindow or AnyLabel target reaches only when its label is "main".
  EXPECT_EQ(target->reaches("main", "main"), GetParam().reaches_main);
}

// Any and App reach whatever the labels; a labelled kind without a string label, an unknown kind,
// a non-object and a non-string kind each fail with their own text.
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
  // listen takes the event name, window label, web view label and handler number, and returns the
  // event id that match results and unlisten use.
  const auto a = registry.listen("progress", "main", "main", 10);
  const auto other = registry.listen("other", "main", "main", 11);
  const auto b = registry.listen("progress", "second", "second", 12);
  EXPECT_NE(a, b);

  // With no target, match returns every listener of the name in registration order, so a (handler
  // 10) precedes b and the listener of "other" is left out.
  auto all = registry.match("progress", std::nullopt);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].handler, 10u);
  EXPECT_EQ(all[0].event_id, a);
  EXPECT_EQ(all[1].webview_label, "second");

  // A Window target labelled "main" drops b, whose window is "second".
  auto to_main = registry.match("progress", EventTarget{EventTarget::Kind::Window, "main"});
  ASSERT_EQ(to_main.size(), 1u);
  EXPECT_EQ(to_main[0].event_id, a);

  // Unlisten needs the right name and the web view that listened.
  EXPECT_FALSE(registry.unlisten("other", a, "main"));
  // The right id from the wrong web view is refused.
  EXPECT_FALSE(registry.unlisten("progress", a, "second"));
  EXPECT_TRUE(registry.unlisten("progress", a, "main"));
  // A second unlisten of the same id reports false: a listener is removed once.
  EXPECT_FALSE(registry.unlisten("progress", a, "main"));
  EXPECT_EQ(registry.match("progress", std::nullopt).size(), 1u);

  // Drops every listener registered by the web view "main", here the one left for "other", so only
  // b remains.
  registry.forget_webview("main");
  EXPECT_TRUE(registry.match("other", std::nullopt).empty());
  EXPECT_EQ(registry.size(), 1u);
  (void)other;
}

// Four threads each register 500 listeners under one name while matching; afterwards all 2000 must
// be listed and every event id must differ.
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

TEST(DeliveryTest, OneEmitHoldsItsPayloadOncePerWebViewWhateverItsListeners) {
  // Listeners of two views, interleaved as they registered; a payload with characters JSON escapes.
  constexpr int kListeners = 100;
  std::vector<EventDelivery> deliveries;
  // Listeners with i % 10 == 3 belong to "other", giving 90 for "main" and 10 for "other";
  // handlers start at 1000 and event ids at 1.
  for (int i = 0; i < kListeners; ++i) {
    deliveries.push_back(EventDelivery{i % 10 == 3 ? "other" : "main",
                                       static_cast<std::uint64_t>(1000 + i),
                                       static_cast<std::uint32_t>(i + 1)});
  }
  const Json payload{
      {"progress", 100}, {"output_path", "C:\\a \"b\".mp3"}, {"filler", std::string(4096, 'x')}};
  const std::string payload_json = payload.dump();
  auto items = delivery_items(deliveries, "conversion_progress", payload_json);
  // Groups deliveries by web view in the order each view first appears, so "main" (i = 0) comes
  // first; each item counts the listeners it carries.
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].first, "main");
  EXPECT_EQ(items[1].first, "other");
  EXPECT_EQ(items[0].second.listeners, 90u);
  EXPECT_EQ(items[1].second.listeners, 10u);

  std::deque<QueuedEvent> queue;
  for (auto& [label, item] : items) queue.push_back(std::move(item));
  // Limits of 1000 listeners and 1 MiB fit both items, so one batch drains the queue.
  const std::string script = delivery_script(take_batch(queue, 1000, 1 << 20));
  EXPECT_TRUE(queue.empty());
  // What the page is sent holds the payload once per view, not once per listener.
  std::size_t copies = 0;
  // Counts every place the serialized payload appears in the script; two means one copy per view.
  for (auto at = script.find(payload_json); at != std::string::npos;
       at = script.find(payload_json, at + 1)) {
    ++copies;
  }
  EXPECT_EQ(copies, 2u);
  // Bounds the script to the two payloads plus at most 16 bytes per listener for its handler and
  // id pair and the surrounding text.
  EXPECT_LT(script.size(), 2 * payload_json.size() + kListeners * 16);

  const std::string prefix = "window.__CORVELANT_IPC_DELIVER__(";
  ASSERT_EQ(script.substr(0, prefix.size()), prefix);
  ASSERT_EQ(script.substr(script.size() - 2), ");");
  // Strips the call prefix and the closing ");" so the batch parses as JSON: one [event name,
  // [[handler, event id], ...], payload] array per view.
  const Json batch = Json::parse(script.substr(prefix.size(), script.size() - prefix.size() - 2));
  Json main_listeners = Json::array();
  Json other_listeners = Json::array();
  // Builds the expected listener lists from the same deliveries, so the comparison checks their
  // order too.
  for (const auto& d : deliveries) {
    (d.webview_label == "main" ? main_listeners : other_listeners)
        .push_back(Json::array({d.handler, d.event_id}));
  }
  EXPECT_EQ(batch, Json::array({Json::array({"conversion_progress", main_listeners, payload}),
                                Json::array({"conversion_progress", other_listeners, payload})}));
}

TEST(DeliveryTest, BatchesBoundListenersAndBytesButNeverSplitAnEvent) {
  // The item bytes only set a size; their content does not matter to batching.
  const auto event = [](std::size_t listeners, std::size_t bytes) {
    return QueuedEvent{std::string(bytes, 'e'), listeners};
  };
  struct Case {
    const char* name;
    std::vector<QueuedEvent> queue;
    std::size_t max_listeners;
    std::size_t max_bytes;
    std::vector<std::size_t> batch_sizes;  // events per batch
  };
  // First case: listeners 1 + 2 = 3 fit under 4, and the next event would make 5, so the first
  // batch takes two events and the last two (2 + 1) form the second. Third case: two 40-byte items
  // make 83 bytes, and a third would pass 100.
  const Case cases[] = {
      {"listeners add up across events",
       {event(1, 1), event(2, 1), event(2, 1), event(1, 1)},
       4,
       1000,
       {2, 2}},
      {"an event for more listeners than a batch goes alone",
       {event(1, 1), event(9, 1), event(1, 1)},
       4,
       1000,
       {1, 1, 1}},
      {"bytes bound a batch", {event(1, 40), event(1, 40), event(1, 40)}, 100, 100, {2, 1}},
      {"an event larger than a batch goes alone", {event(1, 500), event(1, 1)}, 100, 100, {1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::deque<QueuedEvent> queue(c.queue.begin(), c.queue.end());
    std::vector<std::size_t> sizes;
    while (!queue.empty()) {
      const std::size_t before = queue.size();
      const std::string batch = take_batch(queue, c.max_listeners, c.max_bytes);
      // Each call must take at least one event, even one beyond both limits, or the loop would
      // never end.
      ASSERT_LT(queue.size(), before);
      sizes.push_back(before - queue.size());
      // A batch is a JSON array of item texts: two brackets and a comma between neighbours, so two
      // 40-byte items give 2 + 1 + 80 = 83 bytes.
      std::size_t expected_bytes = 2 + sizes.back() - 1;  // brackets and commas
      for (std::size_t i = 0; i < sizes.back(); ++i) {
        // c.queue.size() - before is the original index of the first event taken in this round, so
        // this sums the items just removed.
        expected_bytes += c.queue[c.queue.size() - before + i].item_json.size();
      }
      EXPECT_EQ(batch.size(), expected_bytes);
    }
    EXPECT_EQ(sizes, c.batch_sizes);
  }
}

}  // namespace
}  // namespace corvelant::platform
