#pragma once

// bridge/: the page bridge apart from the web engine: its messages, invocations, the own origin
// and the event registry. Includes only from support/, runtime/, acl/ and assets/.

// The page bridge's wire format, independent of the web engine. The bridge's relay, a script of
// the shell's own that runs in the top frame only and out of reach of page script, posts one JSON
// text per invocation:
//   {"token": T, "cmd": NAME, "args": JSON}      or
//   {"token": T, "cmd": NAME, "bytes": BASE64}
// and each is answered with {"ok": BOOL, "value": JSON}.

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/bridge/invocation.h"
#include "platform/support/result.h"

namespace corvelant::platform {

struct BridgeMessage {
  std::string token;
  std::string command;
  InvokeBody body;
};

// How deep the arguments of one invocation may nest, counting the arguments themselves as the
// first level. Far beyond what any command takes, and shallow enough that copying, writing or
// comparing such a value, which recurses once per level, stays a small fraction of any thread's
// stack, also under the sanitizers.
inline constexpr std::size_t kMaxArgumentDepth = 512;

// A clear error text for anything that is not a well-formed message, including one that nests
// deeper than kMaxArgumentDepth anywhere. Takes time linear in the size of the text, whatever its
// shape, and recurses over none of its levels.
Result<BridgeMessage> decode_bridge_message(std::string_view text);

// Whether a decoded message may run: it carries this run's token, known only to the relay, and
// the web view shows a page of the own origin. The error says why not, for the log.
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
