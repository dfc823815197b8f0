/*
 * A pull parser for JSON. Each next call yields one event, and the value's text is held in text_
 * or number_. state_ says what may come next, and stack_ holds the open containers. advance
 * dispatches on state_, while push and pop maintain the stack. peek caches one event in pending_
 * for next to hand out. While tracking_ is set, escaped strings are decoded into scratch_ and each
 * object's keys are remembered so read_key can set duplicate_. After fail, later events repeat its
 * error.
 */
#include "common/json_reader.hpp"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "common/hex.hpp"
#include "common/render.hpp"
#include "common/utf8.hpp"

namespace quendrel::common {
namespace {

// Past this many keys an object's duplicate check moves to a hash set.
constexpr std::size_t kLinearKeys = 16;

// Only the four whitespace characters JSON allows; a form feed or vertical tab is an unexpected
// character.
bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// The trailing return covers any value the switch does not name.
std::string_view json_error_kind_name(JsonErrorKind kind) {
  switch (kind) {
    case JsonErrorKind::UnexpectedEnd: return "UnexpectedEnd";
    case JsonErrorKind::UnexpectedCharacter: return "UnexpectedCharacter";
    case JsonErrorKind::InvalidNumber: return "InvalidNumber";
    case JsonErrorKind::ControlCharacterInString: return "ControlCharacterInString";
    case JsonErrorKind::InvalidEscape: return "InvalidEscape";
    case JsonErrorKind::InvalidSurrogate: return "InvalidSurrogate";
    case JsonErrorKind::InvalidUtf8: return "InvalidUtf8";
    case JsonErrorKind::TooDeep: return "TooDeep";
    case JsonErrorKind::TrailingData: return "TrailingData";
    case JsonErrorKind::NotAValue: return "NotAValue";
  }
  return "Unknown";
}

// Example: kind InvalidNumber at offset 7 reads "InvalidNumber { offset: 7 }"; the offset is a
// byte index into the input.
std::string JsonError::text() const {
  std::string out(json_error_kind_name(kind));
  out.append(" { offset: ");
  append_u64(out, offset);
  out.append(" }");
  return out;
}

void JsonError::write_text(TextWriter& w) const { w.raw(text()); }

// Only numbers read_number classed Unsigned, with no sign, fraction or exponent, convert.
// 18446744073709551616 is past 2^64-1, so from_chars reports out of range and the result is
// nullopt.
std::optional<std::uint64_t> JsonNumber::to_u64() const {
  if (kind != JsonNumberKind::Unsigned) return std::nullopt;
  std::uint64_t v = 0;
  const auto [p, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), v);
  if (ec != std::errc() || p != raw.data() + raw.size()) return std::nullopt;
  return v;
}

// Unsigned and Negative both convert here, so 9223372036854775808 fails the range check and yields
// nullopt. The Float "-0" yields nullopt too.
std::optional<std::int64_t> JsonNumber::to_i64() const {
  if (kind == JsonNumberKind::Float) return std::nullopt;
  std::int64_t v = 0;
  const auto [p, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), v);
  if (ec != std::errc() || p != raw.data() + raw.size()) return std::nullopt;
  return v;
}

