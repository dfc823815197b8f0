#pragma once
// The two renderings every model value has: compact JSON and a one-line
// text form (plus a pretty, multi-line text form for the configuration dump).
//
// A type takes part in one of these ways:
//  - Record: `static constexpr std::string_view kName` and
//        template <class V> void fields(V& v) const;
//    which calls, once per field in declared order,
//        v("name", member);               // ordinary field
//        v.omit_if_none("name", opt);     // left out of JSON when absent
//        v.flatten("name", record);       // JSON: members inlined; text: a field
//    A record whose `fields` calls nothing is written {} and as its name.
//  - Alternative of an externally tagged enumeration held in a std::variant:
//    `kName` (text form) and `kJsonName` (JSON form), and either
//        fields(V&)          -> variant with named fields
//        a member `value`    -> variant holding one value
//        neither             -> variant without data
//  - Plain enumeration (enum class): ADL functions
//        std::string_view text_name(E);  std::string_view json_name(E);
//  - Anything else: member functions
//        void write_json(common::JsonWriter&) const;
//        void write_text(common::TextWriter&) const;
// Leaves: bool, unsigned and signed integers, std::string, std::optional,
// std::vector (a std::vector<uint8_t> is a byte string, written as numbers),
// TextMap, std::shared_ptr / std::unique_ptr (written as the value).
//
// Both writers append to a std::string in a single pass.

#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace quendrel::common {

using Bytes = std::vector<std::uint8_t>;

// A map of texts to texts that keeps insertion order, so both renderings of
// one value list its entries alike.
struct TextMap {
  std::vector<std::pair<std::string, std::string>> entries;

  void insert_or_assign(std::string key, std::string value);
  const std::string* find(std::string_view key) const;
  std::size_t size() const { return entries.size(); }
  bool empty() const { return entries.empty(); }
  // Equality ignores order: two maps are equal when they hold the same pairs.
  friend bool operator==(const TextMap& a, const TextMap& b);
};

// Escapes per the JSON rules: \" \\ \b \t \n \f \r, other controls as \u00XX,
// everything else unchanged. Invalid UTF-8 is replaced by U+FFFD.
void append_json_string(std::string& out, std::string_view s);
// Escapes per the text-form rules: \0 \t \r \n \\ \", Grapheme_Extend and
// non-printable characters as \u{hex}. Invalid UTF-8 is replaced by U+FFFD.
void append_text_string(std::string& out, std::string_view s);
// The two escapes of one code point in a quoted text form: the short one
// (\0 \t \r \n \\ \"), appended only where `c` has one, and \u{hex} with
// lower-case digits and no leading zeros. Which other code points take
// \u{hex} is the caller's rule.
bool append_short_escape(std::string& out, char32_t c);
void append_unicode_escape(std::string& out, char32_t c);
void append_u64(std::string& out, std::uint64_t v);
void append_i64(std::string& out, std::int64_t v);

class JsonWriter;
class TextWriter;

namespace render_detail {
template <class T> struct is_optional : std::false_type {};
template <class T> struct is_optional<std::optional<T>> : std::true_type {};
template <class T> struct is_vector : std::false_type {};
template <class T, class A> struct is_vector<std::vector<T, A>> : std::true_type {};
template <class T> struct is_variant : std::false_type {};
template <class... T> struct is_variant<std::variant<T...>> : std::true_type {};
template <class T> struct is_pointer_like : std::false_type {};
template <class T> struct is_pointer_like<std::shared_ptr<T>> : std::true_type {};
template <class T, class D> struct is_pointer_like<std::unique_ptr<T, D>> : std::true_type {};

struct NullVisitor {
  template <class T> void operator()(std::string_view, const T&) {}
  template <class T> void omit_if_none(std::string_view, const T&) {}
  template <class T> void flatten(std::string_view, const T&) {}
};
template <class T>
concept HasFields = requires(const T& t, NullVisitor& v) {
  t.fields(v);
};
template <class T>
concept HasWriteJson = requires(const T& t, JsonWriter& w) {
  t.write_json(w);
};
template <class T>
concept HasWriteText = requires(const T& t, TextWriter& w) {
  t.write_text(w);
};
template <class T>
concept HasValue = requires(const T& t) {
  t.value;
};
template <class T>
concept NamedEnum = std::is_enum_v<T> && requires(T e) {
  { text_name(e) } -> std::convertible_to<std::string_view>;
  { json_name(e) } -> std::convertible_to<std::string_view>;
};
}  // namespace render_detail

// ---------------------------------------------------------------- JSON

class JsonWriter {
 public:
  explicit JsonWriter(std::string& out) : out_(out) {}
  std::string& out() { return out_; }

  void raw(std::string_view s) { out_.append(s); }
  void null() { out_.append("null"); }
  void boolean(bool b) { out_.append(b ? "true" : "false"); }
  void u64(std::uint64_t v) { append_u64(out_, v); }
  void i64(std::int64_t v) { append_i64(out_, v); }
  void string(std::string_view s) { append_json_string(out_, s); }

