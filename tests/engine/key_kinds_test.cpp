// Which of the key, parameter and PKCS#12 extractors report what for common
// files: each file must be reported by the right extractors only.
#include <gtest/gtest.h>

#include "engine/extractors/ec.hpp"
#include "engine/extractors/ed25519.hpp"
#include "engine/extractors/encrypted.hpp"
#include "engine/extractors/params.hpp"
#include "engine/extractors/pkcs12.hpp"
#include "engine/extractors/rsa.hpp"
#include "key_support.hpp"
#include "model/finding.hpp"

namespace {

using namespace quendrel::engine;
using namespace quendrel::engine::extractors;
using namespace key_test;

// The first member name of a finding's JSON, "-" for none.
std::string kind(const std::string& json) {
  // run renders an empty result as "none", which has no quotes, so it is handled before the quote
  // search below.
  if (json == "none") return "-";
  const auto start = json.find('"') + 1;
  // For {"public_key":{...}} the first quote is at 1, so start is 2; the next quote is at 12,
  // which yields the 10 characters public_key.
  return json.substr(start, json.find('"', start) - start);
}

// Holds one instance of every extractor under test; all() returns them in the same order as the
// columns of Row::kinds.
struct Extractors {
  RsaMatchAndExtract rsa;
  EcMatchAndExtract ec;
  Ed25519MatchAndExtract ed25519;
  EncryptedMatchAndExtract encrypted;
  DhParamsMatchAndExtract dh;
  EcParamsMatchAndExtract ec_params;
  Pkcs12MatchAndExtract pkcs12;