// Every JSON number is text from_chars accepts for a double, so a parse stopping short of the end
// yields nullopt.
std::optional<double> JsonNumber::to_double() const {
  double v = 0;
  const auto [p, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), v);
  if (p != raw.data() + raw.size()) return std::nullopt;
  // from_chars leaves v untouched when out of range, so whether the answer is a signed zero or
  // nothing is worked out from the text.
  if (ec == std::errc::result_out_of_range) {
    // Tell underflow (rounds to zero) from overflow (no double) by the
    // decimal magnitude: position of the first significant digit plus the
    // exponent, saturated so absurd exponents cannot overflow.
    const bool negative = raw.starts_with('-');
    const std::string_view body = raw.substr(negative ? 1 : 0);
    const std::size_t e = body.find_first_of("eE");
    const std::string_view mantissa = body.substr(0, e);
    std::int64_t exponent = 0;
    if (e != std::string_view::npos) {
      std::string_view digits = body.substr(e + 1);
      const bool exp_negative = digits.starts_with('-');
      if (digits.starts_with('-') || digits.starts_with('+')) digits.remove_prefix(1);
      // Saturating at 10^9 keeps exponent * 10 inside int64 for any digit string, and such an
      // exponent is far past a double's range either way.
      for (char c : digits) exponent = std::min<std::int64_t>(exponent * 10 + (c - '0'), 1'000'000'000);
      if (exp_negative) exponent = -exponent;
    }
    const std::size_t dot = mantissa.find('.');
    // Digits before the point, leading zeros included.
    const std::int64_t int_digits = static_cast<std::int64_t>(dot == std::string_view::npos ? mantissa.size() : dot);
    std::int64_t first = 0;  // index of the first non-zero digit, '.' not counted
    for (char c : mantissa) {
      if (c == '.') continue;
      if (c != '0') break;
      ++first;
    }
    // The leading digit stands at 10^(int_digits - first - 1 + exponent). For "0.001e-400":
    // int_digits 1, first 3, exponent -400, giving -403, so zero. For "1e400" it is 400, so no
    // double exists.
    if (int_digits - first - 1 + exponent < 0) return negative ? -0.0 : 0.0;
    return std::nullopt;
  }
  // Any other failure from from_chars yields nullopt.
  if (ec != std::errc()) return std::nullopt;
  return v;
}

JsonReader::JsonReader(std::string_view input) : in_(input) {}

// Stores the error and moves to Failed, so every later advance returns it again; the copy returned
// lets callers wrap it in std::unexpected at once.
JsonError JsonReader::fail(JsonErrorKind kind, std::size_t at) {
  JsonError e{kind, at};
  error_ = e;
  state_ = State::Failed;
  return e;
}

void JsonReader::skip_ws() {
  while (pos_ < in_.size() && is_ws(in_[pos_])) ++pos_;
}

// A peeked event is handed out once before advance resumes; a peeked error comes back here too,
// with the reader already Failed.
Result<JsonEvent, JsonError> JsonReader::next() {
  if (pending_) {
    auto r = std::move(*pending_);
    pending_.reset();
    return r;
  }
  return advance();
}

// Repeated peeks return the cached event without advancing. text_ and number_ already describe the
// peeked value.
Result<JsonEvent, JsonError> JsonReader::peek() {
  if (!pending_) pending_ = advance();
  return *pending_;
}

Result<JsonEvent, JsonError> JsonReader::advance() {
  switch (state_) {
    case State::Failed: return std::unexpected(*error_);
    case State::Done: return JsonEvent::End;
    case State::Value: return value_start();
    // Right after an opening bracket, an immediate closer ends the container empty; otherwise the
    // first element or key follows. A comma is never accepted here, so [,1] fails in value_start.
    case State::ArrayFirst:
      skip_ws();
      if (pos_ < in_.size() && in_[pos_] == ']') {
        ++pos_;
        return pop();
      }
      return value_start();
    case State::ObjectFirst:
      skip_ws();
      if (pos_ < in_.size() && in_[pos_] == '}') {
        ++pos_;
        return pop();
      }
      return read_key();
    case State::ObjectKey: return read_key();
    case State::AfterValue: {
      skip_ws();
      // At the top level, only whitespace may follow the root value. "1 2" fails with TrailingData
      // at offset 2.
      if (stack_.empty()) {
        if (pos_ != in_.size()) return std::unexpected(fail(JsonErrorKind::TrailingData, pos_));
        state_ = State::Done;
        return JsonEvent::End;
      }
      if (pos_ >= in_.size()) return std::unexpected(fail(JsonErrorKind::UnexpectedEnd, pos_));
      const char c = in_[pos_];
      const bool object = stack_.back().object;
      // After a comma the next key or value must come, so [1,] fails in value_start at the
      // bracket.
      if (c == ',') {
        ++pos_;
        if (object) {
          state_ = State::ObjectKey;
          return read_key();
        }
        state_ = State::Value;
        return value_start();
      }
      // A closer must match the innermost container, so [1} fails with UnexpectedCharacter at the
      // brace.
      if ((object && c == '}') || (!object && c == ']')) {
        ++pos_;
        return pop();
      }
      return std::unexpected(fail(JsonErrorKind::UnexpectedCharacter, pos_));
    }
  }
  // Covers any state the switch does not name.
  return std::unexpected(fail(JsonErrorKind::UnexpectedCharacter, pos_));
}

