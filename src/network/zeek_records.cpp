#include "network/zeek_records.hpp"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "common/json_reader.hpp"

namespace quendrel::network::zeek {

namespace {

using common::JsonEvent;
using common::JsonNumberKind;
using common::JsonReader;

constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();
constexpr std::string_view kNoVariant = "data did not match any variant of untagged enum U64OrString";
// 2^64 as a double: the first double that no longer fits in 64 bits.
constexpr double kTwoTo64 = 18446744073709551616.0;

RecordReadError error(std::string message) { return RecordReadError{std::move(message)}; }

std::string quoted_key(std::string_view key) {
  std::string out = "`";
  out.append(key);
  out += '`';
  return out;
}

std::string_view event_noun(JsonEvent ev, const common::JsonNumber& number) {
  switch (ev) {
    case JsonEvent::BeginObject: return "map";
    case JsonEvent::BeginArray: return "sequence";
    case JsonEvent::String: return "string";
    case JsonEvent::Number:
      switch (number.kind) {
        case JsonNumberKind::Unsigned: return "unsigned integer";
        case JsonNumberKind::Negative: return "negative integer";
        case JsonNumberKind::Float: return "floating point";
      }
      return "number";
    case JsonEvent::True:
    case JsonEvent::False: return "boolean";
    case JsonEvent::Null: return "null";
    default: return "end of value";
  }
}

// Values are never quoted into the message: a line may hold secrets.
RecordReadError type_error(JsonEvent ev, const common::JsonNumber& number, std::string_view expected) {
  std::string m = "invalid type: ";
  m.append(event_noun(ev, number));
  m.append(", expected ");
  m.append(expected);
  return error(std::move(m));
}

RecordReadError syntax_error(const common::JsonError& e, std::size_t base) {
  std::string m(common::json_error_kind_name(e.kind));
  m.append(" at offset ");
  common::append_u64(m, base + e.offset);
  return error(std::move(m));
}

bool is_json_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Around every token of a line: inline, as it mostly has nothing to skip.
[[gnu::always_inline]] inline std::size_t skip_ws(std::string_view s, std::size_t pos) {
  while (pos < s.size() && is_json_ws(s[pos])) ++pos;
  return pos;
}

std::string_view kind_expectation(FieldKind kind) {
  switch (kind) {
    case FieldKind::Timestamp: return "a number of seconds";
    case FieldKind::Text: return "a string";
    case FieldKind::Address: return "IP address";
    case FieldKind::Port: return "u16";
    case FieldKind::Unsigned: return "u64";
    case FieldKind::FlexibleUnsigned: return "U64OrString";
    case FieldKind::Boolean: return "a boolean";
    case FieldKind::TextList: return "a sequence of strings";
    case FieldKind::UnsignedList: return "a sequence of u64";
  }
  return "a value";
}

common::Result<std::uint64_t, RecordReadError> read_unsigned_number(const common::JsonNumber& n,
                                                                    std::string_view expected) {
  if (n.kind == JsonNumberKind::Negative)
    return std::unexpected(error(std::string("invalid value: negative integer, expected ") + std::string(expected)));
  if (n.kind == JsonNumberKind::Float) return std::unexpected(type_error(JsonEvent::Number, n, expected));
  auto v = n.to_u64();
  // Beyond 64 bits the number is no integer to us.
  if (!v) return std::unexpected(error(std::string("invalid type: floating point, expected ") + std::string(expected)));
  return *v;
}

// One JSON token: the event with its text or number.
struct Token {
  JsonEvent ev;
  std::string_view text;
  common::JsonNumber number;
};

// The value a field of kind K takes from a token `t` that is not the start
// of a container: absent (nullopt) for a null in an optional field and for
// the flexible rule's empty forms. A list field takes no such token. Typed,
// so that a plain value goes straight into its record member.
template <FieldKind K>
common::Result<std::optional<typename Held<K>::type>, RecordReadError> scalar_of(const Token& t, bool required) {
  using Out = std::optional<typename Held<K>::type>;
  if (t.ev == JsonEvent::Null && !required) return Out{};
  if constexpr (K == FieldKind::Timestamp) {
    if (t.ev != JsonEvent::Number) return std::unexpected(type_error(t.ev, t.number, kind_expectation(K)));
    auto d = t.number.to_double();
    if (!d) return std::unexpected(error("number out of range"));
    auto ms = de_timestamp_millis(*d);
    if (!ms) return std::unexpected(ms.error());
    return Out(*ms);
  } else if constexpr (K == FieldKind::Text) {
    if (t.ev != JsonEvent::String) return std::unexpected(type_error(t.ev, t.number, kind_expectation(K)));
    return Out(std::in_place, t.text);
  } else if constexpr (K == FieldKind::Address) {
    if (t.ev != JsonEvent::String) return std::unexpected(type_error(t.ev, t.number, kind_expectation(K)));
    auto ip = common::IpAddress::parse(t.text);
    if (!ip) return std::unexpected(error("invalid IP address syntax"));
    return Out(*ip);
  } else if constexpr (K == FieldKind::Port) {
    if (t.ev != JsonEvent::Number) return std::unexpected(type_error(t.ev, t.number, kind_expectation(K)));
    auto v = read_unsigned_number(t.number, "u16");
    if (!v) return std::unexpected(v.error());
    if (*v > 65535) return std::unexpected(error("invalid value: integer out of range, expected u16"));
    return Out(static_cast<std::uint16_t>(*v));
  } else if constexpr (K == FieldKind::Unsigned) {
    if (t.ev != JsonEvent::Number) return std::unexpected(type_error(t.ev, t.number, kind_expectation(K)));
    auto v = read_unsigned_number(t.number, "u64");
    if (!v) return std::unexpected(v.error());
    return Out(*v);
  } else if constexpr (K == FieldKind::FlexibleUnsigned) {
    if (t.ev == JsonEvent::Number) {
      if (t.number.kind != JsonNumberKind::Unsigned) return std::unexpected(error(std::string(kNoVariant)));
      auto v = t.number.to_u64();
      if (!v) return std::unexpected(error(std::string(kNoVariant)));
      return Out(*v);
    }
    if (t.ev == JsonEvent::String) {
      auto v = de_u64_flexible_text(t.text);
      if (!v) return std::unexpected(v.error());
      return Out(*v);
    }
    if (t.ev == JsonEvent::Null) return Out{};
    return std::unexpected(error(std::string(kNoVariant)));
  } else if constexpr (K == FieldKind::Boolean) {
    if (t.ev == JsonEvent::True) return Out(true);
    if (t.ev == JsonEvent::False) return Out(false);
    return std::unexpected(type_error(t.ev, t.number, kind_expectation(K)));
  } else {
    return std::unexpected(type_error(t.ev, t.number, kind_expectation(K)));
  }
}

template <FieldKind K>
common::Result<std::optional<FieldValue>, RecordReadError> scalar_value(const Token& t, bool required) {
  auto v = scalar_of<K>(t, required);
  if (!v) return std::unexpected(std::move(v.error()));
  if (!*v) return std::optional<FieldValue>{};
  return std::optional<FieldValue>(std::in_place, std::in_place_type<typename Held<K>::type>, std::move(**v));
}

// scalar_of as a FieldValue, for the value of a kind known only when run.
common::Result<std::optional<FieldValue>, RecordReadError> token_value(const Token& t, FieldKind kind, bool required) {
  switch (kind) {
    case FieldKind::Timestamp: return scalar_value<FieldKind::Timestamp>(t, required);
    case FieldKind::Text: return scalar_value<FieldKind::Text>(t, required);
    case FieldKind::Address: return scalar_value<FieldKind::Address>(t, required);
    case FieldKind::Port: return scalar_value<FieldKind::Port>(t, required);
    case FieldKind::Unsigned: return scalar_value<FieldKind::Unsigned>(t, required);
    case FieldKind::FlexibleUnsigned: return scalar_value<FieldKind::FlexibleUnsigned>(t, required);
    case FieldKind::Boolean: return scalar_value<FieldKind::Boolean>(t, required);
    case FieldKind::TextList: return scalar_value<FieldKind::TextList>(t, required);
    case FieldKind::UnsignedList: return scalar_value<FieldKind::UnsignedList>(t, required);
  }
  return std::unexpected(error("unknown field kind"));
}

// Reads the value that starts next in `r` by `kind`.
common::Result<std::optional<FieldValue>, RecordReadError> read_value(JsonReader& r, FieldKind kind, bool required,
                                                                      std::size_t base) {
  auto ev = r.next();
  if (!ev) return std::unexpected(syntax_error(ev.error(), base));
  const bool container = *ev == JsonEvent::BeginObject || *ev == JsonEvent::BeginArray;
  if (kind == FieldKind::TextList && *ev == JsonEvent::BeginArray) {
    std::vector<std::string> items;
    for (;;) {
      auto item = r.next();
      if (!item) return std::unexpected(syntax_error(item.error(), base));
      if (*item == JsonEvent::EndArray) break;
      if (*item != JsonEvent::String) return std::unexpected(type_error(*item, r.number(), "a string"));
      items.emplace_back(r.text());
    }
    return std::optional<FieldValue>(std::move(items));
  }
  if (kind == FieldKind::UnsignedList && *ev == JsonEvent::BeginArray) {
    std::vector<std::uint64_t> items;
    for (;;) {
      auto item = r.next();
      if (!item) return std::unexpected(syntax_error(item.error(), base));
      if (*item == JsonEvent::EndArray) break;
      if (*item != JsonEvent::Number) return std::unexpected(type_error(*item, r.number(), "u64"));
      auto v = read_unsigned_number(r.number(), "u64");
      if (!v) return std::unexpected(v.error());
      items.push_back(*v);
    }
    return std::optional<FieldValue>(std::move(items));
  }
  if (kind == FieldKind::FlexibleUnsigned && container) {
    // A container is read whole before the alternatives are tried.
    const std::size_t depth = r.depth() - 1;
    while (r.depth() > depth) {
      auto inner = r.next();
      if (!inner) return std::unexpected(syntax_error(inner.error(), base));
    }
    return std::unexpected(error(std::string(kNoVariant)));
  }
  return token_value(Token{*ev, r.text(), r.number()}, kind, required);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Values in their plain forms, read without a JSON reader: a string of
// printable ASCII without escapes, a number, a literal, or an array of such
// scalars. The reader would give exactly these tokens and end where they
// end; any other value, and any faulty one, is left to the reader, whose
// error it is to tell. Nearly every value of a log line is plain, and a
// reader of its own for each costs more than the value's reading.

// The bytes a plain string holds: printable ASCII but the quote and the
// backslash.
constexpr std::array<bool, 256> kPlainStringByte = [] {
  std::array<bool, 256> plain{};
  for (std::size_t b = 0x20; b < 0x80; ++b) plain[b] = b != '"' && b != '\\';
  return plain;
}();

// Runs of bytes are measured eight at a time, so a short value's end costs
// no mispredicted branch per byte. A high bit in a mask marks a byte that
// ends the run; marks above the lowest may be false (borrows), the lowest
// never is.
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHigh = 0x8080808080808080ULL;

std::uint64_t zero_bytes(std::uint64_t w) { return (w - kOnes) & ~w & kHigh; }

// Where the plain string bytes from `i` on end (at most `n`).
std::size_t plain_string_end(const char* d, std::size_t i, std::size_t n) {
  if constexpr (std::endian::native == std::endian::little) {
    for (; n - i >= 8; i += 8) {
      std::uint64_t w;
      std::memcpy(&w, d + i, 8);
      // A quote, a backslash, a control byte (below 0x20) or a non-ASCII one.
      const std::uint64_t end =
          zero_bytes(w ^ (kOnes * '"')) | zero_bytes(w ^ (kOnes * '\\')) | ((w - kOnes * 0x20) & kHigh) | (w & kHigh);
      if (end != 0) return i + static_cast<std::size_t>(std::countr_zero(end)) / 8;
    }
  }
  while (i < n && kPlainStringByte[static_cast<unsigned char>(d[i])]) ++i;
  return i;
}

// Where the decimal digits from `i` on end (at most `n`).
std::size_t digits_end(const char* d, std::size_t i, std::size_t n) {
  if constexpr (std::endian::native == std::endian::little) {
    for (; n - i >= 8; i += 8) {
      std::uint64_t w;
      std::memcpy(&w, d + i, 8);
      // Below '0', above '9' (up to 0x7F), or non-ASCII.
      const std::uint64_t end = ((w - kOnes * '0') | (w + kOnes * (0x7F - '9')) | w) & kHigh;
      if (end != 0) return i + static_cast<std::size_t>(std::countr_zero(end)) / 8;
    }
  }
  while (i < n && is_digit(d[i])) ++i;
  return i;
}

// The scalar at `pos` into `t`, and where it ends; 0 when it is not plain.
std::size_t plain_scalar(std::string_view s, std::size_t pos, Token& t) {
  const char* const d = s.data();
  const std::size_t n = s.size();
  if (pos >= n) return 0;
  const char c = d[pos];
  if (c == '"') {
    const std::size_t i = plain_string_end(d, pos + 1, n);
    if (i >= n || d[i] != '"') return 0;
    t.ev = JsonEvent::String;
    t.text = std::string_view(d + pos + 1, i - pos - 1);
    return i + 1;
  }
  if (c == '-' || is_digit(c)) {
    // The reader's own number grammar, step by step.
    std::size_t i = pos;
    bool negative = false, fractional = false;
    if (d[i] == '-') {
      negative = true;
      ++i;
    }
    if (i >= n) return 0;
    if (d[i] == '0') {
      ++i;
      if (i < n && is_digit(d[i])) return 0;
    } else if (is_digit(d[i])) {
      i = digits_end(d, i, n);
    } else {
      return 0;
    }
    if (i < n && d[i] == '.') {
      fractional = true;
      ++i;
      if (i >= n || !is_digit(d[i])) return 0;
      i = digits_end(d, i, n);
    }
    if (i < n && (d[i] == 'e' || d[i] == 'E')) {
      fractional = true;
      ++i;
      if (i < n && (d[i] == '+' || d[i] == '-')) ++i;
      if (i >= n || !is_digit(d[i])) return 0;
      i = digits_end(d, i, n);
    }
    t.ev = JsonEvent::Number;
    t.number.raw = std::string_view(d + pos, i - pos);
    if (fractional || t.number.raw == "-0") {
      t.number.kind = JsonNumberKind::Float;
    } else {
      t.number.kind = negative ? JsonNumberKind::Negative : JsonNumberKind::Unsigned;
    }
    return i;
  }
  std::string_view word;
  switch (c) {
    case 't':
      word = "true";
      t.ev = JsonEvent::True;
      break;
    case 'f':
      word = "false";
      t.ev = JsonEvent::False;
      break;
    case 'n':
      word = "null";
      t.ev = JsonEvent::Null;
      break;
    default: return 0;
  }
  if (n - pos < word.size() || std::string_view(d + pos, word.size()) != word) return 0;
  return pos + word.size();
}

// The array of plain scalars at `pos`, each given to `on_item` (which may
// refuse it); where it ends, or 0 when it is not plain or was refused.
template <class OnItem> std::size_t plain_array(std::string_view s, std::size_t pos, OnItem&& on_item) {
  if (pos >= s.size() || s[pos] != '[') return 0;
  std::size_t i = skip_ws(s, pos + 1);
  if (i < s.size() && s[i] == ']') return i + 1;
  for (;;) {
    Token t;
    i = plain_scalar(s, i, t);
    if (i == 0 || !on_item(t)) return 0;
    i = skip_ws(s, i);
    if (i >= s.size()) return 0;
    if (s[i] == ']') return i + 1;
    if (s[i] != ',') return 0;
    i = skip_ws(s, i + 1);
  }
}

template <class T> void put(T& dst, FieldValue& v) {
  if (auto* p = std::get_if<T>(&v)) dst = std::move(*p);
}
template <class T> void put(std::optional<T>& dst, FieldValue& v) {
  if (auto* p = std::get_if<T>(&v)) dst = std::move(*p);
}

template <class Record> using Setter = void (*)(Record&, FieldValue&);
template <auto Member, class Record> void put_member(Record& record, FieldValue& v) { put(record.*Member, v); }

// Stores the value a plain token gives the member.
template <auto Member, FieldKind K, Presence P, class Record>
common::Result<void, RecordReadError> put_token(Record& record, const Token& t) {
  auto v = scalar_of<K>(t, P == Presence::Required);
  if (!v) return std::unexpected(std::move(v.error()));
  if (*v) record.*Member = std::move(**v);
  return {};
}

// Field number `field` of the record from a token that is not the start of
// a container (defined below, from the field lists).
common::Result<void, RecordReadError> put_scalar(RawX509Metadata& record, std::size_t field, const Token& t);
common::Result<void, RecordReadError> put_scalar(RawTlsMetadata& record, std::size_t field, const Token& t);
common::Result<void, RecordReadError> put_scalar(RawDnsMetadata& record, std::size_t field, const Token& t);
common::Result<void, RecordReadError> put_scalar(RawHttpMetadata& record, std::size_t field, const Token& t);

// A record's keys in a table without collisions, found at compile time, so
// a key of a line is compared with one field's key at most: most keys of a
// line are no field's, and a search through candidates is a row of
// branches no predictor can learn.
template <class Record> struct KeyIndex {
  static constexpr std::size_t kSlotBits = 8;
  // Field number + 1 by slot; 0 for none.
  std::array<std::uint8_t, std::size_t{1} << kSlotBits> slots{};
  std::uint32_t multiplier = 0;

  // The length and four letters; no two keys of a record agree in all.
  static constexpr std::uint32_t mix(std::string_view key) {
    const std::size_t n = key.size();
    const auto at = [key](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(key[i])); };
    return static_cast<std::uint32_t>(n) + 31 * at(0) + 961 * at(n / 2) + 29791 * at(n - 1) +
           923521 * at(n >= 5 ? n - 5 : 0);
  }
  static constexpr std::size_t slot(std::uint32_t mixed, std::uint32_t multiplier) {
    return static_cast<std::size_t>((mixed * multiplier) >> (32 - kSlotBits));
  }
  static constexpr bool mixes_differ() {
    for (std::size_t i = 0; i < Record::kFields.size(); ++i) {
      if (Record::kFields[i].key.empty()) return false;
      for (std::size_t j = 0; j < i; ++j) {
        if (mix(Record::kFields[i].key) == mix(Record::kFields[j].key)) return false;
      }
    }
    return Record::kFields.size() < 255;
  }

  constexpr KeyIndex() {
    static_assert(mixes_differ());
    for (std::uint32_t trial = 1;; ++trial) {
      const std::uint32_t m = (trial * 0x9E3779B1u) | 1;
      slots = {};
      bool clash = false;
      for (std::size_t i = 0; i < Record::kFields.size() && !clash; ++i) {
        std::uint8_t& s = slots[slot(mix(Record::kFields[i].key), m)];
        clash = s != 0;
        s = static_cast<std::uint8_t>(i + 1);
      }
      if (!clash) {
        multiplier = m;
        return;
      }
    }
  }
};

// The index of the field whose key is `key`, or kFields.size().
template <class Record> std::size_t field_of(std::string_view key) {
  static constexpr KeyIndex<Record> kIndex{};
  if (key.empty()) return Record::kFields.size();
  const std::size_t i = kIndex.slots[KeyIndex<Record>::slot(KeyIndex<Record>::mix(key), kIndex.multiplier)];
  if (i == 0 || Record::kFields[i - 1].key != key) return Record::kFields.size();
  return i - 1;
}

// The line is walked by hand at its outer level and every member value gets
// a reader of its own, so a skipped value may nest as deep as the JSON
// reader allows a whole document to.
class LineWalker {
 public:
  explicit LineWalker(std::string_view line) : line_(line) {}

