/*
 * Turns a RON configuration text into a flat list of keyed entries, and writes such a list back in
 * pretty form. Reading is done by a single-use Parser. It first checks that the whole text is
 * valid UTF-8, then scans bytes with pos_: white space and comments, any extension header, then
 * the root map, whose entry values go through the recursive value() with a nesting level checked
 * against kRecursionLimit. The first failure is stored in failed_ and error_, and parsing methods
 * return false up the call chain; skip_ws returns nothing, so callers test failed_ after it.
 * Values no configuration field can hold are parsed for their syntax only and kept as Other.
 */
#include "config/ron.hpp"

#include <array>
#include <optional>
#include <utility>

#include "common/render.hpp"
#include "common/utf8.hpp"

namespace quendrel::config::ron {
namespace {

// Identifiers start with an ASCII letter or underscore; bytes of non-ASCII letters never match, so
// such names are rejected.
bool is_ident_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_ident_char(char c) { return is_ident_start(c) || (c >= '0' && c <= '9'); }
// Raw identifiers after "r#" may also contain '.', '+' and '-', which plain identifiers cannot.
bool is_raw_ident_char(char c) { return is_ident_char(c) || c == '.' || c == '+' || c == '-'; }

// Gives 0 to 15 for a hexadecimal digit and 99 for anything else, so callers reject a character
// with `d >= base` or `d > 15`; for example 'F' gives 15 and 'g' gives 99.
int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

class Parser {
 public:
  explicit Parser(std::string_view s) : s_(s) {}

  // The UTF-8 check covers the whole text before any parsing, so later byte-wise scanning can copy
  // string contents without checking them again; an invalid sequence is reported at the byte where
  // it starts.
  common::Result<KeyValues, CodecError> run() {
    for (std::size_t q = 0; q < s_.size();) {
      const std::size_t start = q;
      if (!common::next_code_point(s_, q))
        return std::unexpected(CodecError{"the text is not valid UTF-8", position_of(start)});
    }
    KeyValues out;
    // error_ holds the first failure recorded by fail_at and is moved out, since the Parser is not
    // used again.
    if (!parse(out)) return std::unexpected(std::move(error_));
    return out;
  }

 private:
  // ------------------------------------------------------------ plumbing

  bool parse(KeyValues& out) {
    // Leading white space and comments are skipped first because header() only recognises "#!"
    // exactly at pos_.
    skip_ws();
    if (failed_) return false;
    if (!header()) return false;
    return root_map(out);
  }

  bool at_end() const { return pos_ >= s_.size(); }
  // Past the end peek gives '\0', which a NUL byte in the text would also give, so comparisons
  // against a character are paired with at_end() throughout.
  char peek(std::size_t ahead = 0) const { return pos_ + ahead < s_.size() ? s_[pos_ + ahead] : '\0'; }
  bool starts_with(std::string_view t) const { return s_.substr(pos_).starts_with(t); }

  // Converts a byte offset to a line and column by walking a cached cursor forward from the last
  // offset asked for, so a run of growing offsets costs one pass. A newline increments the line
  // and sets the column to 1; only bytes that are not UTF-8 continuation bytes (10xxxxxx) add to
  // the column. Example: in "a\néb" the offset of 'b' is 4, and the walk gives one more line and
  // column 2.
  Position position_of(std::size_t offset) {
    // Offsets asked for only grow while parsing succeeds, so walk forward.
    if (offset < cursor_offset_) {
      // An earlier offset, such as the opening of a block comment reported after later keys were
      // positioned, restarts the walk from the beginning.
      cursor_offset_ = 0;
      cursor_ = Position{};
    }
    // Offsets beyond the text stop at its end rather than counting further.
    while (cursor_offset_ < offset && cursor_offset_ < s_.size()) {
      const unsigned char c = static_cast<unsigned char>(s_[cursor_offset_]);
      if (c == '\n') {
        ++cursor_.line;
        cursor_.column = 1;
      } else if ((c & 0xC0) != 0x80) {
        ++cursor_.column;
      }
      ++cursor_offset_;
    }
    // A continuation byte is never the start of a character, but an offset
    // inside one must not count it twice.
    return cursor_;
  }

