/*
 * Tests Uuid generation, parsing and text. Two fresh v4 values must differ, carry the version
 * digit 4 at index 14 and a variant digit of 8, 9, a or b at index 19, and parse back equal.
 * Parsing accepts upper case, both renderers give lower-case hyphenated text, and a default Uuid
 * renders as all zeros.
 */
#include <gtest/gtest.h>

#include "common/render.hpp"
#include "common/uuid.hpp"

namespace {

TEST(Uuid, NewV4CarriesVersionAndVariantAndReadsBackThroughParse) {
  const quendrel::common::Uuid a = quendrel::common::Uuid::new_v4();
  const quendrel::common::Uuid b = quendrel::common::Uuid::new_v4();
  EXPECT_NE(a, b);
  for (const quendrel::common::Uuid& u : {a, b}) {
    const std::string text = u.to_string();
    SCOPED_TRACE(text);
    ASSERT_EQ(text.size(), 36u);
    EXPECT_EQ(text[14], '4');                                          // version
    EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos);  // RFC 4122 variant
    EXPECT_EQ(quendrel::common::Uuid::parse(text), u);
  }
}

TEST(Uuid, BothFormsAreTheLowerCaseHyphenatedText) {
  const auto u = quendrel::common::Uuid::parse("0E7A4C1D-9B2F-4D3E-8A6B-5C4D3E2F1A0B");
  ASSERT_TRUE(u);
  EXPECT_EQ(quendrel::common::to_text(*u), "0e7a4c1d-9b2f-4d3e-8a6b-5c4d3e2f1a0b");
  EXPECT_EQ(quendrel::common::to_json(*u), "\"0e7a4c1d-9b2f-4d3e-8a6b-5c4d3e2f1a0b\"");
  EXPECT_EQ(quendrel::common::to_text(quendrel::common::Uuid{}), "00000000-0000-0000-0000-000000000000");
}

}  // namespace