  template <class Record> common::Result<Record, RecordReadError> read() {
    pos_ = skip_ws(line_, 0);
    if (pos_ >= line_.size()) return std::unexpected(error("EOF while parsing a value"));
    Record record;
    common::Result<void, RecordReadError> r;
    if (line_[pos_] == '{') {
      r = read_object(record);
    } else if (line_[pos_] == '[') {
      r = read_array(record);
    } else {
      JsonReader sub(line_.substr(pos_));
      auto ev = sub.next();
      if (!ev) return std::unexpected(syntax_error(ev.error(), pos_));
      return std::unexpected(type_error(*ev, sub.number(), std::string("struct ") + std::string(Record::kName)));
    }
    if (!r) return std::unexpected(std::move(r.error()));
    pos_ = skip_ws(line_, pos_);
    if (pos_ != line_.size()) return std::unexpected(error("trailing characters"));
    return record;
  }

 private:
  // Field number `field` of `record` from the value at pos_; moves pos_
  // past it.
  template <class Record> common::Result<void, RecordReadError> read_field(Record& record, std::size_t field) {
    const FieldSpec& spec = Record::kFields[field];
    Token t;
    if (const std::size_t end = plain_scalar(line_, pos_, t)) {
      auto r = put_scalar(record, field, t);
      if (r) pos_ = end;
      return r;
    }
    if (spec.kind == FieldKind::TextList) {
      std::vector<std::string> items;
      const std::size_t end = plain_array(line_, pos_, [&items](const Token& item) {
        if (item.ev != JsonEvent::String) return false;
        items.emplace_back(item.text);
        return true;
      });
      if (end != 0) {
        pos_ = end;
        record.set(field, FieldValue(std::move(items)));
        return {};
      }
    } else if (spec.kind == FieldKind::UnsignedList) {
      std::vector<std::uint64_t> items;
      const std::size_t end = plain_array(line_, pos_, [&items](const Token& item) {
        if (item.ev != JsonEvent::Number) return false;
        auto v = read_unsigned_number(item.number, "u64");
        if (!v) return false;
        items.push_back(*v);
        return true;
      });
      if (end != 0) {
        pos_ = end;
        record.set(field, FieldValue(std::move(items)));
        return {};
      }
    }
    JsonReader sub(line_.substr(pos_));
    auto v = read_value(sub, spec.kind, spec.required(), pos_);
    if (!v) return std::unexpected(std::move(v.error()));
    pos_ += sub.offset();
    if (*v) record.set(field, std::move(**v));
    return {};
  }

