// Reads command arguments out of arbitrary JSON as the conversion commands do, and checks that
// a string member comes back exactly and anything else gets the error text, never a crash or an
// exception (the page sends whatever it likes).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/bridge/invocation.h"
#include "platform/support/json.h"

namespace {

using corvelant::platform::Invocation;
using corvelant::platform::InvocationReply;
using corvelant::platform::Json;
using corvelant::platform::RawBytes;

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const bool as_bytes = input.ConsumeBool();
  const std::string key =
      input.ConsumeBool() ? std::string("inputPath") : input.ConsumeRandomLengthString(16);
  const std::string text = input.ConsumeRemainingBytesAsString();

  corvelant::platform::InvokeBody body;
  if (as_bytes) {
    body = RawBytes(text.begin(), text.end());
  } else {
    Json parsed = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded()) return 0;
    body = std::move(parsed);
  }
  Invocation invocation("convert_audio", std::move(body), nullptr,
                        std::make_shared<InvocationReply>(nullptr));
  const auto result = invocation.string_arg("convert_audio", key);

  const Json* member = invocation.member(key);
  if (member != nullptr && member->is_string()) {
    require(result.ok());
    require(result.value() == member->get<std::string>());
  } else {
    require(!result.ok());
    const std::string prefix = "invalid args `" + key + "` for command `convert_audio`: ";
    require(result.error().rfind(prefix, 0) == 0);
  }
  return 0;
}