  void fail_at(std::size_t offset, std::string message) {
    // Only the first failure is kept; later messages from callers unwinding the same error are
    // ignored.
    if (failed_) return;
    failed_ = true;
    error_.message = std::move(message);
    error_.position = position_of(offset);
  }
  // Returns false so that a parsing method can end with `return fail(...)`.
  bool fail(std::string message) {
    fail_at(pos_, std::move(message));
    return false;
  }

  // White space and comments; "/* */" comments nest.
  void skip_ws() {
    // A line comment stops before its '\n', which the next pass of the loop consumes as white
    // space.
    while (!at_end()) {
      const char c = peek();
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        ++pos_;
      } else if (c == '/' && peek(1) == '/') {
        while (!at_end() && peek() != '\n') ++pos_;
      } else if (c == '/' && peek(1) == '*') {
        const std::size_t start = pos_;
        pos_ += 2;
        std::size_t depth = 1;
        while (depth > 0) {
          if (at_end()) {
            fail_at(start, "unterminated block comment");
            return;
          }
          if (peek() == '/' && peek(1) == '*') {
            ++depth;
            pos_ += 2;
          } else if (peek() == '*' && peek(1) == '/') {
            --depth;
            pos_ += 2;
          } else {
            ++pos_;
          }
        }
      } else {
        return;
      }
    }
  }

  bool expect(char c, std::string_view what) {
    skip_ws();
    if (failed_) return false;
    // The at_end() test keeps an expected '\0' from matching the end of the text.
    if (peek() != c || at_end()) return fail("expected " + std::string(what));
    ++pos_;
    return true;
  }

  // Returns an empty view when no identifier character is at pos_, so callers check the first
  // character or compare the result against a name.
  std::string_view ident() {
    const std::size_t start = pos_;
    while (!at_end() && is_ident_char(peek())) ++pos_;
    return s_.substr(start, pos_ - start);
  }

  // ------------------------------------------------------------ header

  // #![enable(ext, ...)] attributes, any number of them, before the value.
  bool header() {
    // Any number of "#![enable(...)]" attributes are accepted. Extension names are only checked
    // against the known list and not recorded; "enable()" with no names and a trailing comma are
    // both allowed.
    while (starts_with("#!")) {
      pos_ += 2;
      if (!expect('[', "`[` after `#!`")) return false;
      skip_ws();
      if (failed_) return false;
      if (ident() != "enable") return fail("expected `enable` in the extension header");
      if (!expect('(', "`(` after `enable`")) return false;
      for (;;) {
        skip_ws();
        if (failed_) return false;
        if (peek() == ')') break;
        const std::size_t start = pos_;
        const std::string_view name = ident();
        static constexpr std::array<std::string_view, 4> kKnown = {"implicit_some", "unwrap_newtypes",
                                                                   "unwrap_variant_newtypes", "explicit_struct_names"};
        bool known = false;
        for (auto k : kKnown) known = known || k == name;
        if (!known) {
          fail_at(start, name.empty() ? "expected an extension name" : "unknown extension `" + std::string(name) + "`");
          return false;
        }
        skip_ws();
        if (failed_) return false;
        if (peek() == ',') {
          ++pos_;
          continue;
        }
        if (peek() != ')') return fail("expected `,` or `)` in the extension list");
      }
      // The loop above breaks only when peek() is ')', so that character is consumed here.
      ++pos_;  // ')'
      if (!expect(']', "`]` closing the extension header")) return false;
      skip_ws();
      if (failed_) return false;
    }
    return true;
  }

  // ------------------------------------------------------------ root