  common::Result<void, RecordReadError> skip_unknown() {
    Token t;
    std::size_t end = plain_scalar(line_, pos_, t);
    if (end == 0) end = plain_array(line_, pos_, [](const Token&) { return true; });
    if (end != 0) {
      pos_ = end;
      return {};
    }
    JsonReader sub(line_.substr(pos_));
    if (auto s = sub.skip_value(); !s) return std::unexpected(syntax_error(s.error(), pos_));
    pos_ += sub.offset();
    return {};
  }

  common::Result<void, RecordReadError> expect(char c) {
    pos_ = skip_ws(line_, pos_);
    if (pos_ >= line_.size()) return std::unexpected(error("EOF while parsing"));
    if (line_[pos_] != c)
      return std::unexpected(error(std::string("expected `") + c + "` at offset " + std::to_string(pos_)));
    ++pos_;
    return {};
  }

  template <class Record> common::Result<void, RecordReadError> read_object(Record& record) {
    constexpr std::size_t n = Record::kFields.size();
    std::array<bool, n> seen{};
    ++pos_;  // '{'
    pos_ = skip_ws(line_, pos_);
    bool first = true;
    for (;;) {
      pos_ = skip_ws(line_, pos_);
      if (pos_ >= line_.size()) return std::unexpected(error("EOF while parsing an object"));
      if (line_[pos_] == '}' && first) {
        ++pos_;
        break;
      }
      if (line_[pos_] != '"') return std::unexpected(error("key must be a string at offset " + std::to_string(pos_)));
      // Keys are compared after unescaping, whole and case-sensitively.
      std::size_t field = n;
      Token key;
      if (const std::size_t end = plain_scalar(line_, pos_, key)) {
        field = field_of<Record>(key.text);
        pos_ = end;
      } else {
        JsonReader key_reader(line_.substr(pos_));
        auto ev = key_reader.next();
        if (!ev) return std::unexpected(syntax_error(ev.error(), pos_));
        field = field_of<Record>(key_reader.text());
        pos_ += key_reader.offset();
      }
      if (pos_ < line_.size() && line_[pos_] == ':') {
        ++pos_;
      } else if (auto c = expect(':'); !c) {
        return c;
      }
      pos_ = skip_ws(line_, pos_);
      if (field == n) {
        if (auto s = skip_unknown(); !s) return s;
      } else {
        // A known key counts as given even when its first value was null.
        if (seen[field]) return std::unexpected(error("duplicate field " + quoted_key(Record::kFields[field].key)));
        seen[field] = true;
        if (auto r = read_field(record, field); !r) return r;
      }
      first = false;
      pos_ = skip_ws(line_, pos_);
      if (pos_ >= line_.size()) return std::unexpected(error("EOF while parsing an object"));
      if (line_[pos_] == ',') {
        ++pos_;
        pos_ = skip_ws(line_, pos_);
        if (pos_ < line_.size() && line_[pos_] == '}') return std::unexpected(error("trailing comma"));
        continue;
      }
      if (line_[pos_] == '}') {
        ++pos_;
        break;
      }
      return std::unexpected(error("expected `,` or `}` at offset " + std::to_string(pos_)));
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (Record::kFields[i].required() && !seen[i])
        return std::unexpected(error("missing field " + quoted_key(Record::kFields[i].key)));
    }
    return {};
  }

