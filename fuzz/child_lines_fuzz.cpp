// Feeds arbitrary output, cut into arbitrary reads, through the child-process line splitter.
// Without a bound no byte may be lost, added or reordered and every line must end where it should;
// with a small bound the splitter must hand out exactly the lines that fit in it, hold no more than
// the bound, and keep a last unended line only when it fits.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "platform/runtime/child_lines.h"

namespace {

using corvelant::platform::LineBuffer;

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const auto bound = input.ConsumeIntegralInRange<std::size_t>(1, 48);
  LineBuffer whole(std::numeric_limits<std::size_t>::max());
  LineBuffer bounded(bound);
  std::string written;
  std::string delivered;
  while (input.remaining_bytes() > 0) {
    const auto read_size = input.ConsumeIntegralInRange<std::size_t>(1, 64);
    const std::string chunk = input.ConsumeBytesAsString(read_size);
    written += chunk;
    whole.append(chunk);
    bounded.append(chunk);
    std::vector<std::string> fitting;
    while (true) {
      const std::string at_hand = written.substr(delivered.size());
      auto line = whole.next_line();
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
      if (line->size() <= bound) fitting.push_back(*line);
    }
    // Whatever stays behind holds no terminator: a complete line is never held back.
    const std::string kept = written.substr(delivered.size());
    require(kept.size() == whole.size());
    require(kept.find('\n') == std::string::npos && kept.find('\r') == std::string::npos);

    // Dropping a line's start never moves where the following lines are cut.
    std::vector<std::string> handed_out;
    while (auto line = bounded.next_line()) handed_out.push_back(*line);
    require(handed_out == fitting);
    require(bounded.size() <= bound);
  }
  const std::string rest = whole.take_rest();
  delivered += rest;
  require(delivered == written);
  require(bounded.take_rest() == (rest.size() <= bound ? rest : std::string()));
  return 0;
}