  class Object {
   public:
    explicit Object(JsonWriter& w) : w_(w) { w_.out_ += '{'; }
    void key(std::string_view name) {
      if (!first_) w_.out_ += ',';
      first_ = false;
      w_.string(name);
      w_.out_ += ':';
    }
    template <class T> void field(std::string_view name, const T& v) {
      key(name);
      w_.value(v);
    }
    void finish() { w_.out_ += '}'; }

   private:
    JsonWriter& w_;
    bool first_ = true;
  };
  class Array {
   public:
    explicit Array(JsonWriter& w) : w_(w) { w_.out_ += '['; }
    void next() {
      if (!first_) w_.out_ += ',';
      first_ = false;
    }
    template <class T> void item(const T& v) {
      next();
      w_.value(v);
    }
    void finish() { w_.out_ += ']'; }

   private:
    JsonWriter& w_;
    bool first_ = true;
  };
  Object object() { return Object(*this); }
  Array array() { return Array(*this); }

  // The fields of a record, written into an object that is already open.
  struct FieldVisitor {
    Object& obj;
    template <class T> void operator()(std::string_view name, const T& v) { obj.field(name, v); }
    template <class T> void omit_if_none(std::string_view name, const std::optional<T>& v) {
      if (v) obj.field(name, *v);
    }
    template <class T> void flatten(std::string_view, const T& rec) { rec.fields(*this); }
  };

  template <class T> void record_fields(const T& rec) {
    Object obj(*this);
    FieldVisitor v{obj};
    rec.fields(v);
    obj.finish();
  }

  template <class Alt> void variant_alternative(const Alt& alt) {
    using namespace render_detail;
    if constexpr (HasWriteJson<Alt>) {
      alt.write_json(*this);
    } else if constexpr (HasFields<Alt>) {
      Object obj(*this);
      obj.key(Alt::kJsonName);
      record_fields(alt);
      obj.finish();
    } else if constexpr (HasValue<Alt>) {
      Object obj(*this);
      obj.field(Alt::kJsonName, alt.value);
      obj.finish();
    } else {
      string(Alt::kJsonName);
    }
  }

  template <class T> void value(const T& v) {
    using namespace render_detail;
    if constexpr (HasWriteJson<T>) {
      v.write_json(*this);
    } else if constexpr (std::is_same_v<T, bool>) {
      boolean(v);
    } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
      u64(v);
    } else if constexpr (std::is_integral_v<T>) {
      i64(v);
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
      string(std::string_view(v));
    } else if constexpr (is_optional<T>::value) {
      if (v) value(*v);
      else null();
    } else if constexpr (is_vector<T>::value) {
      Array a(*this);
      for (const auto& item : v) a.item(item);
      a.finish();
    } else if constexpr (std::is_same_v<T, TextMap>) {
      Object obj(*this);
      for (const auto& [k, val] : v.entries) obj.field(k, val);
      obj.finish();
    } else if constexpr (is_pointer_like<T>::value) {
      value(*v);
    } else if constexpr (is_variant<T>::value) {
      // this-> spelled out: clang takes an implicit member call in a generic
      // lambda for an unused capture.
      std::visit([this](const auto& alt) { this->variant_alternative(alt); }, v);
    } else if constexpr (NamedEnum<T>) {
      string(json_name(v));
    } else if constexpr (HasFields<T>) {
      record_fields(v);
    } else {
      static_assert(sizeof(T) == 0, "type has no JSON form");
    }
  }

 private:
  std::string& out_;
};

// ---------------------------------------------------------------- text

class TextWriter {
 public:
  explicit TextWriter(std::string& out, bool pretty = false) : out_(out), pretty_(pretty) {}
  std::string& out() { return out_; }
  bool pretty() const { return pretty_; }

  void raw(std::string_view s) { out_.append(s); }
  void boolean(bool b) { out_.append(b ? "true" : "false"); }
  void u64(std::uint64_t v) { append_u64(out_, v); }
  void i64(std::int64_t v) { append_i64(out_, v); }
  void string(std::string_view s) { append_text_string(out_, s); }

