// Feeds arbitrary output, cut into arbitrary reads, through the child-process line splitter and
// checks that no byte is lost, added or reordered and that every line ends where it should.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/child_lines.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  corvelant::platform::LineBuffer buffer;
  std::string written;
  std::string delivered;
  while (input.remaining_bytes() > 0) {
    const auto read_size = input.ConsumeIntegralInRange<std::size_t>(1, 64);
    const std::string chunk = input.ConsumeBytesAsString(read_size);
    written += chunk;
    buffer.append(chunk);
    while (true) {
      const std::string at_hand = written.substr(delivered.size());
      auto line = buffer.next_line();
      if (!line) break;
      require(!line->empty());
      const char last = line->back();
      const std::string body = line->substr(0, line->size() - 1);
      if (last == '\n') {
        // Cut at the first line feed at hand.
        require(body.find('\n') == std::string::npos);
      } else {
        // Cut at a carriage return only when no line feed was at hand at all.
        require(last == '\r');
        require(at_hand.find('\n') == std::string::npos);
        require(body.find('\r') == std::string::npos);
      }
      delivered += *line;
    }
    // Whatever stays behind holds no terminator: a complete line is never held back.
    const std::string kept = written.substr(delivered.size());
    require(kept.size() == buffer.size());
    require(kept.find('\n') == std::string::npos && kept.find('\r') == std::string::npos);
  }
  delivered += buffer.take_rest();
  require(delivered == written);
  return 0;
}
