#include "platform/bridge/bridge_message.h"

#include <array>
#include <optional>
#include <random>
#include <unordered_map>
#include <vector>

#include "platform/bridge/own_origin.h"

namespace corvelant::platform {

namespace {
constexpr std::string_view kPluginPrefix = "plugin:";

std::optional<RawBytes> decode_base64(std::string_view text) {
  auto value_of = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  if (text.size() % 4 != 0) return std::nullopt;
  RawBytes out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    std::array<int, 4> v{};
    int padding = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      const char c = text[i + j];
      if (c == '=' && i + 4 == text.size() && j >= 2) {
        ++padding;
        v[j] = 0;
        continue;
      }
      if (padding != 0) return std::nullopt;  // data after padding
      v[j] = value_of(c);
      if (v[j] < 0) return std::nullopt;
    }
    const unsigned triple = (static_cast<unsigned>(v[0]) << 18) |
                            (static_cast<unsigned>(v[1]) << 12) |
                            (static_cast<unsigned>(v[2]) << 6) | static_cast<unsigned>(v[3]);
    out.push_back(static_cast<std::uint8_t>(triple >> 16));
    if (padding < 2) out.push_back(static_cast<std::uint8_t>((triple >> 8) & 0xFF));
    if (padding < 1) out.push_back(static_cast<std::uint8_t>(triple & 0xFF));
  }
  return out;
}

// Compares without an early exit, so the time taken says nothing about how much of a guess
// was right.
bool same_token(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return diff == 0;
}

// Builds page JSON as nlohmann's own parser would, but fit for hostile text: it stops at the
// nesting limit before building anything deeper, and it finds an object's earlier member of the
// same name through an index (the ordered object's own insertion searches the members one by one,
// which is quadratic in their number). As in JavaScript, a repeated name keeps its first place and
// takes the last value.
class BoundedBuilder final : public nlohmann::json_sax<Json> {
 public:
  explicit BoundedBuilder(std::size_t max_depth) : max_depth_(max_depth) {}

  bool null() override { return put(nullptr); }
  bool boolean(bool value) override { return put(value); }
  bool number_integer(number_integer_t value) override { return put(value); }
  bool number_unsigned(number_unsigned_t value) override { return put(value); }
  bool number_float(number_float_t value, const string_t&) override { return put(value); }
  bool string(string_t& value) override { return put(std::move(value)); }
  bool binary(binary_t& value) override { return put(Json::binary(std::move(value))); }
  bool start_object(std::size_t) override { return open(Json::object()); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool key(string_t& name) override {
    Open& top = open_.back();
    auto& members = top.value->get_ref<Json::object_t&>();
    const std::size_t at = find_member(top, members, name);
    if (at == members.size()) {
      if (!top.index.empty()) top.index.emplace(name, at);
      members.emplace_back(std::move(name), nullptr);
      slot_ = &members.back().second;
    } else {
      slot_ = &(members.begin() + static_cast<std::ptrdiff_t>(at))->second;
    }
    return true;
  }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const Json::exception&) override {
    return false;
  }

  bool too_deep() const { return too_deep_; }
  Json take() && { return std::move(root_); }

 private:
  // An object gets an index of its members once it has this many: below, looking through them
  // costs less than the index's own allocations, which a payload of many small objects would pay
  // for every one of them.
  static constexpr std::size_t kIndexFrom = 16;

  struct Open {
    Json* value;
    // Objects of kIndexFrom members or more only: member name to place, for all members.
    std::unordered_map<std::string, std::size_t> index;
  };

  // The place of the member called `name`, or the number of members when there is none.
  static std::size_t find_member(Open& top, const Json::object_t& members,
                                 const std::string& name) {
    if (members.size() < kIndexFrom) {
      for (std::size_t i = 0; i < members.size(); ++i) {
        if ((members.begin() + static_cast<std::ptrdiff_t>(i))->first == name) return i;
      }
      return members.size();
    }
    if (top.index.empty()) {
      for (std::size_t i = 0; i < members.size(); ++i) {
        top.index.emplace((members.begin() + static_cast<std::ptrdiff_t>(i))->first, i);
      }
    }
    const auto it = top.index.find(name);
    return it == top.index.end() ? members.size() : it->second;
  }