  // A composite: Name { a: 1 } / Name(1) / [1, 2] / {"k": "v"}, and the
  // multi-line equivalents in pretty mode.
  class Composite {
   public:
    Composite(TextWriter& w, std::string_view open, std::string_view close, bool named_fields)
        : w_(w), open_(open), close_(close), named_(named_fields) {}
    void next() {
      if (w_.pretty_) {
        if (first_) {
          w_.out_.append(open_);  // e.g. "Name {", "Name(", "["
          ++w_.level_;
        } else {
          w_.out_ += ',';
        }
        w_.out_ += '\n';
        w_.indent();
      } else {
        if (first_) {
          w_.out_.append(open_);
          if (named_) w_.out_ += ' ';
        } else {
          w_.out_.append(", ");
        }
      }
      first_ = false;
    }
    template <class T> void field(std::string_view name, const T& v) {
      next();
      w_.out_.append(name);
      w_.out_.append(": ");
      w_.value(v);
    }
    template <class K, class T> void entry(const K& key, const T& v) {
      next();
      w_.value(key);
      w_.out_.append(": ");
      w_.value(v);
    }
    template <class T> void item(const T& v) {
      next();
      w_.value(v);
    }
    // `empty` is what stands when there were no items: "" after a record
    // name, "[]" or "{}" for collections.
    void finish(std::string_view empty) {
      if (first_) {
        w_.out_.append(empty);
        return;
      }
      if (w_.pretty_) {
        w_.out_.append(",\n");
        --w_.level_;
        w_.indent();
      } else if (named_) {
        w_.out_ += ' ';
      }
      w_.out_.append(close_);
    }

   private:
    TextWriter& w_;
    std::string_view open_, close_;
    bool named_;
    bool first_ = true;
  };

  // Builders for hand-written text forms. Write the name with raw() first.
  Composite struct_body() { return Composite(*this, " {", "}", true); }  // then finish("")
  Composite tuple_body() { return Composite(*this, "(", ")", false); }   // then finish("")
  Composite list() { return Composite(*this, "[", "]", false); }         // then finish("[]")
  Composite map() { return Composite(*this, "{", "}", false); }          // then finish("{}")

  template <class T> void record_fields(std::string_view name, const T& rec) {
    out_.append(name);
    Composite c(*this, " {", "}", true);
    FieldVisitor v{c};
    rec.fields(v);
    c.finish("");
  }

  // Name(value): a variant or record holding one unnamed value.
  template <class T> void tuple(std::string_view name, const T& v) {
    out_.append(name);
    Composite c(*this, "(", ")", false);
    c.item(v);
    c.finish("");
  }

  struct FieldVisitor {
    Composite& c;
    template <class T> void operator()(std::string_view name, const T& v) { c.field(name, v); }
    template <class T> void omit_if_none(std::string_view name, const T& v) { c.field(name, v); }
    template <class T> void flatten(std::string_view name, const T& v) { c.field(name, v); }
  };

  template <class Alt> void variant_alternative(const Alt& alt) {
    using namespace render_detail;
    if constexpr (HasWriteText<Alt>) {
      alt.write_text(*this);
    } else if constexpr (HasFields<Alt>) {
      record_fields(Alt::kName, alt);
    } else if constexpr (HasValue<Alt>) {
      tuple(Alt::kName, alt.value);
    } else {
      raw(Alt::kName);
    }
  }

  template <class T> void value(const T& v) {
    using namespace render_detail;
    if constexpr (HasWriteText<T>) {
      v.write_text(*this);
    } else if constexpr (std::is_same_v<T, bool>) {
      boolean(v);
    } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
      u64(v);
    } else if constexpr (std::is_integral_v<T>) {
      i64(v);
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
      string(std::string_view(v));
    } else if constexpr (is_optional<T>::value) {
      if (v) tuple("Some", *v);
      else raw("None");
    } else if constexpr (is_vector<T>::value) {
      Composite c(*this, "[", "]", false);
      for (const auto& item : v) c.item(item);
      c.finish("[]");
    } else if constexpr (std::is_same_v<T, TextMap>) {
      Composite c(*this, "{", "}", false);
      for (const auto& [k, val] : v.entries) c.entry(k, val);
      c.finish("{}");
    } else if constexpr (is_pointer_like<T>::value) {
      value(*v);
    } else if constexpr (is_variant<T>::value) {
      // this-> spelled out: clang takes an implicit member call in a generic
      // lambda for an unused capture.
      std::visit([this](const auto& alt) { this->variant_alternative(alt); }, v);
    } else if constexpr (NamedEnum<T>) {
      raw(text_name(v));
    } else if constexpr (HasFields<T>) {
      record_fields(T::kName, v);
    } else {
      static_assert(sizeof(T) == 0, "type has no text form");
    }
  }

 private:
  void indent() { out_.append(static_cast<std::size_t>(level_) * 4, ' '); }

  std::string& out_;
  bool pretty_;
  int level_ = 0;
};

// Convenience: the whole rendering of one value.
template <class T> void append_json(std::string& out, const T& v) {
  JsonWriter w(out);
  w.value(v);
}
template <class T> std::string to_json(const T& v) {
  std::string out;
  append_json(out, v);
  return out;
}
template <class T> void append_text(std::string& out, const T& v, bool pretty = false) {
  TextWriter w(out, pretty);
  w.value(v);
}
template <class T> std::string to_text(const T& v, bool pretty = false) {
  std::string out;
  append_text(out, v, pretty);
  return out;
}

}  // namespace quendrel::common
