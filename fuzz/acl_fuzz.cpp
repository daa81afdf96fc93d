// Feeds random keys, labels, origins, paths, addresses and patterns to the permission authority
// and the scope checks, and holds the answers to what must always be true of them.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "manifest/permissions.h"
#include "platform/acl/acl_model.h"
#include "platform/acl/scope.h"
#include "platform/acl/wildcard.h"

namespace {

using corvelant::platform::CommandScope;
using corvelant::platform::Json;
using corvelant::platform::RequestOrigin;

void check(bool condition) {
  if (!condition) std::abort();
}

// The textbook table over (pattern prefix, text prefix): slower, but plainly right.
bool reference_match(std::string_view pattern, std::string_view text) {
  std::vector<std::vector<char>> match(pattern.size() + 1, std::vector<char>(text.size() + 1, 0));
  match[0][0] = 1;
  for (std::size_t i = 1; i <= pattern.size(); ++i) {
    for (std::size_t j = 0; j <= text.size(); ++j) {
      if (pattern[i - 1] == '*') {
        match[i][j] = match[i - 1][j] || (j > 0 && match[i][j - 1]);
      } else {
        match[i][j] = j > 0 && match[i - 1][j - 1] && pattern[i - 1] == text[j - 1];
      }
    }
  }
  return match[pattern.size()][text.size()] != 0;
}

const corvelant::platform::PermissionAuthority& authority() {
  static const auto kAuthority = corvelant::manifest::build_permission_authority();
  return *kAuthority;
}

const corvelant::platform::PagePermissions& page() {
  static const auto kPage = corvelant::manifest::build_page_permissions();
  return kPage;
}

std::optional<std::string> fake_dirs(std::string_view variable) {
  if (variable == "HOME") return "/nonexistent-fuzz/home";
  if (variable == "DOWNLOAD") return "/nonexistent-fuzz/home/Downloads";
  if (variable == "APPDATA") return "/nonexistent-fuzz/data/app";
  if (variable == "RESOURCE") return "/nonexistent-fuzz/opt";
  return std::nullopt;
}

const char* const kPieces[] = {"plugin:",
                               "|",
                               "main",
                               "*",
                               "**",
                               "/",
                               "..",
                               ".",
                               "$HOME",
                               "$DOWNLOAD",
                               "$APPDATA",
                               "$RESOURCE",
                               "https://",
                               "javascript:",
                               "file:",
                               "data:",
                               "/nonexistent-fuzz/home",
                               "/etc",
                               "\t"};

// Random text that often contains the pieces the checks care about.
std::string fuzzed_text(FuzzedDataProvider& in) {
  std::string text;
  const int parts = in.ConsumeIntegralInRange(0, 6);
  for (int i = 0; i < parts; ++i) {
    if (in.ConsumeBool()) {
      text += kPieces[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kPieces) - 1)];
    } else {
      text += in.ConsumeRandomLengthString(16);
    }
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);

  // The authority: an admitted request is one the page's grant holds, from the own page in "main".
  const std::string key = fuzzed_text(in);
  const bool local = in.ConsumeBool();
  const RequestOrigin origin{local ? RequestOrigin::Kind::Local : RequestOrigin::Kind::Remote,
                             fuzzed_text(in)};
  const std::string window = in.ConsumeBool() ? std::string("main") : fuzzed_text(in);
  const std::string webview = fuzzed_text(in);
  const auto decision = authority().resolve(key, origin, window, webview);
  if (decision.allowed) {
    check(local && window == "main" && page().allowed_keys.contains(key));
    check(decision.error.empty());
  } else {
    check(decision.error == "Command " + key + " not allowed by ACL");
    check(!(local && window == "main" && page().allowed_keys.contains(key)));
  }

  // The wildcard matcher against the reference.
  const std::string pattern = in.ConsumeRandomLengthString(12);
  const std::string text = in.ConsumeRandomLengthString(24);
  check(corvelant::platform::wildcard_match(pattern, text) == reference_match(pattern, text));

  // Paths: with the page's four folders, anything admitted lies below one of them once resolved.
  CommandScope paths;
  for (const char* p : {"$HOME/**", "$APPDATA/**", "$RESOURCE/**", "$DOWNLOAD/**"}) {
    paths.allowed.push_back(Json{{"path", p}});
  }
  const std::string path = fuzzed_text(in);
  if (corvelant::platform::path_allowed(path, paths, fake_dirs)) {
    auto resolved = corvelant::platform::resolve_scope_path(path);
    check(resolved.has_value());
    const std::string r = *resolved + "/";
    check(r.starts_with("/nonexistent-fuzz/home/") ||
          r.starts_with("/nonexistent-fuzz/data/app/") || r.starts_with("/nonexistent-fuzz/opt/"));
  }
  // Random patterns, allowed and denied: no crash, and a denial of "/**" refuses everything.
  CommandScope random;
  const int entries = in.ConsumeIntegralInRange(0, 4);
  for (int i = 0; i < entries; ++i) {
    random.allowed.push_back(Json{{"path", fuzzed_text(in)}});
    random.allowed.push_back(Json{{"url", fuzzed_text(in)}});
  }
  (void)corvelant::platform::path_allowed(path, random, fake_dirs);
  random.denied.push_back(Json{{"path", "/**"}});
  check(!corvelant::platform::path_allowed(path, random, fake_dirs));

  // Addresses: the refused schemes stay refused even under a pattern that admits everything.
  const std::string url = fuzzed_text(in);
  CommandScope everything;
  everything.allowed.push_back(Json{{"url", "*"}});
  const bool admitted = corvelant::platform::url_allowed(url, everything);
  std::string folded;
  for (char c : url) {
    if (c == '\t' || c == '\n' || c == '\r') continue;
    if (folded.empty() && static_cast<unsigned char>(c) <= 0x20) continue;
    folded += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  if (folded.starts_with("javascript:") || folded.starts_with("file:") ||
      folded.starts_with("data:")) {
    check(!admitted);
  }
  (void)corvelant::platform::url_allowed(url, random);
  return 0;
}