// Depth is checked before the bracket is consumed, so the TooDeep offset points at it. Each frame
// records where keys_ and arena_ stood so pop can drop just this object's keys.
Result<JsonEvent, JsonError> JsonReader::push(bool object) {
  if (stack_.size() >= kMaxDepth) return std::unexpected(fail(JsonErrorKind::TooDeep, pos_));
  ++pos_;
  stack_.push_back(Frame{object, keys_.size(), arena_.size(), nullptr});
  state_ = object ? State::ObjectFirst : State::ArrayFirst;
  return object ? JsonEvent::BeginObject : JsonEvent::BeginArray;
}

// Truncating to the frame's marks discards the closed object's keys, while the parent's keys below
// those marks survive; any key set dies with the frame.
JsonEvent JsonReader::pop() {
  Frame& f = stack_.back();
  const bool object = f.object;
  keys_.resize(f.key_begin);
  arena_.resize(f.arena_begin);
  stack_.pop_back();
  state_ = State::AfterValue;
  return object ? JsonEvent::EndObject : JsonEvent::EndArray;
}

Result<JsonEvent, JsonError> JsonReader::value_start() {
  skip_ws();
  if (pos_ >= in_.size()) return std::unexpected(fail(JsonErrorKind::UnexpectedEnd, pos_));
  const char c = in_[pos_];
  switch (c) {
    case '{': return push(true);
    case '[': return push(false);
    case '"': {
      // Strings are decoded only while tracking_ is on; skip_value and finish turn it off so
      // skipped strings cost no copy.
      auto r = read_string(tracking_);
      if (!r) return std::unexpected(r.error());
      state_ = State::AfterValue;
      return JsonEvent::String;
    }
    case 't': return read_literal("true", JsonEvent::True);
    case 'f': return read_literal("false", JsonEvent::False);
    case 'n': return read_literal("null", JsonEvent::Null);
    default:
      if (c == '-' || is_digit(c)) {
        auto r = read_number();
        if (!r) return std::unexpected(r.error());
        state_ = State::AfterValue;
        return JsonEvent::Number;
      }
      return std::unexpected(fail(JsonErrorKind::UnexpectedCharacter, pos_));
  }
}

Result<JsonEvent, JsonError> JsonReader::read_literal(std::string_view word, JsonEvent ev) {
  if (in_.substr(pos_, word.size()) != word) {
    // A cut-off literal is an early end, anything else a wrong character.
    const std::string_view have = in_.substr(pos_);
    // Input ending in "tru" gives UnexpectedEnd at the input's length, while "trux" gives
    // UnexpectedCharacter at the t.
    if (have.size() < word.size() && word.starts_with(have))
      return std::unexpected(fail(JsonErrorKind::UnexpectedEnd, in_.size()));
    return std::unexpected(fail(JsonErrorKind::UnexpectedCharacter, pos_));
  }
  pos_ += word.size();
  state_ = State::AfterValue;
  return ev;
}

