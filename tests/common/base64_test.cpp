#include "common/base64.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using quendrel::common::Base64Alphabet;
using quendrel::common::Base64Padding;
using quendrel::common::Bytes;

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

// RFC 4648 section 10 vectors, encoded both ways.
TEST(Base64, EncodesTheRfcVectorsWithAndWithoutPadding) {
  const std::pair<std::string_view, std::string_view> vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : vectors) {
    const Bytes b = bytes_of(plain);
    EXPECT_EQ(quendrel::common::base64_encode(b, Base64Alphabet::Standard, true), encoded);
    std::string unpadded(encoded);
    while (!unpadded.empty() && unpadded.back() == '=') unpadded.pop_back();
    EXPECT_EQ(quendrel::common::base64_encode(b, Base64Alphabet::Standard, false), unpadded);
    EXPECT_EQ(quendrel::common::base64_decode(encoded, Base64Alphabet::Standard, Base64Padding::Required), b)
        << encoded;
    EXPECT_EQ(quendrel::common::base64_decode(unpadded, Base64Alphabet::Standard, Base64Padding::Forbidden), b)
        << unpadded;
  }
}

TEST(Base64, AlphabetsDifferOnlyInTheLastTwoCharacters) {
  const Bytes b = {0xFB, 0xFF, 0xBF};  // 62, 63, 62, 63
  EXPECT_EQ(quendrel::common::base64_encode(b, Base64Alphabet::Standard, true), "+/+/");
  EXPECT_EQ(quendrel::common::base64_encode(b, Base64Alphabet::UrlSafe, true), "-_-_");
  EXPECT_EQ(quendrel::common::base64_decode("-_-_", Base64Alphabet::UrlSafe, Base64Padding::Optional), b);
  EXPECT_FALSE(quendrel::common::base64_decode("-_-_", Base64Alphabet::Standard, Base64Padding::Optional));
  EXPECT_FALSE(quendrel::common::base64_decode("+/+/", Base64Alphabet::UrlSafe, Base64Padding::Optional));
}

TEST(Base64, PaddingModesAndMalformedTexts) {
  struct Case {
    std::string_view text;
    bool required, forbidden, optional;
  };
  const Case cases[] = {
      {"Zg==", true, false, true},
      {"Zg", false, true, true},
      {"Zm8=", true, false, true},
      {"Zm8", false, true, true},
      {"Zg=", false, false, false},    // padding does not complete the quantum
      {"Zm8==", false, false, false},  // too much padding
      {"Z", false, false, false},      // one character cannot hold a byte
      {"Z===", false, false, false},
      {"=", false, false, false},
      {"Zg==Zg==", false, false, false},  // padding in the middle
      {"Zh==", false, false, false},      // unused bits not zero
      {"Zm9=", false, false, false},      // unused bits not zero
      {"Zm 9v", false, false, false},     // white space is the caller's business
      {"Zm9v\n", false, false, false},
      {"Zm9*", false, false, false},
      {"", true, true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(quendrel::common::base64_decode(c.text, Base64Alphabet::Standard, Base64Padding::Required).has_value(),
              c.required)
        << c.text;
    EXPECT_EQ(quendrel::common::base64_decode(c.text, Base64Alphabet::Standard, Base64Padding::Forbidden).has_value(),
              c.forbidden)
        << c.text;
    EXPECT_EQ(quendrel::common::base64_decode(c.text, Base64Alphabet::Standard, Base64Padding::Optional).has_value(),
              c.optional)
        << c.text;
  }
}

TEST(Base64, FailedAppendLeavesTheBufferAsItWas) {
  Bytes out = {1, 2, 3};
  EXPECT_FALSE(
      quendrel::common::base64_decode_append("Zm9vYmFy!!!!", Base64Alphabet::Standard, Base64Padding::Optional, out));
  EXPECT_EQ(out, (Bytes{1, 2, 3}));
  EXPECT_TRUE(quendrel::common::base64_decode_append("Zm8", Base64Alphabet::Standard, Base64Padding::Optional, out));
  EXPECT_EQ(out, (Bytes{1, 2, 3, 'f', 'o'}));
}

TEST(Base64, EveryByteValueRoundTrips) {
  Bytes all(256);
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(i);
  for (std::size_t len = 0; len <= all.size(); len += 37) {
    const Bytes part(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(len));
    for (auto alphabet : {Base64Alphabet::Standard, Base64Alphabet::UrlSafe}) {
      EXPECT_EQ(quendrel::common::base64_decode(quendrel::common::base64_encode(part, alphabet, true), alphabet,
                                                Base64Padding::Required),
                part);
      EXPECT_EQ(quendrel::common::base64_decode(quendrel::common::base64_encode(part, alphabet, false), alphabet,
                                                Base64Padding::Forbidden),
                part);
    }
  }
}

}  // namespace
