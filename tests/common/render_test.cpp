/*
 * Tests the to_json and to_text renderers. A struct takes part by giving a kName and a fields
 * template that calls the visitor with each name and value. Variant alternatives add a kJsonName
 * and render as unit, single-value or named-field forms depending on what they hold. The tests
 * cover these shapes, pretty text and string escaping in both forms, then the UTF-8 helpers and
 * the IoError text forms.
 */
#include "common/render.hpp"

#include <gtest/gtest.h>

#include <cerrno>

#include "common/io_error.hpp"
#include "common/utf8.hpp"
#include "platform/fd.hpp"

namespace {

using quendrel::common::to_json;
using quendrel::common::to_text;

struct Inner {
  static constexpr std::string_view kName = "Inner";
  std::uint32_t size = 0;
  // The visitor is called once per field, and the call order is the output order.
  template <class V> void fields(V& v) const { v("size", size); }
};
struct Empty {
  static constexpr std::string_view kName = "Empty";
  template <class V> void fields(V&) const {}
};
struct Outer {
  static constexpr std::string_view kName = "Outer";
  Inner inner;
  std::optional<quendrel::common::Bytes> fingerprint;
  std::optional<std::string> note;
  std::vector<std::string> list;
  quendrel::common::TextMap map;
  template <class V> void fields(V& v) const {
    v("inner", inner);
    // omit_if_none drops the key from JSON when the optional is empty, while a plain optional
    // writes null. The text form shows None for both.
    v.omit_if_none("fingerprint", fingerprint);
    v("note", note);
    v("list", list);
    v("map", map);
  }
};
struct UnitAlt {
  // kName is used for text and kJsonName for JSON, so this alternative reads Cbc in text and cbc
  // in JSON.
  static constexpr std::string_view kName = "Cbc";
  static constexpr std::string_view kJsonName = "cbc";
};
// An alternative with one member and no fields template renders as a tuple, PublicKey(...), in
// text and as a single-key object in JSON.
struct OneAlt {
  static constexpr std::string_view kName = "PublicKey";
  static constexpr std::string_view kJsonName = "public_key";
  Inner value;
};
struct NamedAlt {
  static constexpr std::string_view kName = "Rsa";
  static constexpr std::string_view kJsonName = "rsa";
  std::uint32_t size = 0;
  template <class V> void fields(V& v) const { v("size", size); }
};
using Alg = std::variant<UnitAlt, OneAlt, NamedAlt>;

TEST(Render, Shapes) {
  Outer o;
  o.inner.size = 7;
  EXPECT_EQ(to_json(o), R"({"inner":{"size":7},"note":null,"list":[],"map":{}})");
  EXPECT_EQ(to_text(o), R"(Outer { inner: Inner { size: 7 }, fingerprint: None, note: None, list: [], map: {} })");
  o.fingerprint = quendrel::common::Bytes{48, 130, 1};
  o.note = "x";
  o.list = {"a", "b"};
  o.map.insert_or_assign("CommonName", "server");
  EXPECT_EQ(
      to_json(o),
      R"({"inner":{"size":7},"fingerprint":[48,130,1],"note":"x","list":["a","b"],"map":{"CommonName":"server"}})");
  EXPECT_EQ(
      to_text(o),
      R"(Outer { inner: Inner { size: 7 }, fingerprint: Some([48, 130, 1]), note: Some("x"), list: ["a", "b"], map: {"CommonName": "server"} })");
  // A struct with no fields is {} in JSON and only its name in text.
  EXPECT_EQ(to_json(Empty{}), "{}");
  EXPECT_EQ(to_text(Empty{}), "Empty");
  // The largest uint64 is written with all 20 digits exact.
  EXPECT_EQ(to_json(std::uint64_t(18446744073709551615ull)), "18446744073709551615");
}

TEST(Render, Variants) {
  struct Case {
    Alg v;
    const char* json;
    const char* text;
  };
  const Case cases[] = {
      {UnitAlt{}, R"("cbc")", "Cbc"},
      {OneAlt{Inner{3}}, R"({"public_key":{"size":3}})", "PublicKey(Inner { size: 3 })"},
      {NamedAlt{2048}, R"({"rsa":{"size":2048}})", "Rsa { size: 2048 }"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_json(c.v), c.json);
    EXPECT_EQ(to_text(c.v), c.text);
  }
  std::optional<Alg> some = Alg{UnitAlt{}};
  // An optional variant holding a value renders as that value in JSON with no wrapper, but as
  // Some(...) in text.
  EXPECT_EQ(to_json(some), R"("cbc")");
  EXPECT_EQ(to_text(some), "Some(Cbc)");
}

TEST(Render, Pretty) {
  Outer o;
  o.list = {"a"};
  // Pretty text indents four spaces per level and puts a trailing comma after every field and
  // element. Empty collections stay on one line.
  EXPECT_EQ(to_text(o, true),
            "Outer {\n"
            "    inner: Inner {\n"
            "        size: 0,\n"
            "    },\n"
            "    fingerprint: None,\n"
            "    note: None,\n"
            "    list: [\n"
            "        \"a\",\n"
            "    ],\n"
            "    map: {},\n"
            "}");
  std::optional<std::string> s = "v";
  EXPECT_EQ(to_text(s, true), "Some(\n    \"v\",\n)");
}

TEST(Render, Escapes) {
  struct Case {
    std::string in;
    const char* json;
    const char* text;
  };
  const Case cases[] = {
      {std::string("\0", 1), R"("\u0000")", R"("\0")"},
      {"\x08", R"("\b")", R"("\u{8}")"},
      {"\x0C", R"("\f")", R"("\u{c}")"},
      {"\x1B", R"("\u001b")", R"("\u{1b}")"},
      {"\x7F", "\"\x7F\"", R"("\u{7f}")"},
      {"\xC2\xA0", "\"\xC2\xA0\"", R"("\u{a0}")"},
      {"\xCC\x81", "\"\xCC\x81\"", R"("\u{301}")"},
      {"\xE2\x80\xA8", "\"\xE2\x80\xA8\"", R"("\u{2028}")"},
      {"\xC3\xA9", "\"\xC3\xA9\"", "\"\xC3\xA9\""},
      {"\xFF", "\"\xEF\xBF\xBD\"", "\"\xEF\xBF\xBD\""},
      {"\"\\\n\t\r/'", R"("\"\\\n\t\r/'")", R"("\"\\\n\t\r/'")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_json(c.in), c.json) << c.text;
    EXPECT_EQ(to_text(c.in), c.text);
  }
}