  bool root_map(KeyValues& out) {
    // The root must be a map in braces; a root in parentheses gets its own message. Keys must be
    // normal or raw strings, and each entry records the key's position. The same key appearing
    // twice gives two entries in text order, since no check is made here.
    if (at_end()) return fail("unexpected end of input: expected a map in braces");
    if (peek() == '(') return fail("expected a map in braces at the root, found `(`");
    if (peek() != '{') return fail("expected a map in braces at the root");
    ++pos_;
    for (;;) {
      skip_ws();
      if (failed_) return false;
      if (at_end()) return fail("unexpected end of input inside the root map");
      if (peek() == '}') {
        ++pos_;
        break;
      }
      const std::size_t key_start = pos_;
      std::string key;
      if (peek() == '"') {
        if (!string_literal(key, false)) return false;
      } else if (peek() == 'r' && (peek(1) == '"' || (peek(1) == '#' && raw_string_ahead()))) {
        if (!raw_string(key)) return false;
      } else {
        return fail("expected a key in double quotes");
      }
      if (!expect(':', "`:` after the key")) return false;
      Value v;
      // The root map is level 1, so its entry values start at level 2.
      if (!value(2, v)) return false;
      out.push_back(KeyValue{std::move(key), std::move(v), position_of(key_start)});
      skip_ws();
      if (failed_) return false;
      if (peek() == ',' && !at_end()) {
        ++pos_;
        continue;
      }
      // The '}' is left unread so the next pass of the loop consumes it and leaves the map, which
      // allows a trailing comma before it.
      if (peek() == '}' && !at_end()) continue;
      return fail("expected `,` or `}` after a map entry");
    }
    skip_ws();
    if (failed_) return false;
    // Only white space and comments may follow the root map.
    if (!at_end()) return fail("unexpected text after the root map");
    return true;
  }

  // ------------------------------------------------------------ values

  // `level` is the nesting level a compound value would occupy.
  bool enter(std::size_t level) {
    // Only compound values call this, so scalars never fail it: a list at level 128 is accepted
    // and may hold scalars at level 129, but a list at level 129 fails.
    if (level > kRecursionLimit) return fail("exceeded the nesting limit of 128");
    return true;
  }

  // The order of the tests matters: raw and byte strings are recognised before identifiers, so "r"
  // and "b" followed by a quote never become names, and a leading '+', '-' or '.' is sent to
  // number().
  bool value(std::size_t level, Value& out) {
    skip_ws();
    if (failed_) return false;
    if (at_end()) return fail("unexpected end of input: expected a value");
    const char c = peek();
    if (c == '[') return list(level, out);
    if (c == '{') return map(level, out);
    if (c == '(') {
      // A bare '(' counts as a nesting level here, because parenthesised() does not check the
      // level itself.
      if (!enter(level)) return false;
      ++pos_;
      return parenthesised(level, out, /*named=*/false);
    }
    if (c == '"') {
      out.kind = Value::Kind::Text;
      return string_literal(out.text, false);
    }
    if (c == '\'') return char_literal(out);
    if (c == 'r' && (peek(1) == '"' || (peek(1) == '#' && raw_string_ahead()))) {
      out.kind = Value::Kind::Text;
      return raw_string(out.text);
    }
    // Byte strings are read with bytes set, so "\x" escapes above 0x7F are accepted; their
    // contents are discarded.
    if (c == 'b' && peek(1) == '"') {
      ++pos_;
      std::string ignored;
      out = Value::other();
      return string_literal(ignored, true);
    }
    if (c == 'b' && peek(1) == 'r' && (peek(2) == '"' || peek(2) == '#')) {
      ++pos_;
      std::string ignored;
      out = Value::other();
      return raw_string(ignored);
    }
    // A leading '.' reaches number(), where ".5" is read as a fraction and kept as Other.
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') return number(out);
    // Only reached when raw_string_ahead() was false, so "r#" here introduces a raw identifier
    // such as r#a.b.
    if (c == 'r' && peek(1) == '#') {
      pos_ += 2;
      const std::size_t start = pos_;
      while (!at_end() && is_raw_ident_char(peek())) ++pos_;
      if (pos_ == start) return fail("expected a raw identifier after `r#`");
      return named_value(level, std::string(s_.substr(start, pos_ - start)), out);
    }
    if (is_ident_start(c)) {
      const std::string_view name = ident();
      if (name == "true" || name == "false") {
        out = Value::of_bool(name == "true");
        return true;
      }
      if (name == "None") {
        out = Value::absent();
        return true;
      }
      // Unsigned "inf" and "NaN" are identifiers here; with a sign they are read by number().
      if (name == "inf" || name == "NaN") {
        out = Value::other();
        return true;
      }
      // Some counts as a nesting level, its inner value sits one level deeper, and a trailing
      // comma before ')' is allowed.
      if (name == "Some") {
        if (!enter(level)) return false;
        if (!expect('(', "`(` after `Some`")) return false;
        Value inner;
        if (!value(level + 1, inner)) return false;
        skip_ws();
        if (failed_) return false;
        if (peek() == ',') ++pos_;
        if (!expect(')', "`)` closing `Some(`")) return false;
        out = Value::some(std::move(inner));
        return true;
      }
      // Every other identifier becomes a name, or a named struct or variant when parentheses
      // follow.
      return named_value(level, std::string(name), out);
    }
    return fail("unexpected character: expected a value");
  }

