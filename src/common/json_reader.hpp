#pragma once
// A strict JSON (RFC 8259) pull reader over one text holding exactly one
// value.
//
// The caller asks for one event at a time with next(). Strings come back
// unescaped, together with a flag telling whether the text held any escape
// sequence; a string without escapes is a view into the input, so most
// reads allocate nothing. Keys repeated within one object are flagged on
// their Key event (duplicate_key()); what to do about them is the caller's
// choice. Nesting deeper than kMaxDepth containers fails, as do invalid
// UTF-8, lone surrogate escapes and anything but JSON white space after the
// value.
//
// Views returned by text() and number() stay valid until the next call that
// moves the reader, except that a string without escapes stays valid as long
// as the input does.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/result.hpp"

namespace quendrel::common {

class TextWriter;

enum class JsonEvent : std::uint8_t {
  BeginObject,
  EndObject,
  BeginArray,
  EndArray,
  Key,
  String,
  Number,
  True,
  False,
  Null,
  End,  // the value is complete and only white space followed it
};

// Unsigned: no sign, fraction or exponent. Negative: a minus sign and
// neither fraction nor exponent, except "-0", which is a Float (there is no
// negative zero integer).
enum class JsonNumberKind : std::uint8_t { Unsigned, Negative, Float };

struct JsonNumber {
  JsonNumberKind kind = JsonNumberKind::Unsigned;
  std::string_view raw;  // the number exactly as written

  // nullopt when the value does not fit (or, for to_u64, is not Unsigned;
  // for to_i64, is a Float).
  std::optional<std::uint64_t> to_u64() const;
  std::optional<std::int64_t> to_i64() const;
  // The nearest double; nullopt when the magnitude overflows.
  std::optional<double> to_double() const;
};

enum class JsonErrorKind : std::uint8_t {
  UnexpectedEnd,
  UnexpectedCharacter,
  InvalidNumber,
  ControlCharacterInString,
  InvalidEscape,
  InvalidSurrogate,
  InvalidUtf8,
  TooDeep,
  TrailingData,
  NotAValue,  // skip_value() where no value starts
};

std::string_view json_error_kind_name(JsonErrorKind kind);

struct JsonError {
  JsonErrorKind kind;
  std::size_t offset;  // byte offset into the input

  // UnexpectedCharacter { offset: 3 }
  std::string text() const;
  void write_text(TextWriter& w) const;
  friend bool operator==(const JsonError&, const JsonError&) = default;
};

class JsonReader {
 public:
  static constexpr std::size_t kMaxDepth = 128;

  explicit JsonReader(std::string_view input);

  // The next event. After an error every later call returns the same error;
  // after End every later call returns End.
  Result<JsonEvent, JsonError> next();
  // The event that next() will return, without moving past it. text() and
  // number() already describe the peeked token.
  Result<JsonEvent, JsonError> peek();
  // Consumes the value that starts next (a scalar, or a whole object or
  // array), checking it as strictly as next() would.
  Result<void, JsonError> skip_value();
  // Consumes everything up to End; fails when the rest is not valid.
  Result<void, JsonError> finish();

  // After Key or String: the unescaped UTF-8 text.
  std::string_view text() const { return text_; }
  // After Key or String: whether the string held any escape sequence.
  bool had_escapes() const { return had_escapes_; }
  // After Key: whether this key already occurred in the same object.
  bool duplicate_key() const { return duplicate_; }
  // After Number.
  const JsonNumber& number() const { return number_; }

  // Open containers (the one just begun included).
  std::size_t depth() const { return stack_.size(); }
  std::size_t offset() const { return pos_; }

 private:
  enum class State : std::uint8_t {
    Value,        // a value must follow (top level, after ':' or a comma in an array)
    ArrayFirst,   // after '[': a value or ']'
    ObjectFirst,  // after '{': a key or '}'
    ObjectKey,    // after a comma in an object: a key
    AfterValue,   // a comma, a closing bracket, or the end
    Done,
    Failed,
  };
  struct KeyRef {
    bool in_arena;
    std::size_t offset;
    std::size_t size;
  };
  struct Frame {
    bool object;
    std::size_t key_begin;
    std::size_t arena_begin;
    // Taken over from the linear list once an object holds many keys, so
    // duplicate checks stay linear in the input.
    std::unique_ptr<std::unordered_set<std::string>> key_set;
  };

  Result<JsonEvent, JsonError> advance();
  Result<JsonEvent, JsonError> value_start();
  Result<JsonEvent, JsonError> read_key();
  Result<JsonEvent, JsonError> push(bool object);
  JsonEvent pop();
  Result<void, JsonError> read_string(bool decode);
  Result<void, JsonError> read_escape(bool decode);
  Result<void, JsonError> read_number();
  Result<JsonEvent, JsonError> read_literal(std::string_view word, JsonEvent ev);
  void note_key();
  std::string_view key_view(const KeyRef& k) const;
  void skip_ws();
  JsonError fail(JsonErrorKind kind, std::size_t at);

  std::string_view in_;
  std::size_t pos_ = 0;
  State state_ = State::Value;
  std::vector<Frame> stack_;
  std::optional<JsonError> error_;
  std::optional<Result<JsonEvent, JsonError>> pending_;
  bool tracking_ = true;  // off while skipping

  std::string_view text_;
  bool had_escapes_ = false;
  bool duplicate_ = false;
  JsonNumber number_;
  std::string scratch_;

  std::vector<KeyRef> keys_;
  std::string arena_;  // unescaped keys of the open objects
};

}  // namespace quendrel::common