Result<JsonEvent, JsonError> JsonReader::read_key() {
  skip_ws();
  if (pos_ >= in_.size()) return std::unexpected(fail(JsonErrorKind::UnexpectedEnd, pos_));
  if (in_[pos_] != '"') return std::unexpected(fail(JsonErrorKind::UnexpectedCharacter, pos_));
  // With tracking_ off, an escaped key leaves text_ empty and note_key is skipped, so no duplicate
  // check runs.
  auto r = read_string(tracking_);
  if (!r) return std::unexpected(r.error());
  skip_ws();
  if (pos_ >= in_.size()) return std::unexpected(fail(JsonErrorKind::UnexpectedEnd, pos_));
  if (in_[pos_] != ':') return std::unexpected(fail(JsonErrorKind::UnexpectedCharacter, pos_));
  ++pos_;
  // Reset for every key, so duplicate_ describes only the latest one.
  duplicate_ = false;
  if (tracking_) note_key();
  state_ = State::Value;
  return JsonEvent::Key;
}

// Unescaped keys are offsets into the input, and escaped ones offsets into arena_. Offsets rather
// than views keep keys valid when arena_ grows and reallocates.
std::string_view JsonReader::key_view(const KeyRef& k) const {
  return k.in_arena ? std::string_view(arena_).substr(k.offset, k.size) : in_.substr(k.offset, k.size);
}

// Compares only against this object's keys, from f.key_begin on. When a 17th distinct key arrives,
// all keys move into a hash set and keys_ and arena_ are trimmed back, since the set now owns
// copies.
void JsonReader::note_key() {
  Frame& f = stack_.back();
  if (f.key_set) {
    // emplace reports false in second when the key was already present.
    duplicate_ = !f.key_set->emplace(text_).second;
    return;
  }
  for (std::size_t i = f.key_begin; i < keys_.size(); ++i) {
    if (key_view(keys_[i]) == text_) {
      duplicate_ = true;
      return;
    }
  }
  if (keys_.size() - f.key_begin >= kLinearKeys) {
    f.key_set = std::make_unique<std::unordered_set<std::string>>();
    for (std::size_t i = f.key_begin; i < keys_.size(); ++i) f.key_set->emplace(key_view(keys_[i]));
    f.key_set->emplace(text_);
    keys_.resize(f.key_begin);
    arena_.resize(f.arena_begin);
    return;
  }
  // For an escaped key text_ views scratch_, which the next string overwrites, so its bytes are
  // copied into arena_.
  if (had_escapes_) {
    keys_.push_back(KeyRef{true, arena_.size(), text_.size()});
    arena_.append(text_);
  } else {
    keys_.push_back(KeyRef{false, static_cast<std::size_t>(text_.data() - in_.data()), text_.size()});
  }
}

// With no escapes, text_ is a view of the input and nothing is copied. The first backslash starts
// scratch_, and each run of plain bytes is appended before its escape and at the closing quote.
Result<void, JsonError> JsonReader::read_string(bool decode) {
  const std::size_t n = in_.size();
  std::size_t i = pos_ + 1;  // past the opening quote
  const std::size_t begin = i;
  std::size_t run = i;  // start of the bytes not yet copied into scratch_
  had_escapes_ = false;
  for (;;) {
    // Plain ASCII, the common case.
    while (i < n) {
      const auto c = static_cast<unsigned char>(in_[i]);
      // Quote, backslash, control bytes and bytes from 0x80 up leave the fast loop for the checks
      // below.
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
      ++i;
    }
    // An unterminated string reports UnexpectedEnd at the input's length.
    if (i >= n) return std::unexpected(fail(JsonErrorKind::UnexpectedEnd, n));
    const auto c = static_cast<unsigned char>(in_[i]);
    if (c == '"') {
      if (had_escapes_) {
        if (decode) {
          scratch_.append(in_.substr(run, i - run));
          text_ = scratch_;
        } else {
          // With decode off the escaped text is never built, so text_ is empty rather than the
          // string's value.
          text_ = {};
        }
      } else {
        text_ = in_.substr(begin, i - begin);
      }
      pos_ = i + 1;
      return {};
    }
    // A raw control byte, a literal newline included, fails at its own offset; JSON requires it
    // escaped.
    if (c < 0x20) return std::unexpected(fail(JsonErrorKind::ControlCharacterInString, i));
    if (c >= 0x80) {
      std::size_t p = i;
      // Validates one whole UTF-8 sequence and moves p past it; a bad sequence fails at its first
      // byte.
      if (!next_code_point(in_, p)) return std::unexpected(fail(JsonErrorKind::InvalidUtf8, i));
      i = p;
      continue;
    }
    // A backslash.
    if (!had_escapes_) {
      had_escapes_ = true;
      if (decode) scratch_.clear();
    }
    if (decode) scratch_.append(in_.substr(run, i - run));
    pos_ = i;
    // read_escape starts at the backslash in pos_ and leaves pos_ past the escape, where scanning
    // resumes.
    if (auto r = read_escape(decode); !r) return r;
    i = pos_;
    run = i;
  }
}

