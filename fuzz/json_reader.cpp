// The JSON pull reader: a full walk, and a walk that skips every member
// value, must agree on whether the text is valid.
#include <cstdint>
#include <string_view>

#include "common/json_reader.hpp"
#include "common/utf8.hpp"
#include "fuzz_check.hpp"

using quendrel::common::JsonEvent;
using quendrel::common::JsonReader;

namespace {

// Steps through every event and checks four things: peek predicts next, depth stays within the
// limit, keys and strings are valid UTF-8, and numbers keep non-empty raw text. Returns true only
// on reaching End, and false on the first event that fails.
bool full_walk(std::string_view text) {
  JsonReader r(text);
  for (;;) {
    auto peeked = r.peek();
    auto ev = r.next();
    FUZZ_CHECK(peeked == ev);
    if (!ev) return false;
    FUZZ_CHECK(r.depth() <= JsonReader::kMaxDepth);
    switch (*ev) {
      case JsonEvent::Key:
      case JsonEvent::String: FUZZ_CHECK(quendrel::common::is_valid_utf8(r.text())); break;
      case JsonEvent::Number:
        FUZZ_CHECK(!r.number().raw.empty());
        (void)r.number().to_u64();
        (void)r.number().to_i64();
        (void)r.number().to_double();
        break;
      case JsonEvent::End: return true;
      default: break;
    }
  }
}

// Skips each member value right after its key instead of stepping through it, so its validity
// answer depends on skip_value's own scanning.
bool skipping_walk(std::string_view text) {
  JsonReader r(text);
  for (;;) {
    auto ev = r.next();
    if (!ev) return false;
    if (*ev == JsonEvent::End) return true;
    if (*ev == JsonEvent::Key && !r.skip_value()) return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bool valid = full_walk(text);
  FUZZ_CHECK(skipping_walk(text) == valid);
  // A fresh reader's finish must give the same validity answer as both walks.
  JsonReader r(text);
  FUZZ_CHECK(r.finish().has_value() == valid);
  return 0;
}