  bool put(Json value) {
    place(std::move(value));
    return true;
  }

  // Puts a value where the parse stands: the root, the next element of the open array, or the
  // member whose name was just read. Open containers do not move while a descendant is open, so
  // the pointers on the stack stay valid.
  Json* place(Json value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json* container = open_.back().value;
    if (container->is_array()) {
      auto& elements = container->get_ref<Json::array_t&>();
      elements.push_back(std::move(value));
      return &elements.back();
    }
    *slot_ = std::move(value);
    return slot_;
  }

  bool open(Json container) {
    if (open_.size() >= max_depth_) {
      too_deep_ = true;
      return false;
    }
    open_.push_back(Open{place(std::move(container)), {}});
    return true;
  }

  bool close() {
    open_.pop_back();
    return true;
  }

  std::size_t max_depth_;
  Json root_;
  std::vector<Open> open_;
  Json* slot_ = nullptr;
  bool too_deep_ = false;
};

Result<std::string> string_member(const Json& message, const char* key) {
  auto it = message.find(key);
  if (it == message.end()) return fail(std::string("bridge message lacks \"") + key + "\"");
  if (!it->is_string())
    return fail(std::string("bridge message member \"") + key + "\" is not a string");
  return it->get<std::string>();
}
}  // namespace

Result<BridgeMessage> decode_bridge_message(std::string_view text) {
  // The message object itself is one level above its arguments.
  BoundedBuilder builder(kMaxArgumentDepth + 1);
  if (!Json::sax_parse(text, &builder)) {
    if (builder.too_deep()) {
      return fail("bridge message arguments nest deeper than " + std::to_string(kMaxArgumentDepth) +
                  " levels");
    }
    return fail("bridge message is not valid JSON");
  }
  Json message = std::move(builder).take();
  if (!message.is_object()) return fail("bridge message is not a JSON object");
  auto token = string_member(message, "token");
  if (!token) return fail(token.error());
  auto command = string_member(message, "cmd");
  if (!command) return fail(command.error());

  const auto args = message.find("args");
  const auto bytes = message.find("bytes");
  if (args != message.end() && bytes != message.end()) {
    return fail("bridge message carries both \"args\" and \"bytes\"");
  }
  BridgeMessage decoded{std::move(token).value(), std::move(command).value(), Json::object()};
  if (bytes != message.end()) {
    if (!bytes->is_string()) return fail("bridge message member \"bytes\" is not a string");
    auto raw = decode_base64(bytes->get_ref<const std::string&>());
    if (!raw) return fail("bridge message member \"bytes\" is not valid base64");
    decoded.body = std::move(*raw);
  } else if (args != message.end()) {
    decoded.body = std::move(*args);
  }
  return decoded;
}

Status admit_bridge_message(const BridgeMessage& message, std::string_view expected_token,
                            std::string_view view_uri) {
  if (expected_token.empty() || !same_token(message.token, expected_token)) {
    return fail("the message does not carry this run's bridge token");
  }
  if (!is_own_origin(view_uri)) {
    return fail("the web view shows a page outside the own origin: " + std::string(view_uri));
  }
  return ok_status();
}

std::string encode_bridge_reply(bool ok, const Json& value) {
  Json reply = Json::object();
  reply["ok"] = ok;
  reply["value"] = value;
  return reply.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string make_bridge_token() {
  std::random_device device;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (int word = 0; word < 8; ++word) {
    std::uint32_t bits = device();
    for (int nibble = 0; nibble < 8; ++nibble) {
      token.push_back(kHex[bits & 0xF]);
      bits >>= 4;
    }
  }
  return token;
}

std::optional<CommandKey> parse_command_key(std::string_view text) {
  if (!text.starts_with(kPluginPrefix)) return std::nullopt;
  text.remove_prefix(kPluginPrefix.size());
  const auto bar = text.find('|');
  if (bar == std::string_view::npos) return std::nullopt;
  return CommandKey{text.substr(0, bar), text.substr(bar + 1)};
}

}  // namespace corvelant::platform