  template <class Record> common::Result<void, RecordReadError> read_array(Record& record) {
    constexpr std::size_t n = Record::kFields.size();
    ++pos_;  // '['
    std::size_t count = 0;
    pos_ = skip_ws(line_, pos_);
    if (pos_ < line_.size() && line_[pos_] == ']') {
      ++pos_;
    } else {
      for (;;) {
        if (count == n) return std::unexpected(error("trailing characters: more elements than fields"));
        pos_ = skip_ws(line_, pos_);
        if (auto r = read_field(record, count); !r) return r;
        ++count;
        pos_ = skip_ws(line_, pos_);
        if (pos_ >= line_.size()) return std::unexpected(error("EOF while parsing a list"));
        if (line_[pos_] == ',') {
          ++pos_;
          continue;
        }
        if (line_[pos_] == ']') {
          ++pos_;
          break;
        }
        return std::unexpected(error("expected `,` or `]` at offset " + std::to_string(pos_)));
      }
    }
    for (std::size_t i = count; i < n; ++i) {
      if (!Record::kFields[i].may_be_left_off()) {
        std::string m = "invalid length ";
        common::append_u64(m, count);
        m.append(", expected struct ");
        m.append(Record::kName);
        m.append(" with ");
        common::append_u64(m, n);
        m.append(" elements");
        return std::unexpected(error(std::move(m)));
      }
    }
    return {};
  }