// At a backslash; leaves pos_ past the escape sequence.
Result<void, JsonError> JsonReader::read_escape(bool decode) {
  const std::size_t at = pos_;
  const std::size_t n = in_.size();
  if (at + 1 >= n) return std::unexpected(fail(JsonErrorKind::UnexpectedEnd, n));
  const char e = in_[at + 1];
  char simple = 0;
  switch (e) {
    case '"': simple = '"'; break;
    case '\\': simple = '\\'; break;
    case '/': simple = '/'; break;
    case 'b': simple = '\b'; break;
    case 'f': simple = '\f'; break;
    case 'n': simple = '\n'; break;
    case 'r': simple = '\r'; break;
    case 't': simple = '\t'; break;
    case 'u': break;
    default: return std::unexpected(fail(JsonErrorKind::InvalidEscape, at));
  }
  if (simple != 0) {
    if (decode) scratch_ += simple;
    pos_ = at + 2;
    return {};
  }
  auto hex4 = [&](std::size_t p) -> Result<char32_t, JsonError> {
    // Fewer than four characters before the input's end is an early end, while any non-hex
    // character, the closing quote included, is InvalidEscape at the backslash.
    if (n - p < 4) return std::unexpected(fail(JsonErrorKind::UnexpectedEnd, n));
    char32_t v = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const int h = hex_digit_value(in_[p + k]);
      if (h < 0) return std::unexpected(fail(JsonErrorKind::InvalidEscape, at));
      v = (v << 4) | static_cast<char32_t>(h);
    }
    return v;
  };
  auto first = hex4(at + 2);
  if (!first) return std::unexpected(first.error());
  char32_t cp = *first;
  std::size_t end = at + 6;
  // A low surrogate with no high one before it is invalid.
  if (cp >= 0xDC00 && cp <= 0xDFFF) return std::unexpected(fail(JsonErrorKind::InvalidSurrogate, at));
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    // A high surrogate must be followed at once by an escaped low one.
    if (n - end < 2 || in_[end] != '\\' || in_[end + 1] != 'u')
      return std::unexpected(fail(JsonErrorKind::InvalidSurrogate, at));
    auto second = hex4(end + 2);
    if (!second) return std::unexpected(second.error());
    if (*second < 0xDC00 || *second > 0xDFFF) return std::unexpected(fail(JsonErrorKind::InvalidSurrogate, at));
    cp = 0x10000 + ((cp - 0xD800) << 10) + (*second - 0xDC00);
    end += 6;
  }
  if (decode) append_utf8(scratch_, cp);
  pos_ = end;
  return {};
}

