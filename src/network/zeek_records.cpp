#include "network/zeek_records.hpp"

#include <cmath>
#include <limits>
#include <utility>

#include "common/json_reader.hpp"

namespace quendrel::network::zeek {

namespace {

using common::JsonEvent;
using common::JsonNumberKind;
using common::JsonReader;

constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();
// 2^64 as a double: the first double that no longer fits in 64 bits.
constexpr double kTwoTo64 = 18446744073709551616.0;

RecordReadError error(std::string message) { return RecordReadError{std::move(message)}; }

std::string quoted_key(std::string_view key) {
  std::string out = "`";
  out.append(key);
  out += '`';
  return out;
}

std::string_view event_noun(JsonEvent ev, const JsonReader& r) {
  switch (ev) {
    case JsonEvent::BeginObject: return "map";
    case JsonEvent::BeginArray: return "sequence";
    case JsonEvent::String: return "string";
    case JsonEvent::Number:
      switch (r.number().kind) {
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
RecordReadError type_error(JsonEvent ev, const JsonReader& r, std::string_view expected) {
  std::string m = "invalid type: ";
  m.append(event_noun(ev, r));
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

std::size_t skip_ws(std::string_view s, std::size_t pos) {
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

common::Result<std::uint64_t, RecordReadError> read_unsigned_number(const JsonReader& r, std::string_view expected) {
  const auto& n = r.number();
  if (n.kind == JsonNumberKind::Negative)
    return std::unexpected(error(std::string("invalid value: negative integer, expected ") + std::string(expected)));
  if (n.kind == JsonNumberKind::Float) return std::unexpected(type_error(JsonEvent::Number, r, expected));
  auto v = n.to_u64();
  // Beyond 64 bits the number is no integer to us.
  if (!v) return std::unexpected(error(std::string("invalid type: floating point, expected ") + std::string(expected)));
  return *v;
}

// Reads the value that starts next in `r` by `kind`. Absent (nullopt) for a
// null in an optional field and for the flexible rule's empty forms.
common::Result<std::optional<FieldValue>, RecordReadError> read_value(JsonReader& r, FieldKind kind, bool required,
                                                                      std::size_t base) {
  auto ev = r.next();
  if (!ev) return std::unexpected(syntax_error(ev.error(), base));
  if (*ev == JsonEvent::Null && !required) return std::optional<FieldValue>{};
  switch (kind) {
    case FieldKind::Timestamp: {
      if (*ev != JsonEvent::Number) return std::unexpected(type_error(*ev, r, kind_expectation(kind)));
      auto d = r.number().to_double();
      if (!d) return std::unexpected(error("number out of range"));
      auto ms = de_timestamp_millis(*d);
      if (!ms) return std::unexpected(ms.error());
      return std::optional<FieldValue>(*ms);
    }
    case FieldKind::Text:
      if (*ev != JsonEvent::String) return std::unexpected(type_error(*ev, r, kind_expectation(kind)));
      return std::optional<FieldValue>(std::string(r.text()));
    case FieldKind::Address: {
      if (*ev != JsonEvent::String) return std::unexpected(type_error(*ev, r, kind_expectation(kind)));
      auto ip = common::IpAddress::parse(r.text());
      if (!ip) return std::unexpected(error("invalid IP address syntax"));
      return std::optional<FieldValue>(*ip);
    }
    case FieldKind::Port: {
      if (*ev != JsonEvent::Number) return std::unexpected(type_error(*ev, r, kind_expectation(kind)));
      auto v = read_unsigned_number(r, "u16");
      if (!v) return std::unexpected(v.error());
      if (*v > 65535) return std::unexpected(error("invalid value: integer out of range, expected u16"));
      return std::optional<FieldValue>(static_cast<std::uint16_t>(*v));
    }
    case FieldKind::Unsigned: {
      if (*ev != JsonEvent::Number) return std::unexpected(type_error(*ev, r, kind_expectation(kind)));
      auto v = read_unsigned_number(r, "u64");
      if (!v) return std::unexpected(v.error());
      return std::optional<FieldValue>(*v);
    }
    case FieldKind::FlexibleUnsigned: {
      static constexpr std::string_view kNoVariant = "data did not match any variant of untagged enum U64OrString";
      if (*ev == JsonEvent::Number) {
        if (r.number().kind != JsonNumberKind::Unsigned) return std::unexpected(error(std::string(kNoVariant)));
        auto v = r.number().to_u64();
        if (!v) return std::unexpected(error(std::string(kNoVariant)));
        return std::optional<FieldValue>(*v);
      }
      if (*ev == JsonEvent::String) {
        auto v = de_u64_flexible_text(r.text());
        if (!v) return std::unexpected(v.error());
        if (!*v) return std::optional<FieldValue>{};
        return std::optional<FieldValue>(**v);
      }
      if (*ev == JsonEvent::Null) return std::optional<FieldValue>{};
      // A container is read whole before the alternatives are tried.
      if (*ev == JsonEvent::BeginObject || *ev == JsonEvent::BeginArray) {
        const std::size_t depth = r.depth() - 1;
        while (r.depth() > depth) {
          auto inner = r.next();
          if (!inner) return std::unexpected(syntax_error(inner.error(), base));
        }
      }
      return std::unexpected(error(std::string(kNoVariant)));
    }
    case FieldKind::Boolean:
      if (*ev == JsonEvent::True) return std::optional<FieldValue>(true);
      if (*ev == JsonEvent::False) return std::optional<FieldValue>(false);
      return std::unexpected(type_error(*ev, r, kind_expectation(kind)));
    case FieldKind::TextList: {
      if (*ev != JsonEvent::BeginArray) return std::unexpected(type_error(*ev, r, kind_expectation(kind)));
      std::vector<std::string> items;
      for (;;) {
        auto item = r.next();
        if (!item) return std::unexpected(syntax_error(item.error(), base));
        if (*item == JsonEvent::EndArray) break;
        if (*item != JsonEvent::String) return std::unexpected(type_error(*item, r, "a string"));
        items.emplace_back(r.text());
      }
      return std::optional<FieldValue>(std::move(items));
    }
    case FieldKind::UnsignedList: {
      if (*ev != JsonEvent::BeginArray) return std::unexpected(type_error(*ev, r, kind_expectation(kind)));
      std::vector<std::uint64_t> items;
      for (;;) {
        auto item = r.next();
        if (!item) return std::unexpected(syntax_error(item.error(), base));
        if (*item == JsonEvent::EndArray) break;
        if (*item != JsonEvent::Number) return std::unexpected(type_error(*item, r, "u64"));
        auto v = read_unsigned_number(r, "u64");
        if (!v) return std::unexpected(v.error());
        items.push_back(*v);
      }
      return std::optional<FieldValue>(std::move(items));
    }
  }
  return std::unexpected(error("unknown field kind"));
}

template <class T> void put(T& dst, FieldValue& v) {
  if (auto* p = std::get_if<T>(&v)) dst = std::move(*p);
}
template <class T> void put(std::optional<T>& dst, FieldValue& v) {
  if (auto* p = std::get_if<T>(&v)) dst = std::move(*p);
}

template <class Record> using Setter = void (*)(Record&, FieldValue&);
template <auto Member, class Record> void put_member(Record& record, FieldValue& v) { put(record.*Member, v); }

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
      return std::unexpected(type_error(*ev, sub, std::string("struct ") + std::string(Record::kName)));
    }
    if (!r) return std::unexpected(std::move(r.error()));
    pos_ = skip_ws(line_, pos_);
    if (pos_ != line_.size()) return std::unexpected(error("trailing characters"));
    return record;
  }

 private:
  // The value at pos_ read by `spec`; moves pos_ past it.
  common::Result<std::optional<FieldValue>, RecordReadError> field_value(const FieldSpec& spec) {
    JsonReader sub(line_.substr(pos_));
    auto v = read_value(sub, spec.kind, spec.required(), pos_);
    if (!v) return v;
    pos_ += sub.offset();
    return v;
  }

  common::Result<void, RecordReadError> skip_unknown() {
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
      std::size_t field = n;
      {
        JsonReader key_reader(line_.substr(pos_));
        auto ev = key_reader.next();
        if (!ev) return std::unexpected(syntax_error(ev.error(), pos_));
        // Keys are compared after unescaping, whole and case-sensitively.
        const std::string_view key = key_reader.text();
        for (std::size_t i = 0; i < n; ++i) {
          if (Record::kFields[i].key == key) {
            field = i;
            break;
          }
        }
        pos_ += key_reader.offset();
      }
      if (auto c = expect(':'); !c) return c;
      pos_ = skip_ws(line_, pos_);
      if (field == n) {
        if (auto s = skip_unknown(); !s) return s;
      } else {
        // A known key counts as given even when its first value was null.
        if (seen[field]) return std::unexpected(error("duplicate field " + quoted_key(Record::kFields[field].key)));
        seen[field] = true;
        auto v = field_value(Record::kFields[field]);
        if (!v) return std::unexpected(std::move(v.error()));
        if (*v) record.set(field, std::move(**v));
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
        auto v = field_value(Record::kFields[count]);
        if (!v) return std::unexpected(std::move(v.error()));
        if (*v) record.set(count, std::move(**v));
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