  // An identifier: a bare enumeration value, or a named struct or variant
  // when parentheses follow.
  bool named_value(std::size_t level, std::string name, Value& out) {
    // White space and comments may separate the name from '('. Without a '(', pos_ goes back to
    // just after the name and the value is a bare name.
    const std::size_t save = pos_;
    skip_ws();
    if (failed_) return false;
    if (peek() == '(' && !at_end()) {
      if (!enter(level)) return false;
      ++pos_;
      return parenthesised(level, out, /*named=*/true);
    }
    pos_ = save;
    out = Value::of_name(name);
    return true;
  }

  // Items are kept in order at level+1; a trailing comma before ']' is allowed, while a missing
  // comma between items fails.
  bool list(std::size_t level, Value& out) {
    if (!enter(level)) return false;
    ++pos_;  // '['
    out = Value{};
    out.kind = Value::Kind::List;
    for (;;) {
      skip_ws();
      if (failed_) return false;
      if (at_end()) return fail("unexpected end of input inside a list");
      if (peek() == ']') {
        ++pos_;
        return true;
      }
      Value item;
      if (!value(level + 1, item)) return false;
      out.items.push_back(std::move(item));
      skip_ws();
      if (failed_) return false;
      if (peek() == ',' && !at_end()) {
        ++pos_;
      } else if (peek() != ']' || at_end()) {
        return fail("expected `,` or `]` in a list");
      }
    }
  }

  // Nested maps are checked for syntax only: keys and values may be any value at level+1, and the
  // result is Other with the contents discarded.
  bool map(std::size_t level, Value& out) {
    if (!enter(level)) return false;
    ++pos_;  // '{'
    for (;;) {
      skip_ws();
      if (failed_) return false;
      if (at_end()) return fail("unexpected end of input inside a map");
      if (peek() == '}') {
        ++pos_;
        out = Value::other();
        return true;
      }
      Value k, v;
      if (!value(level + 1, k)) return false;
      if (!expect(':', "`:` after a map key")) return false;
      if (!value(level + 1, v)) return false;
      skip_ws();
      if (failed_) return false;
      if (peek() == ',' && !at_end()) {
        ++pos_;
      } else if (peek() != '}' || at_end()) {
        return fail("expected `,` or `}` in a map");
      }
    }
  }