  std::string_view line_;
  std::size_t pos_ = 0;
};

}  // namespace

common::Result<std::uint64_t, RecordReadError> de_timestamp_millis(double seconds) {
  // NaN cannot come from JSON, but is refused all the same.
  if (seconds < 0.0 || std::isnan(seconds)) return std::unexpected(error("timestamp before Unix epoch"));
  const double whole = std::trunc(seconds);
  // A plain cast of a double beyond 2^64 would be undefined.
  std::uint64_t secs = whole >= kTwoTo64 ? kU64Max : static_cast<std::uint64_t>(whole);
  const double fraction_ms = std::round((seconds - whole) * 1000.0);
  std::uint64_t millis = static_cast<std::uint64_t>(fraction_ms);
  if (millis >= 1000) {
    if (secs == kU64Max) return std::unexpected(error("timestamp too large"));
    ++secs;
    millis = 0;
  }
  if (secs > (kU64Max - millis) / 1000) return std::unexpected(error("timestamp too large"));
  return secs * 1000 + millis;
}

common::Result<std::optional<std::uint64_t>, RecordReadError> de_u64_flexible_text(std::string_view text) {
  if (text.empty() || text == "-") return std::optional<std::uint64_t>{};
  std::size_t i = 0;
  if (text[0] == '+') i = 1;
  if (i == text.size()) return std::unexpected(error("invalid digit found in string"));
  std::uint64_t v = 0;
  // Digit by digit, so the first fault in the text decides the message.
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return std::unexpected(error("invalid digit found in string"));
    const auto d = static_cast<std::uint64_t>(c - '0');
    if (v > (kU64Max - d) / 10) return std::unexpected(error("number too large to fit in target type"));
    v = v * 10 + d;
  }
  return std::optional<std::uint64_t>(v);
}