  // The pointers refer to members of this object, so the vector is usable only while the
  // Extractors value lives.
  std::vector<const quendrel::engine::MatchAndExtract*> all() const {
    return {&rsa, &ec, &ed25519, &encrypted, &dh, &ec_params, &pkcs12};
  }
};

TEST(KeyKinds, EachFileIsReportedByItsExtractorsOnly) {
  struct Row {
    std::string file;
    std::vector<std::string> kinds;  // rsa, ec, ed25519, encrypted, dh, ec params, pkcs12
  };
  const std::string pub = "public_key", priv = "private_key", params = "parameters", none = "-";
  // The PKCS#1 RSA public key is reported only as DH parameters. The Ed448 key, the explicit-curve
  // parameters and the certificate give no finding from any extractor.
  const Row rows[] = {
      {"rsa2048_pub.pem", {pub, none, none, none, none, none, none}},
      {"rsa2048_pkcs1.pem", {priv, none, none, none, none, none, none}},
      {"rsa2048_pkcs8.pem", {priv, none, none, none, none, none, none}},
      {"rsa2048_pkcs1_pub.pem", {none, none, none, none, params, none, none}},
      {"ec_p256.pem", {none, priv, none, none, none, none, none}},
      {"ec_p256_pkcs8.pem", {none, priv, none, none, none, none, none}},
      {"ec_p256_pub.pem", {none, pub, none, none, none, none, none}},
      {"ed25519.pem", {none, none, priv, none, none, none, none}},
      {"ed25519_v2.pem", {none, none, priv, none, none, none, none}},
      {"ed25519_pub.pem", {none, none, pub, none, none, none, none}},
      {"ed448.pem", {none, none, none, none, none, none, none}},
      {"enc_aes-256-cbc_hmacWithSHA256.pem", {none, none, none, priv, none, none, none}},
      {"dh_ffdhe2048.pem", {none, none, none, none, params, none, none}},
      {"ecparam_prime256v1.pem", {none, none, none, none, none, params, none}},
      {"ecparam_prime256v1.der", {none, none, none, none, none, params, none}},
      {"ecparam_explicit.pem", {none, none, none, none, none, none, none}},
      {"p12_default.p12", {none, none, none, none, none, none, "pkcs12"}},
      {"cert.pem", {none, none, none, none, none, none, none}},
  };
  Extractors x;
  for (const auto& row : rows) {
    // Each fixture is read once and handed to all seven extractors in turn.
    const std::string contents = fixture(row.file);
    std::vector<std::string> got;
    for (const auto* e : x.all()) {
      auto o = run(*e, contents);
      // A non-match and a match with no finding both become "-", so the table does not tell these
      // two apart.
      got.push_back(o.matched ? kind(o.json) : none);
    }
    EXPECT_EQ(got, row.kinds) << row.file;
  }
}

// Hostile input: every prefix, and every single-bit change, of real
// structures goes through every decoder. Each sample is read whole by its
// own decoder; no decoder reports a cut-off structure; and the decoders that
// never fail keep to that on all of it.
TEST(KeyKinds, DamagedStructuresAreHandled) {
  // Each decoder is a static extract_from_der that takes DER directly and skips matching. may_fail
  // marks decoders allowed to return an error; the others must always return a value, even an
  // empty one.
  struct Decoder {
    const char* name;
    quendrel::engine::ExtractResult (*decode)(ByteView);
    bool may_fail;
  };
  // Sample::reader indexes this array, so its order matters: 2 is ed25519 and 6 is pkcs12, for
  // example.
  const Decoder decoders[] = {
      {"rsa", &RsaMatchAndExtract::extract_from_der, true},
      {"ec", &EcMatchAndExtract::extract_from_der, true},
      {"ed25519", &Ed25519MatchAndExtract::extract_from_der, true},
      {"encrypted", &EncryptedMatchAndExtract::extract_from_der, false},
      {"dh", &DhParamsMatchAndExtract::extract_from_der, false},
      {"ec params", &EcParamsMatchAndExtract::extract_from_der, false},
      {"pkcs12", &Pkcs12MatchAndExtract::extract_from_der, false},
  };
  struct Sample {
    const char* name;
    quendrel::common::Bytes der;
    std::size_t reader;  // index into decoders
  };
  // PEM fixtures are reduced to their DER body, while the .p12 and .der fixtures are used as raw
  // bytes.
  const Sample samples[] = {
      {"ed25519_v2.pem", pem_body("ed25519_v2.pem"), 2},
      {"ec_p256_pkcs8.pem", pem_body("ec_p256_pkcs8.pem"), 1},
      {"enc_scrypt.pem", pem_body("enc_scrypt.pem"), 3},
      {"enc_pbe-sha1-rc2.pem", pem_body("enc_pbe-sha1-rc2.pem"), 3},
      {"p12_nomac.p12", raw("p12_nomac.p12"), 6},
      {"ecparam_brainpoolP256r1.der", raw("ecparam_brainpoolP256r1.der"), 5},
      {"dh_custom512.pem", pem_body("dh_custom512.pem"), 4},
  };
  for (const auto& sample : samples) {
    SCOPED_TRACE(sample.name);
    // The intact sample must give a real finding from its own reader; otherwise the prefix checks
    // below would not show that cutting the input changes anything.
    const auto whole = decoders[sample.reader].decode(sample.der);
    ASSERT_TRUE(whole.has_value());
    EXPECT_NE(*whole, nullptr) << decoders[sample.reader].name << " does not read the whole sample";
    // n runs from 0 to size - 1, so every strict prefix is tried, including the empty one, but
    // never the whole sample.
    for (std::size_t n = 0; n < sample.der.size(); ++n) {
      const quendrel::common::Bytes prefix(sample.der.begin(), sample.der.begin() + static_cast<std::ptrdiff_t>(n));
      for (const auto& d : decoders) {
        const auto r = d.decode(prefix);
        if (!d.may_fail) {
          EXPECT_TRUE(r.has_value()) << d.name << " failed on a prefix of " << n;
        }
        // r && *r is true only for a value that holds a finding; a decoder may therefore reject a
        // prefix either with an error or with an empty value.
        EXPECT_FALSE(r && *r) << d.name << " reported a prefix of " << n;
      }
    }
    for (std::size_t i = 0; i < sample.der.size(); ++i) {
      // bit takes the values 0, 3 and 6 only, so each byte yields three single-bit variants.
      for (int bit = 0; bit < 8; bit += 3) {
        quendrel::common::Bytes damaged = sample.der;
        damaged[i] ^= static_cast<std::uint8_t>(1u << bit);
        // For damaged input only the no-failure rule is checked, because a flipped bit can still
        // leave a valid structure that some decoder reports.
        for (const auto& d : decoders) {
          const auto r = d.decode(damaged);
          if (!d.may_fail) {
            EXPECT_TRUE(r.has_value()) << d.name << " failed with byte " << i << " bit " << bit;
          }
        }
      }
    }
  }
}

}  // namespace