// Follows the JSON grammar: an optional minus, no leading zeros, and a fraction and exponent that
// each need a digit. Every failure reports the number's first character.
Result<void, JsonError> JsonReader::read_number() {
  const std::size_t n = in_.size();
  const std::size_t start = pos_;
  std::size_t i = pos_;
  bool negative = false, fractional = false;
  if (in_[i] == '-') {
    negative = true;
    ++i;
  }
  // A lone minus at the input's end is InvalidNumber, not UnexpectedEnd.
  if (i >= n) return std::unexpected(fail(JsonErrorKind::InvalidNumber, start));
  if (in_[i] == '0') {
    ++i;
    // 01 is rejected, but after a lone 0 the number simply ends, so 0x fails later as an
    // unexpected character.
    if (i < n && is_digit(in_[i])) return std::unexpected(fail(JsonErrorKind::InvalidNumber, start));
  } else if (is_digit(in_[i])) {
    while (i < n && is_digit(in_[i])) ++i;
  } else {
    return std::unexpected(fail(JsonErrorKind::InvalidNumber, start));
  }
  if (i < n && in_[i] == '.') {
    fractional = true;
    ++i;
    if (i >= n || !is_digit(in_[i])) return std::unexpected(fail(JsonErrorKind::InvalidNumber, start));
    while (i < n && is_digit(in_[i])) ++i;
  }
  if (i < n && (in_[i] == 'e' || in_[i] == 'E')) {
    fractional = true;
    ++i;
    if (i < n && (in_[i] == '+' || in_[i] == '-')) ++i;
    if (i >= n || !is_digit(in_[i])) return std::unexpected(fail(JsonErrorKind::InvalidNumber, start));
    while (i < n && is_digit(in_[i])) ++i;
  }
  number_.raw = in_.substr(start, i - start);
  // The kind steers the conversions: "5" is Unsigned, "-5" Negative, "5.0" and "5e0" Float. "-0"
  // is Float so that to_double keeps its sign and to_i64 yields nullopt.
  if (fractional || number_.raw == "-0") number_.kind = JsonNumberKind::Float;
  else number_.kind = negative ? JsonNumberKind::Negative : JsonNumberKind::Unsigned;
  pos_ = i;
  return {};
}

// Scalars end after one event. For a container, target is the depth outside it, and advance runs
// until the stack shrinks back to it. pending_ is empty once next has run, so calling advance
// directly skips nothing.
Result<void, JsonError> JsonReader::skip_value() {
  auto first = next();
  if (!first) return std::unexpected(first.error());
  switch (*first) {
    case JsonEvent::String:
    case JsonEvent::Number:
    case JsonEvent::True:
    case JsonEvent::False:
    case JsonEvent::Null: return {};
    case JsonEvent::BeginObject:
    case JsonEvent::BeginArray: break;
    // A key or closing event where a value was expected gives NotAValue. It is built directly, not
    // through fail, so state_ stays as next left it.
    default: return std::unexpected(JsonError{JsonErrorKind::NotAValue, pos_});
  }
  const std::size_t target = stack_.size() - 1;
  const bool was_tracking = tracking_;
  // Tracking stays off while skipping, so nested strings are not decoded and keys not recorded.
  // The old setting is restored on both paths out.
  tracking_ = false;
  while (stack_.size() > target) {
    auto ev = advance();
    if (!ev) {
      tracking_ = was_tracking;
      return std::unexpected(ev.error());
    }
  }
  tracking_ = was_tracking;
  return {};
}

// Reads every remaining event through End, so trailing data or unclosed containers surface as
// errors. With tracking off, the remaining strings are still checked but not decoded.
Result<void, JsonError> JsonReader::finish() {
  const bool was_tracking = tracking_;
  tracking_ = false;
  for (;;) {
    auto ev = next();
    if (!ev) {
      tracking_ = was_tracking;
      return std::unexpected(ev.error());
    }
    if (*ev == JsonEvent::End) break;
  }
  tracking_ = was_tracking;
  return {};
}

}  // namespace quendrel::common
