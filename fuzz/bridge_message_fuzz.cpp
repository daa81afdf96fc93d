// The page bridge's decoder fed what hostile page script could post: any text, messages nested to
// any depth (far past what the fuzzer's input size would allow written out), and objects of many
// members, repeated names among them. Whatever decodes is then handled as the shell handles page
// JSON: copied, compared, written into an answer, its members looked up. A crash, an escaping
// exception, a stack overflow or a decoded value deeper than the limit is a finding.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/bridge/bridge_message.h"
#include "platform/bridge/invocation.h"

namespace {

using corvelant::platform::decode_bridge_message;
using corvelant::platform::encode_bridge_reply;
using corvelant::platform::Invocation;
using corvelant::platform::InvocationReply;
using corvelant::platform::Json;
using corvelant::platform::kMaxArgumentDepth;

void require(bool condition) {
  if (!condition) std::abort();
}

constexpr std::string_view kHead = R"({"token":"t","cmd":"c","args":)";

// Arrays and objects nested `depth` levels, each level's kind taken from `kinds`, around `inner`.
std::string nested_message(std::size_t depth, const std::string& kinds, const std::string& inner) {
  std::string text(kHead);
  std::string closers;
  for (std::size_t i = 0; i < depth; ++i) {
    const bool object = !kinds.empty() && (kinds[i % kinds.size()] & 1) != 0;
    text += object ? "{\"k\":" : "[";
    closers += object ? '}' : ']';
  }
  text += inner;
  text.append(closers.rbegin(), closers.rend());
  return text + "}";
}

// One object of `count` members whose names repeat after `distinct`.
std::string wide_message(std::size_t count, std::size_t distinct, const std::string& value) {
  std::string text(kHead);
  text += '{';
  for (std::size_t i = 0; i < count; ++i) {
    if (i != 0) text += ',';
    text += "\"m" + std::to_string(i % (distinct + 1)) + "\":" + value;
  }
  return text + "}}";
}

// Depth of a value, counted without recursion.
std::size_t depth_of(const Json& root) {
  std::size_t deepest = 0;
  std::vector<std::pair<const Json*, std::size_t>> stack{{&root, 1}};
  while (!stack.empty()) {
    auto [value, depth] = stack.back();
    stack.pop_back();
    if (!value->is_structured()) continue;
    deepest = std::max(deepest, depth);
    for (const auto& child : *value) stack.emplace_back(&child, depth + 1);
  }
  return deepest;
}

// Up to 2^max_bits, small sizes as likely as large ones, so that most runs stay quick.
std::size_t any_size(FuzzedDataProvider& input, int max_bits) {
  const int bits = input.ConsumeIntegralInRange<int>(0, max_bits);
  return input.ConsumeIntegralInRange<std::size_t>(0, std::size_t{1} << bits);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  std::string text;
  switch (input.ConsumeIntegralInRange<int>(0, 2)) {
    case 0:
      text = input.ConsumeRemainingBytesAsString();
      break;
    case 1: {
      const std::size_t depth = any_size(input, 17);
      const std::string kinds = input.ConsumeRandomLengthString(16);
      text = nested_message(depth, kinds, input.ConsumeRemainingBytesAsString());
      break;
    }
    default: {
      const std::size_t count = any_size(input, 14);
      const auto distinct = input.ConsumeIntegralInRange<std::size_t>(0, count);
      text = wide_message(count, distinct, input.ConsumeRemainingBytesAsString());
      break;
    }
  }

  auto decoded = decode_bridge_message(text);
  if (!decoded) {
    require(!decoded.error().empty());
    return 0;
  }
  const auto* body = std::get_if<Json>(&decoded->body);
  if (body == nullptr) return 0;
  require(depth_of(*body) <= kMaxArgumentDepth);
  const Json copy = *body;
  require(copy == *body);
  const std::string reply = encode_bridge_reply(true, copy);
  require(!reply.empty());
  Invocation invocation(std::move(decoded->command), std::move(decoded->body), nullptr,
                        std::make_shared<InvocationReply>(nullptr));
  (void)invocation.member("payload");
  (void)invocation.string_arg("c", "m0");
  return 0;
}
