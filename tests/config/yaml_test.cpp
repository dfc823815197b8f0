/*
 * Tests the YAML reader and writer. resolve_plain_scalar decides what kind an unquoted scalar is.
 * read_root_map accepts only a document that is a single mapping and turns it into ordered
 * KeyValues. write_root_map renders KeyValues so that text values read back as text. The writer
 * tests read their own output back, so the writer's quoting and the reader's scalar rules must
 * agree.
 */
#include "config/yaml.hpp"

#include <gtest/gtest.h>

#include <string>

#include "common/render.hpp"

namespace {

using quendrel::config::KeyValues;
using quendrel::config::Value;
using K = Value::Kind;

// One scalar and its expected kind; uint is the expected number for UInt and stands for true (1)
// or false (0) in Bool cases.
struct ScalarCase {
  const char* text;
  K kind;
  std::uint64_t uint = 0;
};

class YamlScalar : public testing::TestWithParam<ScalarCase> {};

TEST_P(YamlScalar, ResolvesByCoreSchema) {
  const auto& c = GetParam();
  const Value v = quendrel::config::yaml::resolve_plain_scalar(c.text);
  EXPECT_EQ(v.kind, c.kind) << c.text;
  if (c.kind == K::UInt) {
    EXPECT_EQ(v.uint, c.uint) << c.text;
  }
  if (c.kind == K::Bool) {
    EXPECT_EQ(v.boolean, c.uint == 1) << c.text;
  }
  if (c.kind == K::Text) {
    EXPECT_EQ(v.text, c.text);
  }
}

// null, NULL, ~ and empty are absent, but nULL is text. yes, on and Off stay text, while true and
// False are booleans. 0o and 0x prefixes are read (0o17 gives 15, 0x1F gives 31), but 0b and
// underscores are not. -0 reads as unsigned 0, and floats, inf and nan are Other.
INSTANTIATE_TEST_SUITE_P(
    Cases, YamlScalar,
    testing::Values(ScalarCase{"", K::Absent}, ScalarCase{"~", K::Absent}, ScalarCase{"null", K::Absent},
                    ScalarCase{"NULL", K::Absent}, ScalarCase{"nULL", K::Text}, ScalarCase{"true", K::Bool, 1},
                    ScalarCase{"False", K::Bool, 0}, ScalarCase{"yes", K::Text}, ScalarCase{"on", K::Text},
                    ScalarCase{"Off", K::Text}, ScalarCase{"1234", K::UInt, 1234}, ScalarCase{"+7", K::UInt, 7},
                    ScalarCase{"0o17", K::UInt, 15}, ScalarCase{"0x1F", K::UInt, 31}, ScalarCase{"0b11", K::Text},
                    ScalarCase{"-5", K::NegInt}, ScalarCase{"-0", K::UInt, 0}, ScalarCase{"1.5", K::Other},
                    ScalarCase{"1e3", K::Other}, ScalarCase{".inf", K::Other}, ScalarCase{"-.INF", K::Other},
                    ScalarCase{".nan", K::Other}, ScalarCase{"127.0.0.1", K::Text}, ScalarCase{"1_000", K::Text},
                    ScalarCase{"/etc", K::Text}));

// 20 nines exceed the largest uint64, yet the value stays UInt with the overflow flag rather than
// turning into text.
TEST(YamlScalar, HugeIntegerOverflows) {
  const Value v = quendrel::config::yaml::resolve_plain_scalar("99999999999999999999");
  EXPECT_EQ(v.kind, K::UInt);
  EXPECT_TRUE(v.overflow);
}

TEST(YamlRead, EntriesKeepOrderDuplicatesAndQuoting) {
  auto r = quendrel::config::yaml::read_root_map(
      "a: 1\n"
      "b: '1'\n"
      "a: \"yes\"\n"
      "c:\n"
      "d: [x, 2, ~]\n"
      "e:\n"
      "- one\n"
      "f: {x: 1}\n"
      "7: ignored\n"
      "g: !!str 12\n");
  // The input keeps the duplicate "a", reads '1' and "yes" as text, and reads the empty c as
  // absent. It reads the ~ in the flow list as absent and a block sequence under e even though it
  // has no indent. It makes the flow mapping f Other, and !!str forces 12 to text.
  ASSERT_TRUE(r.has_value()) << quendrel::common::to_text(r.error());
  const KeyValues& kv = *r;
  ASSERT_EQ(kv.size(), 8u);  // the integer key names nothing and is left out
  EXPECT_EQ(kv[0].value.kind, K::UInt);
  EXPECT_EQ(kv[1].value.kind, K::Text);  // quoted scalars are always text
  EXPECT_EQ(kv[2].key, "a");
  EXPECT_EQ(kv[2].value.text, "yes");
  EXPECT_EQ(kv[3].value.kind, K::Absent);
  ASSERT_EQ(kv[4].value.kind, K::List);
  EXPECT_EQ(kv[4].value.items[0].kind, K::Text);
  EXPECT_EQ(kv[4].value.items[1].kind, K::UInt);
  EXPECT_EQ(kv[4].value.items[2].kind, K::Absent);
  EXPECT_EQ(kv[5].value.items.at(0).text, "one");
  EXPECT_EQ(kv[6].value.kind, K::Other);
  EXPECT_EQ(kv[7].value.kind, K::Text);
  ASSERT_TRUE(kv[2].position.has_value());
  // Lines are 1-based: the second "a" sits on the third line.
  EXPECT_EQ(kv[2].position->line, 3u);
}

TEST(YamlRead, RejectsWhatIsNotOneMapping) {
  // Each input fails: empty, comments only, a top-level sequence, a bare scalar, two documents, an
  // unclosed flow list and a mapping nested on one line.
  for (const char* text :
       {"", "# only a comment\n", "- a\n- b\n", "just text\n", "a: 1\n---\nb: 2\n", "a: [1, 2\n", "a: b: c\n"}) {
    EXPECT_FALSE(quendrel::config::yaml::read_root_map(text).has_value()) << text;
  }
}

TEST(YamlRead, DeepNestingIsAnErrorNotACrash) {
  // 5000 nested flow lists must give an error; if the reader crashed on them, the whole test
  // binary would stop.
  const std::string text = "a: " + std::string(5000, '[') + std::string(5000, ']') + "\n";
  EXPECT_FALSE(quendrel::config::yaml::read_root_map(text).has_value());
}

TEST(YamlWrite, QuotesWhatAPlainScalarWouldMisread) {
  KeyValues kv;
  // Each string would be misread without quotes: as a boolean, a number, null, empty, a sequence
  // item, a mapping, a comment, a flow list, an alias, or lost surrounding space. The round trip
  // below checks that every one comes back as the same text.
  for (const char* s : {"plain/path", "true", "1234", "null", "", "- dash", "a: b", "x #y", "[a-z]+", "*star",
                        "tab\there", "line\nbreak", "quote\"back\\slash", "caf\xc3\xa9", " lead", "trail:"}) {
    kv.push_back({"k", Value::of_text(s), {}});
  }
  const std::string text = quendrel::config::yaml::write_root_map(kv);
  // 14 characters is exactly "k: plain/path\n", so the first value must be written plain.
  EXPECT_EQ(text.substr(0, 14), "k: plain/path\n");
  EXPECT_NE(text.find("k: \"true\"\n"), std::string::npos);
  EXPECT_NE(text.find("k: \"line\\nbreak\"\n"), std::string::npos);
  auto back = quendrel::config::yaml::read_root_map(text);
  ASSERT_TRUE(back.has_value()) << quendrel::common::to_text(back.error()) << text;
  ASSERT_EQ(back->size(), kv.size());
  for (std::size_t i = 0; i < kv.size(); ++i) {
    EXPECT_EQ(back->at(i).value.kind, K::Text) << kv[i].value.text;
    EXPECT_EQ(back->at(i).value.text, kv[i].value.text);
  }
}

TEST(YamlWrite, ListsAndOptionals) {
  KeyValues kv;
  kv.push_back({"list", Value::of_text_list({"/etc", "yes"}), {}});
  kv.push_back({"empty", Value::of_text_list({}), {}});
  kv.push_back({"some", Value::some(Value::of_bool(false)), {}});
  kv.push_back({"none", Value::absent(), {}});
  kv.push_back({"name", Value::some(Value::of_name("Fast")), {}});
  // Lists are written in block style with items at the key's indent, and an empty list as []. Some
  // writes only its inner value and absent writes null. "yes" is left plain because the reader
  // takes it as text.
  EXPECT_EQ(quendrel::config::yaml::write_root_map(kv),
            "list:\n- /etc\n- yes\nempty: []\nsome: false\nnone: null\nname: Fast\n");
}

}  // namespace
