#pragma once
// The neutral form in which both file formats hand a configuration to the
// record binder, and in which the binder hands one back to the writers.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/render.hpp"

namespace quendrel::config {

struct Value {
  enum class Kind : std::uint8_t {
    Absent,  // RON None or (), YAML null or an empty value
    Some,    // RON Some(x): items[0]
    Bool,
    UInt,    // a non-negative integer; `overflow` when it exceeds 64 bits
    NegInt,  // a negative integer (magnitude not kept: no field takes one)
    Text,
    Name,  // a bare identifier (RON enumeration value)
    List,
    Other,  // anything no field of ours can hold: maps, tuples, floats, ...
  };

  Kind kind = Kind::Absent;
  bool boolean = false;
  bool overflow = false;
  std::uint64_t uint = 0;
  std::string text;
  std::vector<Value> items;

  static Value absent() { return Value{}; }
  static Value some(Value inner) {
    Value v;
    v.kind = Kind::Some;
    v.items.push_back(std::move(inner));
    return v;
  }
  static Value of_bool(bool b) {
    Value v;
    v.kind = Kind::Bool;
    v.boolean = b;
    return v;
  }
  static Value of_uint(std::uint64_t n) {
    Value v;
    v.kind = Kind::UInt;
    v.uint = n;
    return v;
  }
  static Value of_text(std::string s) {
    Value v;
    v.kind = Kind::Text;
    v.text = std::move(s);
    return v;
  }
  static Value of_name(std::string_view s) {
    Value v;
    v.kind = Kind::Name;
    v.text = std::string(s);
    return v;
  }
  static Value of_text_list(const std::vector<std::string>& list) {
    Value v;
    v.kind = Kind::List;
    for (const auto& s : list) v.items.push_back(of_text(s));
    return v;
  }
  static Value other() {
    Value v;
    v.kind = Kind::Other;
    return v;
  }
};

// A line and column, both counted from 1.
struct Position {
  static constexpr std::string_view kName = "Position";
  std::size_t line = 1;
  std::size_t column = 1;
  template <class V> void fields(V& v) const {
    v("line", line);
    v("column", column);
  }
  friend bool operator==(const Position&, const Position&) = default;
};

struct KeyValue {
  std::string key;
  Value value;
  std::optional<Position> position;  // where the key stands, when known
};

// Every entry of the root map in file order, repeated keys included, so the
// binder can tell a repeated key from a single one.
using KeyValues = std::vector<KeyValue>;

// The one error the readers and the binder produce.
struct CodecError {
  static constexpr std::string_view kName = "CodecError";
  std::string message;
  std::optional<Position> position;
  template <class V> void fields(V& v) const {
    v("message", message);
    v("position", position);
  }
  friend bool operator==(const CodecError&, const CodecError&) = default;
};

// The two formats differ in how an enumeration value is spelt: RON writes a
// bare identifier, YAML any string scalar.
enum class Dialect : std::uint8_t { Ron, Yaml };

}  // namespace quendrel::config