// Each record's setters, one per field in declared order, made from the
// same list as its members.
#define QUENDREL_ZEEK_SETTER(member, key, kind, presence) &put_member<&Record::member>,
#define QUENDREL_ZEEK_DEFINE_SET(RecordType, FIELDS)                                                       \
  void RecordType::set(std::size_t field, FieldValue&& value) {                                            \
    using Record = RecordType;                                                                             \
    static constexpr std::array<Setter<Record>, kFields.size()> kSetters = {FIELDS(QUENDREL_ZEEK_SETTER)}; \
    if (field < kSetters.size()) kSetters[field](*this, value);                                            \
  }

QUENDREL_ZEEK_DEFINE_SET(RawX509Metadata, QUENDREL_ZEEK_X509_FIELDS)
QUENDREL_ZEEK_DEFINE_SET(RawTlsMetadata, QUENDREL_ZEEK_TLS_FIELDS)
QUENDREL_ZEEK_DEFINE_SET(RawDnsMetadata, QUENDREL_ZEEK_DNS_FIELDS)
QUENDREL_ZEEK_DEFINE_SET(RawHttpMetadata, QUENDREL_ZEEK_HTTP_FIELDS)

#undef QUENDREL_ZEEK_DEFINE_SET
#undef QUENDREL_ZEEK_SETTER

