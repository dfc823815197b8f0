/*
 * Reads one YAML document into a flat list of key/value entries and writes such a list back in
 * block form. `read_root_map` wraps `read_impl` so that every yaml-cpp exception becomes a
 * `CodecError`, with a 1-based position when one is known. `read_impl` needs exactly one document
 * with a mapping root and keeps only keys that resolve to text; `node_value` converts each value.
 * `resolve_plain_scalar` serves both sides: the writer leaves a string unquoted only when reading
 * it back would give the same text, and otherwise double-quotes it.
 */
#include "config/yaml.hpp"

#include <yaml-cpp/yaml.h>

#include <exception>
#include <string>
#include <vector>

#include "common/utf8.hpp"

namespace quendrel::config::yaml {
namespace {

// True for an empty `s`; callers check length first so that an empty digit run never passes.
bool all_of(std::string_view s, std::string_view allowed) {
  for (char c : s)
    if (allowed.find(c) == std::string_view::npos) return false;
  return true;
}
constexpr std::string_view kDec = "0123456789";
constexpr std::string_view kOct = "01234567";
constexpr std::string_view kHex = "0123456789abcdefABCDEF";

// Accepts forms such as "1.5", ".5", "1." and "-1e3", plus the signed infinities; NaN is checked
// by the caller.
bool is_core_float(std::string_view s) {
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  if (s == ".inf" || s == ".Inf" || s == ".INF") return true;
  // (\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
  std::size_t i = 0, int_digits = 0, frac_digits = 0;
  while (i < s.size() && kDec.find(s[i]) != std::string_view::npos) ++i, ++int_digits;
  bool dot = false;
  if (i < s.size() && s[i] == '.') {
    dot = true;
    ++i;
    while (i < s.size() && kDec.find(s[i]) != std::string_view::npos) ++i, ++frac_digits;
  }
  // Rejects "." and "e5", which have no digits on either side of the dot.
  if (int_digits == 0 && frac_digits == 0) return false;
  // "12" is left to the integer branch of `resolve_plain_scalar`.
  if (!dot && i == s.size()) return false;  // a plain integer
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp = 0;
    while (i < s.size() && kDec.find(s[i]) != std::string_view::npos) ++i, ++exp;
    if (exp == 0) return false;
  }
  return i == s.size();
}

// Accumulates digits in `base`. Letters are lowered with `| 0x20`, so 'F' gives 15 and "ff" in
// base 16 gives 15*16+15 = 255.
Value unsigned_from(std::string_view digits, unsigned base) {
  Value v = Value::of_uint(0);
  for (char c : digits) {
    const unsigned d = c <= '9' ? static_cast<unsigned>(c - '0') : static_cast<unsigned>((c | 0x20) - 'a' + 10);
    // The check is true exactly when v*base+d would exceed UINT64_MAX. The flag stays set while
    // `uint` keeps wrapping.
    if (v.uint > (UINT64_MAX - d) / base) v.overflow = true;
    v.uint = v.uint * base + d;
  }
  return v;
}

// yaml-cpp marks count from 0 and are negative when unknown; they are shifted to count from 1.
std::optional<Position> mark_of(const YAML::Node& n) {
  const YAML::Mark m = n.Mark();
  if (m.line < 0 || m.column < 0) return std::nullopt;
  return Position{static_cast<std::size_t>(m.line) + 1, static_cast<std::size_t>(m.column) + 1};
}

// A "!" tag keeps the scalar as text without resolving it. A "?" or empty tag goes through the
// core schema.
Value scalar_value(const YAML::Node& n) {
  const std::string& tag = n.Tag();
  if (tag == "!" || tag == "tag:yaml.org,2002:str") return Value::of_text(n.Scalar());
  if (tag == "?" || tag.empty()) return resolve_plain_scalar(n.Scalar());
  return Value::other();  // an explicit tag of another type
}

// Lists are taken one level deep only: no configuration field holds nested
// collections, and not descending keeps alias-heavy documents cheap.
Value node_value(const YAML::Node& n, bool descend) {
  switch (n.Type()) {
    case YAML::NodeType::Null: return Value::absent();
    case YAML::NodeType::Scalar: return scalar_value(n);
    case YAML::NodeType::Sequence: {
      // Inside a list, an item that is itself a list becomes Other.
      if (!descend) return Value::other();
      Value v;
      v.kind = Value::Kind::List;
      for (const auto& item : n) v.items.push_back(node_value(item, false));
      return v;
    }
    default: return Value::other();
  }
}

common::Result<KeyValues, CodecError> read_impl(std::string_view text) {
  std::vector<YAML::Node> docs = YAML::LoadAll(std::string(text));
  // Empty text gives no documents; either count other than one fails without a position.
  if (docs.size() != 1) {
    return std::unexpected(CodecError{
        docs.empty() ? "expected one YAML document, found none" : "expected one YAML document, found several",
        std::nullopt});
  }
  const YAML::Node& root = docs.front();
  if (!root.IsMap()) return std::unexpected(CodecError{"expected a mapping at the root", mark_of(root)});
  KeyValues out;
  for (auto it = root.begin(); it != root.end(); ++it) {
    // Copies: the iterator's `->` hands out a temporary that dies at the
    // end of the expression.
    const YAML::detail::iterator_value entry = *it;
    const YAML::Node k = entry.first;
    // A key that resolves to something other than text is also dropped at the next check. For
    // example, `true:` and `1:` are skipped, while a quoted "true" is kept.
    if (!k.IsScalar()) continue;  // such a key can name no field
    Value key = scalar_value(k);
    if (key.kind != Value::Kind::Text) continue;
    // The entry's position is that of its key, not of its value.
    out.push_back(KeyValue{std::move(key.text), node_value(entry.second, true), mark_of(k)});
  }
  return out;
}

// ---------------------------------------------------------------- writer

bool plain_is_safe(std::string_view s) {
  // Empty text must be quoted, because an empty plain scalar reads back as null.
  if (s.empty()) return false;
  // Text such as "true", "12" or "null" would read back as another kind, so it is quoted.
  if (resolve_plain_scalar(s).kind != Value::Kind::Text) return false;
  constexpr std::string_view kBadFirst = "-?:,[]{}#&*!|>'\"%@` \t";
  if (kBadFirst.find(s.front()) != std::string_view::npos) return false;
  if (s.back() == ' ' || s.back() == ':') return false;
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    // Control characters and all non-ASCII bytes force quoting.
    if (c < 0x20 || c >= 0x7F) return false;
    if (c == ',' || c == '[' || c == ']' || c == '{' || c == '}') return false;
  }
  // ": " would open a nested mapping and " #" would start a comment.
  if (s.find(": ") != std::string_view::npos || s.find(" #") != std::string_view::npos) return false;
  return true;
}