  // After "(": the unit value "()", a tuple, or a struct with named fields.
  bool parenthesised(std::size_t level, Value& out, bool named) {
    // "()" alone becomes the absent value, while "Name()" becomes Other.
    skip_ws();
    if (failed_) return false;
    if (peek() == ')' && !at_end()) {
      ++pos_;
      out = named ? Value::other() : Value::absent();
      return true;
    }
    // Named fields are an identifier followed by ':'.
    bool fields = false;
    {
      const std::size_t save = pos_;
      if (peek() == 'r' && peek(1) == '#') pos_ += 2;
      if (!at_end() && is_ident_start(peek())) {
        ident();
        skip_ws();
        fields = !failed_ && peek() == ':' && !at_end();
      }
      if (failed_) return false;
      // pos_ is restored so the loop below reads the first field name again.
      pos_ = save;
    }
    for (;;) {
      skip_ws();
      if (failed_) return false;
      if (at_end()) return fail("unexpected end of input inside parentheses");
      if (peek() == ')') {
        ++pos_;
        // Tuples and structs become Other; their items are parsed and discarded.
        out = Value::other();
        return true;
      }
      if (fields) {
        if (peek() == 'r' && peek(1) == '#') {
          pos_ += 2;
          const std::size_t start = pos_;
          while (!at_end() && is_raw_ident_char(peek())) ++pos_;
          if (pos_ == start) return fail("expected a field name");
        } else {
          if (!is_ident_start(peek())) return fail("expected a field name");
          ident();
        }
        if (!expect(':', "`:` after a field name")) return false;
      }
      Value item;
      if (!value(level + 1, item)) return false;
      skip_ws();
      if (failed_) return false;
      if (peek() == ',' && !at_end()) {
        ++pos_;
      } else if (peek() != ')' || at_end()) {
        return fail("expected `,` or `)` inside parentheses");
      }
    }
  }

  // ------------------------------------------------------------ literals

  // True when the text at pos_ is r#...#" (a raw string, not a raw identifier).
  bool raw_string_ahead() const {
    // pos_ is at the 'r'; hashes are skipped and a quote must follow, so r##"x"## is a raw string
    // while r#foo is not.
    std::size_t p = pos_ + 1;
    while (p < s_.size() && s_[p] == '#') ++p;
    return p < s_.size() && s_[p] == '"';
  }

  // Counts the opening hashes, and the body ends at the first quote followed by that many hashes;
  // escapes are not processed. Example: for r#"a"b"# there is one hash, the quote after 'a' is
  // followed by 'b', the next quote by '#', so the body is `a"b`. Extra hashes after the
  // terminator are left unread.
  bool raw_string(std::string& out) {
    const std::size_t start = pos_;
    ++pos_;  // 'r'
    std::size_t hashes = 0;
    while (peek() == '#' && !at_end()) {
      ++hashes;
      ++pos_;
    }
    if (peek() != '"' || at_end()) return fail("expected `\"` to open a raw string");
    ++pos_;
    const std::size_t body = pos_;
    // One pass: at each quote count the hashes after it; a shorter run
    // cannot hide a terminator, so scanning resumes after it.
    while (pos_ < s_.size()) {
      if (s_[pos_] != '"') {
        ++pos_;
        continue;
      }
      const std::size_t quote = pos_;
      ++pos_;
      std::size_t run = 0;
      while (run < hashes && pos_ < s_.size() && s_[pos_] == '#') {
        ++run;
        ++pos_;
      }
      if (run == hashes) {
        out.assign(s_.substr(body, quote - body));
        return true;
      }
    }
    fail_at(start, "unterminated raw string");
    return false;
  }

  // Reads exactly `count` digits; four digits fit easily in 32 bits.
  bool hex_digits(std::size_t count, std::uint32_t& out) {
    out = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const int d = digit_value(peek());
      if (at_end() || d > 15) return fail("expected a hexadecimal digit in an escape");
      out = out * 16 + static_cast<std::uint32_t>(d);
      ++pos_;
    }
    return true;
  }