#define QUENDREL_ZEEK_TOKEN_SETTER(member, key, kind, presence) \
  &put_token<&Record::member, FieldKind::kind, Presence::presence, Record>,
#define QUENDREL_ZEEK_DEFINE_PUT_SCALAR(RecordType, FIELDS)                                                      \
  common::Result<void, RecordReadError> put_scalar(RecordType& record, std::size_t field, const Token& t) {      \
    using Record = RecordType;                                                                                   \
    using Setter = common::Result<void, RecordReadError> (*)(Record&, const Token&);                             \
    static constexpr std::array<Setter, Record::kFields.size()> kSetters = {FIELDS(QUENDREL_ZEEK_TOKEN_SETTER)}; \
    return kSetters[field](record, t);                                                                           \
  }

namespace {
QUENDREL_ZEEK_DEFINE_PUT_SCALAR(RawX509Metadata, QUENDREL_ZEEK_X509_FIELDS)
QUENDREL_ZEEK_DEFINE_PUT_SCALAR(RawTlsMetadata, QUENDREL_ZEEK_TLS_FIELDS)
QUENDREL_ZEEK_DEFINE_PUT_SCALAR(RawDnsMetadata, QUENDREL_ZEEK_DNS_FIELDS)
QUENDREL_ZEEK_DEFINE_PUT_SCALAR(RawHttpMetadata, QUENDREL_ZEEK_HTTP_FIELDS)
}  // namespace

#undef QUENDREL_ZEEK_DEFINE_PUT_SCALAR
#undef QUENDREL_ZEEK_TOKEN_SETTER

common::Result<RawX509Metadata, RecordReadError> read_x509_record(std::string_view line) {
  return LineWalker(line).read<RawX509Metadata>();
}
common::Result<RawTlsMetadata, RecordReadError> read_tls_record(std::string_view line) {
  return LineWalker(line).read<RawTlsMetadata>();
}
common::Result<RawDnsMetadata, RecordReadError> read_dns_record(std::string_view line) {
  return LineWalker(line).read<RawDnsMetadata>();
}
common::Result<RawHttpMetadata, RecordReadError> read_http_record(std::string_view line) {
  return LineWalker(line).read<RawHttpMetadata>();
}

}  // namespace quendrel::network::zeek