void append_double_quoted(std::string& out, std::string_view s) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  out += '"';
  // Invalid UTF-8 is replaced first, so the code-point walk below runs on well-formed text.
  const std::string text = common::lossy_utf8(s);
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const auto cp = common::next_code_point(text, pos);
    const char32_t c = cp.value_or(0xFFFD);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\0': out += "\\0"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case 0x85: out += "\\N"; break;
      case 0x2028: out += "\\L"; break;
      case 0x2029: out += "\\P"; break;
      case 0xFEFF: out += "\\uFEFF"; break;
      default:
        // C0 and C1 controls and DEL become two-digit escapes; for example, ESC (0x1B) is written
        // as "\x1B".
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) {
          out += "\\x";
          out += kHexDigits[(c >> 4) & 0xF];
          out += kHexDigits[c & 0xF];
        } else {
          // Copies the code point's original UTF-8 bytes unchanged.
          out.append(text, start, pos - start);
        }
    }
  }
  out += '"';
}

void append_scalar_text(std::string& out, std::string_view s) {
  if (plain_is_safe(s)) {
    out.append(s);
  } else {
    append_double_quoted(out, s);
  }
}

// A value that fits on the key's line, or false for a non-empty list.
void append_inline(std::string& out, const Value& v) {
  switch (v.kind) {
    case Value::Kind::Absent: out += "null"; return;
    // A present optional is written as its single inner value.
    case Value::Kind::Some: append_inline(out, v.items.front()); return;
    case Value::Kind::Bool: out += v.boolean ? "true" : "false"; return;
    case Value::Kind::UInt: common::append_u64(out, v.uint); return;
    case Value::Kind::NegInt: out += "-1"; return;  // never produced by a configuration
    case Value::Kind::Text: append_scalar_text(out, v.text); return;
    // A name is written unquoted.
    case Value::Kind::Name: out += v.text; return;
    case Value::Kind::List: out += "[]"; return;  // non-empty lists are handled by the caller
    case Value::Kind::Other: out += "null"; return;
  }
}

}  // namespace