  // One escape after the backslash; appends the character it stands for.
  bool escape(std::string& out, bool bytes) {
    if (at_end()) return fail("unterminated escape");
    const char c = peek();
    ++pos_;
    switch (c) {
      case '"': out += '"'; return true;
      case '\'': out += '\''; return true;
      case '\\': out += '\\'; return true;
      case '/': out += '/'; return true;
      case 'b': out += '\b'; return true;
      case 'f': out += '\f'; return true;
      case 'n': out += '\n'; return true;
      case 'r': out += '\r'; return true;
      case 't': out += '\t'; return true;
      case '0': out += '\0'; return true;
      case 'x': {
        std::uint32_t v = 0;
        if (!hex_digits(2, v)) return false;
        if (!bytes && v > 0x7F) return fail("`\\x` escape above 0x7F in a string");
        out += static_cast<char>(v);
        return true;
      }
      case 'u': {
        std::uint32_t v = 0;
        if (peek() == '{' && !at_end()) {
          ++pos_;
          std::size_t n = 0;
          while (!at_end() && peek() != '}') {
            const int d = digit_value(peek());
            // A seventh digit fails, so v stays below 0x1000000 before the range check.
            if (d > 15 || n == 6) return fail("malformed `\\u{...}` escape");
            v = v * 16 + static_cast<std::uint32_t>(d);
            ++n;
            ++pos_;
          }
          if (at_end() || n == 0) return fail("malformed `\\u{...}` escape");
          ++pos_;  // '}'
        } else if (!hex_digits(4, v)) {
          return false;
        }
        if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return fail("escape is not a Unicode scalar value");
        common::append_utf8(out, static_cast<char32_t>(v));
        return true;
      }
      // pos_ steps back so the error points at the unknown escape character.
      default: --pos_; return fail("unknown escape");
    }
  }

  // pos_ must be at the opening quote. Bytes other than escapes are copied as they stand, line
  // breaks included, and an unterminated string is reported at its opening quote.
  bool string_literal(std::string& out, bool bytes) {
    const std::size_t start = pos_;
    ++pos_;  // '"'
    out.clear();
    while (!at_end()) {
      const char c = peek();
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c == '\\') {
        ++pos_;
        if (!escape(out, bytes)) return false;
        continue;
      }
      out += c;
      ++pos_;
    }
    fail_at(start, "unterminated string");
    return false;
  }

  // Exactly one code point or one escape must sit between the quotes; the character is discarded
  // and the value is Other.
  bool char_literal(Value& out) {
    ++pos_;  // '\''
    std::string ch;
    if (at_end()) return fail("unterminated character literal");
    if (peek() == '\\') {
      ++pos_;
      if (!escape(ch, false)) return false;
    } else {
      std::size_t p = pos_;
      if (!common::next_code_point(s_, p)) return fail("invalid character literal");
      pos_ = p;
    }
    if (peek() != '\'' || at_end()) return fail("expected `'` closing a character literal");
    ++pos_;
    out = Value::other();
    return true;
  }

  // Handles an optional sign, a 0x, 0o or 0b prefix, underscores after the first digit, and for
  // decimal a fraction and exponent, which make the value a float kept as Other. Overflow is
  // flagged while v keeps wrapping. Example: "1_000" gives 1000; "0o18" reads 1, stops at '8', and
  // fails as a malformed number.
  bool number(Value& out) {
    bool negative = false;
    if (peek() == '+' || peek() == '-') {
      negative = peek() == '-';
      ++pos_;
      // "+inf" and "-NaN" become Other, but a following identifier character, as in "-info",
      // fails.
      if (starts_with("inf") || starts_with("NaN")) {
        pos_ += 3;
        if (!at_end() && is_ident_char(peek())) return fail("malformed number");
        out = Value::other();
        return true;
      }
    }
    unsigned base = 10;
    if (peek() == '0' && (peek(1) == 'x' || peek(1) == 'o' || peek(1) == 'b')) {
      base = peek(1) == 'x' ? 16 : peek(1) == 'o' ? 8 : 2;
      pos_ += 2;
    }
    std::uint64_t v = 0;
    bool overflow = false;
    std::size_t digits = 0;
    bool is_float = false;
    while (!at_end()) {
      const char c = peek();
      if (c == '_' && digits > 0) {
        ++pos_;
        continue;
      }
      const int d = digit_value(c);
      if (d >= static_cast<int>(base)) break;
      if (v > (UINT64_MAX - static_cast<std::uint64_t>(d)) / base) overflow = true;
      v = v * base + static_cast<std::uint64_t>(d);
      ++digits;
      ++pos_;
    }
    if (base == 10) {
      if (peek() == '.' && !at_end()) {
        ++pos_;
        is_float = true;
        while (!at_end() && ((peek() >= '0' && peek() <= '9') || peek() == '_')) {
          ++pos_;
          ++digits;
        }
      }
      // An exponent needs digits before it and at least one of its own, so "1e" fails while "1.e5"
      // is accepted.
      if ((peek() == 'e' || peek() == 'E') && digits > 0 && !at_end()) {
        ++pos_;
        is_float = true;
        if (peek() == '+' || peek() == '-') ++pos_;
        std::size_t exp = 0;
        while (!at_end() && peek() >= '0' && peek() <= '9') {
          ++pos_;
          ++exp;
        }
        if (exp == 0) return fail("malformed exponent");
      }
    }
    if (digits == 0) return fail("expected digits");
    // A number running straight into a letter, a digit outside its base, an underscore or a '.',
    // such as "1.2.3", fails.
    if (!at_end() && (is_ident_char(peek()) || peek() == '.')) return fail("malformed number");
    if (is_float) {
      out = Value::other();
    } else if (negative && (v != 0 || overflow)) {
      out = Value{};
      out.kind = Value::Kind::NegInt;
    } else {
      out = Value::of_uint(v);
      out.overflow = overflow;
    }
    return true;
  }

  // A view of the caller's text; the text must outlive the Parser, which read_root_map keeps
  // within one call.
  std::string_view s_;
  std::size_t pos_ = 0;
  bool failed_ = false;
  CodecError error_;
  // Cache used by position_of: the byte offset reached so far and its line and column.
  std::size_t cursor_offset_ = 0;
  Position cursor_{};
};

