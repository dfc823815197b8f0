/*
 * Checks the decoder's named-curve table against OpenSSL, which serves as an independent encoder
 * and decoder. Each table test turns a dotted identifier into DER content octets with OpenSSL and
 * passes them to EcCurve::from_oid. It then compares the resulting kind and metadata curve with
 * kRows. Identifiers outside the table, malformed encodings and empty input must come back
 * Unlisted, carrying their dotted text through Curve::other. A second group checks that
 * oid_dotted_text agrees with OpenSSL's numeric rendering, including arcs wider than 64 bits.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <openssl/objects.h>

#include "common/render.hpp"
#include "engine/decoding/curves.hpp"
#include "engine/decoding/openssl.hpp"
#include "model/curve.hpp"

namespace {

using quendrel::engine::decoding::Asn1ObjectPtr;
using quendrel::engine::decoding::EcCurve;
using quendrel::engine::decoding::oid_dotted_text;
using quendrel::model::Curve;

// Content octets of a dotted identifier, encoded by OpenSSL so the table is
// checked against an independent encoder.
quendrel::common::Bytes oid_bytes(const std::string& dotted) {
  // OpenSSL must be set up before OBJ_txt2obj. The second argument 1 makes it parse the string as
  // numbers only, never as a registered name.
  quendrel::engine::decoding::ensure_openssl_initialised();
  Asn1ObjectPtr obj(OBJ_txt2obj(dotted.c_str(), 1));
  // A failed parse is reported here and turns into empty content, so the loop carries on and
  // reports each bad row under its own trace.
  EXPECT_TRUE(obj) << dotted;
  if (!obj) return {};
  // OBJ_get0_data yields only the content octets, with no tag or length, which is the form
  // from_oid and oid_dotted_text take.
  const unsigned char* data = OBJ_get0_data(obj.get());
  return quendrel::common::Bytes(data, data + OBJ_length(obj.get()));
}

// Works in the opposite direction to oid_bytes. The single length byte is the DER short form, so
// the content must stay under 128 octets. The sentinel strings returned on failure can never equal
// a dotted identifier, so a failure shows up as a readable mismatch.
std::string openssl_dotted(const quendrel::common::Bytes& content) {
  // A DER OBJECT IDENTIFIER around the content, read back by OpenSSL.
  quendrel::common::Bytes der = {0x06, static_cast<std::uint8_t>(content.size())};
  der.insert(der.end(), content.begin(), content.end());
  const unsigned char* p = der.data();
  // d2i_ASN1_OBJECT advances p, which is why a separate pointer is passed rather than der.data()
  // itself.
  Asn1ObjectPtr obj(d2i_ASN1_OBJECT(nullptr, &p, static_cast<long>(der.size())));
  if (!obj) return "<undecodable>";
  char buf[256];
  // The last argument 1 asks for the numeric form even when OpenSSL knows a name. 256 characters
  // covers the longest identifier tested here, the 2^128 + 1 arc.
  int n = OBJ_obj2txt(buf, sizeof buf, obj.get(), 1);
  return n < 0 ? "<error>" : std::string(buf, static_cast<std::size_t>(n));
}

// One expected mapping: dotted identifier text and the curve kind that from_oid must report for
// it.
struct Row {
  const char* oid;
  Curve::Kind curve;
};

// Lets each row name the enumerator bare; the macro is removed right after the table.
#define ROW(oid, name) \
  Row { oid, Curve::name }
// Every identifier the table is expected to name, grouped by family. No curve kind may appear
// twice, which the first test checks.
const std::vector<Row> kRows = {
    ROW("1.2.840.10045.3.1.1", Prime192V1),
    ROW("1.2.840.10045.3.1.2", Prime192V2),
    ROW("1.2.840.10045.3.1.3", Prime192V3),
    ROW("1.2.840.10045.3.1.4", Prime239V1),
    ROW("1.2.840.10045.3.1.5", Prime239V2),
    ROW("1.2.840.10045.3.1.6", Prime239V3),
    ROW("1.2.840.10045.3.1.7", Prime256V1),
    ROW("1.3.132.0.1", AnsiT163K1),
    ROW("1.3.132.0.2", AnsiT163R1),
    ROW("1.3.132.0.3", AnsiT239K1),
    ROW("1.3.132.0.4", SecT113R1),
    ROW("1.3.132.0.5", SecT113R2),
    ROW("1.3.132.0.6", SecP112R1),
    ROW("1.3.132.0.7", SecP112R2),
    ROW("1.3.132.0.8", AnsiP160R1),
    ROW("1.3.132.0.9", AnsiP160K1),
    ROW("1.3.132.0.10", AnsiP256K1),
    ROW("1.3.132.0.15", AnsiT163R2),
    ROW("1.3.132.0.16", AnsiT283K1),
    ROW("1.3.132.0.17", AnsiT283R1),
    ROW("1.3.132.0.22", SecT131R1),
    ROW("1.3.132.0.23", SecT131R2),
    ROW("1.3.132.0.24", AnsiT193R1),
    ROW("1.3.132.0.25", AnsiT193R2),
    ROW("1.3.132.0.26", AnsiT233K1),
    ROW("1.3.132.0.27", AnsiT233R1),
    ROW("1.3.132.0.28", SecP128R1),
    ROW("1.3.132.0.29", SecP128R2),
    ROW("1.3.132.0.30", AnsiP160R2),
    ROW("1.3.132.0.31", AnsiP192K1),
    ROW("1.3.132.0.32", AnsiP224K1),
    ROW("1.3.132.0.33", AnsiP224R1),
    ROW("1.3.132.0.34", AnsiP384R1),
    ROW("1.3.132.0.35", AnsiP521R1),
    ROW("1.3.132.0.36", AnsiT409K1),
    ROW("1.3.132.0.37", AnsiT409R1),
    ROW("1.3.132.0.38", AnsiT571K1),
    ROW("1.3.132.0.39", AnsiT571R1),
    ROW("1.2.840.10045.3.0.1", C2Pnb163V1),
    ROW("1.2.840.10045.3.0.2", C2Pnb163V2),
    ROW("1.2.840.10045.3.0.3", C2Pnb163V3),
    ROW("1.2.840.10045.3.0.4", C2Pnb176W1),
    ROW("1.2.840.10045.3.0.5", C2Tnb191V1),
    ROW("1.2.840.10045.3.0.6", C2Tnb191V2),
    ROW("1.2.840.10045.3.0.7", C2Tnb191V3),
    ROW("1.2.840.10045.3.0.8", C2Onb191V4),
    ROW("1.2.840.10045.3.0.9", C2Onb191V5),
    ROW("1.2.840.10045.3.0.10", C2Pnb208W1),
    ROW("1.2.840.10045.3.0.11", C2Tnb239V1),
    ROW("1.2.840.10045.3.0.12", C2Tnb239V2),
    ROW("1.2.840.10045.3.0.13", C2Tnb239V3),
    ROW("1.2.840.10045.3.0.14", C2Onb239V4),
    ROW("1.2.840.10045.3.0.15", C2Onb239V5),
    ROW("1.2.840.10045.3.0.16", C2Pnb272W1),
    ROW("1.2.840.10045.3.0.17", C2Pnb304W1),
    ROW("1.2.840.10045.3.0.18", C2Tnb359V1),
    ROW("1.2.840.10045.3.0.19", C2Pnb368W1),
    ROW("1.2.840.10045.3.0.20", C2Tnb431R1),
    ROW("2.23.43.1.4.1", WapWsgIdmEcidWtls1),
    ROW("2.23.43.1.4.3", WapWsgIdmEcidWtls3),
    ROW("2.23.43.1.4.4", WapWsgIdmEcidWtls4),
    ROW("2.23.43.1.4.5", WapWsgIdmEcidWtls5),
    ROW("2.23.43.1.4.6", WapWsgIdmEcidWtls6),
    ROW("2.23.43.1.4.7", WapWsgIdmEcidWtls7),
    ROW("2.23.43.1.4.8", WapWsgIdmEcidWtls8),
    ROW("2.23.43.1.4.9", WapWsgIdmEcidWtls9),
    ROW("2.23.43.1.4.10", WapWsgIdmEcidWtls10),
    ROW("2.23.43.1.4.11", WapWsgIdmEcidWtls11),
    ROW("2.23.43.1.4.12", WapWsgIdmEcidWtls12),
    ROW("1.3.36.3.3.2.8.1.1.1", BrainpoolP160R1),
    ROW("1.3.36.3.3.2.8.1.1.2", BrainpoolP160T1),
    ROW("1.3.36.3.3.2.8.1.1.3", BrainpoolP192R1),
    ROW("1.3.36.3.3.2.8.1.1.4", BrainpoolP192T1),
    ROW("1.3.36.3.3.2.8.1.1.5", BrainpoolP224R1),
    ROW("1.3.36.3.3.2.8.1.1.6", BrainpoolP224T1),
    ROW("1.3.36.3.3.2.8.1.1.7", BrainpoolP256R1),
    ROW("1.3.36.3.3.2.8.1.1.8", BrainpoolP256T1),
    ROW("1.3.36.3.3.2.8.1.1.9", BrainpoolP320R1),
    ROW("1.3.36.3.3.2.8.1.1.10", BrainpoolP320T1),
    ROW("1.3.36.3.3.2.8.1.1.11", BrainpoolP384R1),
    ROW("1.3.36.3.3.2.8.1.1.12", BrainpoolP384T1),
    ROW("1.3.36.3.3.2.8.1.1.13", BrainpoolP512R1),
    ROW("1.3.36.3.3.2.8.1.1.14", BrainpoolP512T1),
};
#undef ROW

TEST(NamedCurveTable, EveryRowMapsToItsCurve) {
  // Holds the kinds as ints, so a repeated kind shrinks the set below the row count.
  std::set<int> seen;
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.oid);
    EcCurve c = EcCurve::from_oid(oid_bytes(row.oid));
    EXPECT_EQ(c.kind(), row.curve);
    // A listed curve keeps no identifier bytes of its own; only Unlisted results carry them.
    EXPECT_TRUE(c.unlisted_oid().empty());
    EXPECT_EQ(c.to_metadata_curve(), Curve(row.curve));
    seen.insert(row.curve);
  }
  EXPECT_EQ(seen.size(), kRows.size());  // no two identifiers give one curve
}

// Checks the JSON spelling, not just the kind. Widely used curves render under the table row's
// name, for example the P-256 identifier as "prime256_v1".
TEST(NamedCurveTable, AliasesOfWellKnownCurvesKeepTheTableVariant) {
  // The table names P-256 and friends by their table rows, never by the
  // short NIST or lower-case Brainpool variants.
  struct Case {
    const char* oid;
    const char* json;
  };
  // The expected strings include the quotes because to_json renders the bare enum name as a JSON
  // string.
  for (const Case& c : {Case{"1.2.840.10045.3.1.7", "\"prime256_v1\""}, Case{"1.3.132.0.34", "\"ansi_p384_r1\""},
                        Case{"1.3.132.0.35", "\"ansi_p521_r1\""}, Case{"1.3.132.0.10", "\"ansi_p256_k1\""},
                        Case{"1.3.132.0.33", "\"ansi_p224_r1\""}, Case{"1.3.36.3.3.2.8.1.1.7", "\"brainpool_p256_r1\""},
                        Case{"1.3.36.3.3.2.8.1.1.11", "\"brainpool_p384_r1\""},
                        Case{"1.3.36.3.3.2.8.1.1.13", "\"brainpool_p512_r1\""}}) {
    SCOPED_TRACE(c.oid);
    EXPECT_EQ(quendrel::common::to_json(EcCurve::from_oid(oid_bytes(c.oid)).to_metadata_curve()), c.json);
  }
}

TEST(NamedCurveTable, UnlistedIdentifiersBecomeOtherWithTheirDottedText) {
  // Covers gaps inside numbered families, one past each end of a family, other families, and a
  // prefix and an extension of listed rows. Matching must therefore be over the whole content, not
  // a prefix.
  for (const char* oid : {
           "2.23.43.1.4.2",  // the WTLS gap
           "1.3.132.0.11",
           "1.3.132.0.14",
           "1.3.132.0.18",
           "1.3.132.0.21",  // SEC 2 gaps
           "1.3.132.0.0",
           "1.3.132.0.40",
           "1.3.132.0.128",
           "1.2.840.10045.3.0.0",
           "1.2.840.10045.3.0.21",
           "1.2.840.10045.3.1.8",
           "2.23.43.1.4.13",
           "1.3.36.3.3.2.8.1.1.15",
           "1.3.101.112",
           "1.3.101.110",            // Ed25519, X25519
           "1.2.840.10045.3.1",      // a prefix of the prime rows
           "1.2.840.10045.3.1.7.1",  // an extension of a row
           "1.3.132.0",
           "1.2.840.10045.2.1",  // id-ecPublicKey
       }) {
    SCOPED_TRACE(oid);
    EcCurve c = EcCurve::from_oid(oid_bytes(oid));
    EXPECT_EQ(c.kind(), EcCurve::Unlisted);
    // Curve::other must hold exactly the dotted text, so from_oid has to rebuild it from the
    // bytes.
    EXPECT_EQ(c.to_metadata_curve(), Curve::other(oid));
  }
}

TEST(NamedCurveTable, UnlistedKeepsItsOwnCopyOfTheIdentifier) {
  quendrel::common::Bytes buffer = oid_bytes("1.3.101.112");
  EcCurve c = EcCurve::from_oid(buffer);
  // Zeroing the caller's buffer after construction proves EcCurve does not point into it;
  // otherwise the rendered identifier would change.
  std::fill(buffer.begin(), buffer.end(), 0);
  EXPECT_EQ(c.to_metadata_curve(), Curve::other("1.3.101.112"));
}

TEST(NamedCurveTable, MalformedEncodingsAreUnlistedAndDoNotMatchARow) {
  // A row's prefix followed by a cut-short arc (continuation bit set), and a
  // row with a non-minimal last arc, are not that row.
  quendrel::common::Bytes cut = oid_bytes("1.3.132.0");
  // 0x8A has its continuation bit set and nothing follows, so the last arc never ends.
  cut.push_back(0x8A);
  EXPECT_EQ(EcCurve::from_oid(cut).kind(), EcCurve::Unlisted);
  quendrel::common::Bytes padded = oid_bytes("1.3.132.0");
  // 0x80 followed by 0x0A encodes arc 10, as in the AnsiP256K1 row, but with a leading zero group
  // that DER forbids. It must not match that row.
  padded.push_back(0x80);
  padded.push_back(0x0A);
  EXPECT_EQ(EcCurve::from_oid(padded).kind(), EcCurve::Unlisted);
  // Empty content still yields a curve, with empty dotted text rather than an error.
  EXPECT_EQ(EcCurve::from_oid(quendrel::common::Bytes{}).to_metadata_curve(), Curve::other(""));
}

// Each identifier makes a round trip: OpenSSL encodes it, then both oid_dotted_text and OpenSSL
// must print the original text. "2.47" and "2.48" straddle a byte boundary: 80 + 47 = 127 fits in
// one octet, while 80 + 48 = 128 needs two.
TEST(OidDottedText, AgreesWithOpenSslIncludingArcsBeyond64Bits) {
  for (const char* oid : {
           "0.0", "0.39", "1.0", "1.39", "2.0", "2.47", "2.48", "2.999", "2.100.3", "1.2.840.113549.1.1.11",
           "1.3.6.1.4.1.311.21.20",
           "1.2.18446744073709551615",                      // 2^64 - 1
           "1.2.18446744073709551616",                      // 2^64
           "1.2.144115188075855871",                        // 2^57 - 1, the last arc read without carry
           "1.2.144115188075855872",                        // 2^57
           "2.25.340282366920938463463374607431768211457",  // 2^128 + 1
           "2.1180591620717411303424",                      // second arc 2^70: the first encoded arc is large
       }) {
    SCOPED_TRACE(oid);
    quendrel::common::Bytes content = oid_bytes(oid);
    EXPECT_EQ(oid_dotted_text(content), oid);
    EXPECT_EQ(openssl_dotted(content), oid);
  }
}

// Malformed content is rendered as far as it goes instead of failing.
TEST(OidDottedText, NeverFailsOnMalformedInput) {
  EXPECT_EQ(oid_dotted_text(quendrel::common::Bytes{}), "");
  // 0x2B is 43 = 1 × 40 + 3, giving "1.3". 0x81 starts an arc with value 1 that is never
  // terminated, and its partial value is still printed.
  EXPECT_EQ(oid_dotted_text(quendrel::common::Bytes{0x2B, 0x81}), "1.3.1");  // last arc cut short
  EXPECT_EQ(
      oid_dotted_text(quendrel::common::Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
      "2.19342813113834066795298735");  // 84 one-bits less 80, no terminator
}

}  // namespace