Value resolve_plain_scalar(std::string_view s) {
  // Null and boolean words are tested before numbers. The non-empty check here also guards
  // `digits[0]` below.
  if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") return Value::absent();
  if (s == "true" || s == "True" || s == "TRUE") return Value::of_bool(true);
  if (s == "false" || s == "False" || s == "FALSE") return Value::of_bool(false);
  // Only the lowercase prefixes count. "0o17" gives 15 and "0x1F" gives 31, while "0X1F" falls
  // through to text.
  if (s.size() > 2 && s[0] == '0' && s[1] == 'o' && all_of(s.substr(2), kOct)) return unsigned_from(s.substr(2), 8);
  if (s.size() > 2 && s[0] == '0' && s[1] == 'x' && all_of(s.substr(2), kHex)) return unsigned_from(s.substr(2), 16);
  {
    std::string_view digits = s;
    bool negative = false;
    if (digits[0] == '+' || digits[0] == '-') {
      negative = digits[0] == '-';
      digits.remove_prefix(1);
    }
    if (!digits.empty() && all_of(digits, kDec)) {
      Value v = unsigned_from(digits, 10);
      // "-0" stays UInt 0. Any other negative integer becomes NegInt with no magnitude kept, and
      // "+7" gives UInt 7.
      if (negative && (v.uint != 0 || v.overflow)) {
        Value n;
        n.kind = Value::Kind::NegInt;
        return n;
      }
      return v;
    }
  }
  // Floats and NaN become Other rather than text, so a field that expects a string never takes
  // "1.5".
  if (is_core_float(s) || s == ".nan" || s == ".NaN" || s == ".NAN") return Value::other();
  return Value::of_text(std::string(s));
}

common::Result<KeyValues, CodecError> read_root_map(std::string_view text) {
  // yaml-cpp reports every problem by throwing; none may cross this boundary.
  try {
    return read_impl(text);
  } catch (const YAML::Exception& e) {
    std::optional<Position> pos;
    // Same 0-to-1-based shift as `mark_of`; an unknown mark leaves the position empty.
    if (e.mark.line >= 0 && e.mark.column >= 0)
      pos = Position{static_cast<std::size_t>(e.mark.line) + 1, static_cast<std::size_t>(e.mark.column) + 1};
    return std::unexpected(CodecError{e.msg, pos});
  } catch (const std::exception& e) {
    return std::unexpected(CodecError{e.what(), std::nullopt});
  } catch (...) {
    return std::unexpected(CodecError{"unknown YAML reader failure", std::nullopt});
  }
}

std::string write_root_map(const KeyValues& entries) {
  // With no entries, the writer emits a flow mapping so that the text still reads back as a map.
  if (entries.empty()) return "{}\n";
  std::string out;
  for (const KeyValue& e : entries) {
    append_scalar_text(out, e.key);
    out += ':';
    // A present optional is unwrapped first, so an optional non-empty list also goes on block
    // lines. For example, key "paths" with list [a, b] gives "paths:\n- a\n- b\n".
    const Value& v = e.value.kind == Value::Kind::Some ? e.value.items.front() : e.value;
    if (v.kind == Value::Kind::List && !v.items.empty()) {
      out += '\n';
      for (const Value& item : v.items) {
        out += "- ";
        append_inline(out, item);
        out += '\n';
      }
    } else {
      out += ' ';
      append_inline(out, v);
      out += '\n';
    }
  }
  return out;
}

}  // namespace quendrel::config::yaml