// ---------------------------------------------------------------- writer

constexpr std::string_view kNewLine = "\r\n";

// Four spaces per nesting level.
void indent(std::string& out, std::size_t level) { out.append(level * 4, ' '); }

// Writes one value at nesting `level`. Some wraps its inner value at the same level; a non-empty
// list puts each item on its own line at level+1 ending with ",", and closes at `level`. Example:
// a list of 1 and 2 at level 1 gives "[", then "        1," and "        2,", then "    ]".
void write_value(std::string& out, const Value& v, std::size_t level) {
  switch (v.kind) {
    case Value::Kind::Absent: out += "None"; return;
    case Value::Kind::Some:
      out += "Some(";
      // Reads the inner value from items.front(), so a Some value must hold at least one item.
      write_value(out, v.items.front(), level);
      out += ')';
      return;
    case Value::Kind::Bool: out += v.boolean ? "true" : "false"; return;
    case Value::Kind::UInt: common::append_u64(out, v.uint); return;
    case Value::Kind::NegInt: out += "-1"; return;  // never produced by a configuration
    case Value::Kind::Text: common::append_text_string(out, v.text); return;
    // Names are written bare, without quotes.
    case Value::Kind::Name: out += v.text; return;
    case Value::Kind::List:
      if (v.items.empty()) {
        out += "[]";
        return;
      }
      out += '[';
      out += kNewLine;
      for (const Value& item : v.items) {
        indent(out, level + 1);
        write_value(out, item, level + 1);
        out += ',';
        out += kNewLine;
      }
      indent(out, level);
      out += ']';
      return;
    case Value::Kind::Other: out += "()"; return;  // never produced by a configuration
  }
}

}  // namespace

// Each call builds a fresh Parser, so no state is shared between calls.
common::Result<KeyValues, CodecError> read_root_map(std::string_view text) { return Parser(text).run(); }

// Entries are written in their stored order, each with its key quoted, at level 1; an empty list
// gives "{}" on one line.
std::string write_root_map(const KeyValues& entries) {
  std::string out;
  if (entries.empty()) return "{}";
  out += '{';
  out += kNewLine;
  for (const KeyValue& e : entries) {
    indent(out, 1);
    common::append_text_string(out, e.key);
    out += ": ";
    write_value(out, e.value, 1);
    out += ',';
    out += kNewLine;
  }
  out += '}';
  return out;
}

}  // namespace quendrel::config::ron