TEST(Utf8, LossyAndTrim) {
  EXPECT_EQ(quendrel::common::lossy_utf8("a\xF0\x9F\x98"
                                         "b"),
            "a\xEF\xBF\xBD"
            "b");  // one per maximal subpart
  // Neither byte of an overlong pair can start a valid sequence, so each becomes its own
  // replacement, giving two. The encoded surrogate below gives three for the same reason.
  EXPECT_EQ(quendrel::common::lossy_utf8("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(quendrel::common::lossy_utf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_TRUE(quendrel::common::is_valid_utf8("\xF4\x8F\xBF\xBF"));
  EXPECT_FALSE(quendrel::common::is_valid_utf8("\xF4\x90\x80\x80"));
  // Trimming removes white space beyond ASCII at both ends but keeps the space inside.
  EXPECT_EQ(quendrel::common::trim_white_space("\xE3\x80\x80 \t x y\xC2\x85\n"), "x y");
  EXPECT_EQ(quendrel::common::trim_white_space(" \xE2\x80\x8B"), "\xE2\x80\x8B");  // ZWSP is not White_Space
}

TEST(IoError, Forms) {
  auto e = quendrel::common::IoError::from_errno(2);
  EXPECT_EQ(e.display(), "No such file or directory (os error 2)");
  EXPECT_EQ(e.text_form(), R"(Os { code: 2, kind: NotFound, message: "No such file or directory" })");
  auto c = quendrel::common::IoError::custom(quendrel::common::IoErrorKind::InvalidData, "bad \"x\"");
  EXPECT_EQ(c.display(), "bad \"x\"");
  EXPECT_EQ(c.text_form(), R"(Custom { kind: InvalidData, error: "bad \"x\"" })");
  EXPECT_EQ(quendrel::common::IoError::from_errno(13).kind(), quendrel::common::IoErrorKind::PermissionDenied);
}

TEST(IoError, FromWriteAllTellsAWriteThatTookNothingFromAnErrno) {
  // kWriteNoProgress, a write that took nothing, becomes a WriteZero custom error. A real errno
  // such as EPIPE gives exactly what from_errno gives.
  EXPECT_EQ(quendrel::common::IoError::from_write_all(quendrel::platform::kWriteNoProgress).text_form(),
            R"(Custom { kind: WriteZero, error: "failed to write whole buffer" })");
  EXPECT_EQ(quendrel::common::IoError::from_write_all(EPIPE), quendrel::common::IoError::from_errno(EPIPE));
}

}  // namespace
