#pragma once

// The page bridge's wire format, independent of the web engine. The injected script posts one JSON
// text per invocation:
//   {"token": T, "url": FRAME_LOCATION, "cmd": NAME, "args": JSON}      or
//   {"token": T, "url": FRAME_LOCATION, "cmd": NAME, "bytes": BASE64}
// and each is answered with {"ok": BOOL, "value": JSON}.

#include <string>
#include <string_view>

#include "platform/invocation.h"
#include "platform/result.h"

namespace corvelant::platform {

struct BridgeMessage {
  std::string token;
  std::string frame_url;
  std::string command;
  InvokeBody body;
};

// A clear error text for anything that is not a well-formed message.
Result<BridgeMessage> decode_bridge_message(std::string_view text);

// Whether a decoded message may run: it carries this run's token (known only to the script
// injected into the top frame), and both the sending frame and the web view's current page are
// of the own origin. The error says why not, for the log.
Status admit_bridge_message(const BridgeMessage& message, std::string_view expected_token,
                            std::string_view view_uri);

// The answer text for the page; never throws (invalid UTF-8 in strings is replaced).
std::string encode_bridge_reply(bool ok, const Json& value);

// A fresh random token for one run.
std::string make_bridge_token();

// "plugin:GROUP|COMMAND" split into its group and command; nothing for any other text.
struct CommandKey {
  std::string_view group;
  std::string_view command;
};
std::optional<CommandKey> parse_command_key(std::string_view text);

}  // namespace corvelant::platform
