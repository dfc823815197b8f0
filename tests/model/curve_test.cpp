#include "model/curve.hpp"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "support/json_oracle.hpp"

namespace {

using quendrel::common::to_json;
using quendrel::common::to_text;
using quendrel::model::Curve;
using quendrel::model::curve_label;

struct CurveRow {
  Curve::Kind kind;
  std::string_view text;
  std::string_view json;
  std::string_view label;
};

// Every kind but Other, in declared order.
const std::vector<CurveRow> kCurves = {
    {Curve::P256, "P256", "p256", "P-256"},
    {Curve::P384, "P384", "p384", "P-384"},
    {Curve::P521, "P521", "p521", "P-521"},
    {Curve::K256, "K256", "k256", "secp256k1"},
    {Curve::X25519, "X25519", "x25519", "X25519"},
    {Curve::Ed25519, "Ed25519", "ed25519", "Ed25519"},
    {Curve::X448, "X448", "x448", "X448"},
    {Curve::Ed448, "Ed448", "ed448", "Ed448"},
    {Curve::BrainpoolP256r1, "BrainpoolP256r1", "brainpool_p256r1", "brainpoolP256r1"},
    {Curve::BrainpoolP384r1, "BrainpoolP384r1", "brainpool_p384r1", "brainpoolP384r1"},
    {Curve::BrainpoolP512r1, "BrainpoolP512r1", "brainpool_p512r1", "brainpoolP512r1"},
    {Curve::Prime192V1, "Prime192V1", "prime192_v1", "prime192v1"},
    {Curve::Prime192V2, "Prime192V2", "prime192_v2", "prime192v2"},
    {Curve::Prime192V3, "Prime192V3", "prime192_v3", "prime192v3"},
    {Curve::Prime239V1, "Prime239V1", "prime239_v1", "prime239v1"},
    {Curve::Prime239V2, "Prime239V2", "prime239_v2", "prime239v2"},
    {Curve::Prime239V3, "Prime239V3", "prime239_v3", "prime239v3"},
    {Curve::Prime256V1, "Prime256V1", "prime256_v1", "P-256"},
    {Curve::AnsiT163K1, "AnsiT163K1", "ansi_t163_k1", "ansiT163k1"},
    {Curve::AnsiT163R1, "AnsiT163R1", "ansi_t163_r1", "ansiT163r1"},
    {Curve::AnsiT239K1, "AnsiT239K1", "ansi_t239_k1", "ansiT239k1"},
    {Curve::SecT113R1, "SecT113R1", "sec_t113_r1", "sect113r1"},
    {Curve::SecT113R2, "SecT113R2", "sec_t113_r2", "sect113r2"},
    {Curve::SecP112R1, "SecP112R1", "sec_p112_r1", "secp112r1"},
    {Curve::SecP112R2, "SecP112R2", "sec_p112_r2", "secp112r2"},
    {Curve::AnsiP160R1, "AnsiP160R1", "ansi_p160_r1", "ansiP160r1"},
    {Curve::AnsiP160K1, "AnsiP160K1", "ansi_p160_k1", "ansiP160k1"},
    {Curve::AnsiP256K1, "AnsiP256K1", "ansi_p256_k1", "secp256k1"},
    {Curve::AnsiT163R2, "AnsiT163R2", "ansi_t163_r2", "ansiT163r2"},
    {Curve::AnsiT283K1, "AnsiT283K1", "ansi_t283_k1", "ansiT283k1"},
    {Curve::AnsiT283R1, "AnsiT283R1", "ansi_t283_r1", "ansiT283r1"},
    {Curve::SecT131R1, "SecT131R1", "sec_t131_r1", "sect131r1"},
    {Curve::SecT131R2, "SecT131R2", "sec_t131_r2", "sect131r2"},
    {Curve::AnsiT193R1, "AnsiT193R1", "ansi_t193_r1", "ansiT193r1"},
    {Curve::AnsiT193R2, "AnsiT193R2", "ansi_t193_r2", "ansiT193r2"},
    {Curve::AnsiT233K1, "AnsiT233K1", "ansi_t233_k1", "ansiT233k1"},
    {Curve::AnsiT233R1, "AnsiT233R1", "ansi_t233_r1", "ansiT233r1"},
    {Curve::SecP128R1, "SecP128R1", "sec_p128_r1", "secp128r1"},
    {Curve::SecP128R2, "SecP128R2", "sec_p128_r2", "secp128r2"},
    {Curve::AnsiP160R2, "AnsiP160R2", "ansi_p160_r2", "ansiP160r2"},
    {Curve::AnsiP192K1, "AnsiP192K1", "ansi_p192_k1", "ansiP192k1"},
    {Curve::AnsiP224K1, "AnsiP224K1", "ansi_p224_k1", "ansiP224k1"},
    {Curve::AnsiP224R1, "AnsiP224R1", "ansi_p224_r1", "secp224r1"},
    {Curve::AnsiP384R1, "AnsiP384R1", "ansi_p384_r1", "P-384"},
    {Curve::AnsiP521R1, "AnsiP521R1", "ansi_p521_r1", "P-521"},
    {Curve::AnsiT409K1, "AnsiT409K1", "ansi_t409_k1", "ansiT409k1"},
    {Curve::AnsiT409R1, "AnsiT409R1", "ansi_t409_r1", "ansiT409r1"},
    {Curve::AnsiT571K1, "AnsiT571K1", "ansi_t571_k1", "ansiT571k1"},
    {Curve::AnsiT571R1, "AnsiT571R1", "ansi_t571_r1", "ansiT571r1"},
    {Curve::C2Pnb163V1, "C2Pnb163V1", "c2_pnb163_v1", "c2pnb163v1"},
    {Curve::C2Pnb163V2, "C2Pnb163V2", "c2_pnb163_v2", "c2pnb163v2"},
    {Curve::C2Pnb163V3, "C2Pnb163V3", "c2_pnb163_v3", "c2pnb163v3"},
    {Curve::C2Pnb176W1, "C2Pnb176W1", "c2_pnb176_w1", "c2pnb176w1"},
    {Curve::C2Tnb191V1, "C2Tnb191V1", "c2_tnb191_v1", "c2tnb191v1"},
    {Curve::C2Tnb191V2, "C2Tnb191V2", "c2_tnb191_v2", "c2tnb191v2"},
    {Curve::C2Tnb191V3, "C2Tnb191V3", "c2_tnb191_v3", "c2tnb191v3"},
    {Curve::C2Onb191V4, "C2Onb191V4", "c2_onb191_v4", "c2onb191v4"},
    {Curve::C2Onb191V5, "C2Onb191V5", "c2_onb191_v5", "c2onb191v5"},
    {Curve::C2Pnb208W1, "C2Pnb208W1", "c2_pnb208_w1", "c2pnb208w1"},
    {Curve::C2Tnb239V1, "C2Tnb239V1", "c2_tnb239_v1", "c2tnb239v1"},
    {Curve::C2Tnb239V2, "C2Tnb239V2", "c2_tnb239_v2", "c2tnb239v2"},
    {Curve::C2Tnb239V3, "C2Tnb239V3", "c2_tnb239_v3", "c2tnb239v3"},
    {Curve::C2Onb239V4, "C2Onb239V4", "c2_onb239_v4", "c2onb239v4"},
    {Curve::C2Onb239V5, "C2Onb239V5", "c2_onb239_v5", "c2onb239v5"},
    {Curve::C2Pnb272W1, "C2Pnb272W1", "c2_pnb272_w1", "c2pnb272w1"},
    {Curve::C2Pnb304W1, "C2Pnb304W1", "c2_pnb304_w1", "c2pnb304w1"},
    {Curve::C2Tnb359V1, "C2Tnb359V1", "c2_tnb359_v1", "c2tnb359v1"},
    {Curve::C2Pnb368W1, "C2Pnb368W1", "c2_pnb368_w1", "c2pnb368w1"},
    {Curve::C2Tnb431R1, "C2Tnb431R1", "c2_tnb431_r1", "c2tnb431r1"},
    {Curve::WapWsgIdmEcidWtls1, "WapWsgIdmEcidWtls1", "wap_wsg_idm_ecid_wtls1", "wapwsgidmecidwtls1"},
    {Curve::WapWsgIdmEcidWtls3, "WapWsgIdmEcidWtls3", "wap_wsg_idm_ecid_wtls3", "wapwsgidmecidwtls3"},
    {Curve::WapWsgIdmEcidWtls4, "WapWsgIdmEcidWtls4", "wap_wsg_idm_ecid_wtls4", "wapwsgidmecidwtls4"},
    {Curve::WapWsgIdmEcidWtls5, "WapWsgIdmEcidWtls5", "wap_wsg_idm_ecid_wtls5", "wapwsgidmecidwtls5"},
    {Curve::WapWsgIdmEcidWtls6, "WapWsgIdmEcidWtls6", "wap_wsg_idm_ecid_wtls6", "wapwsgidmecidwtls6"},
    {Curve::WapWsgIdmEcidWtls7, "WapWsgIdmEcidWtls7", "wap_wsg_idm_ecid_wtls7", "wapwsgidmecidwtls7"},
    {Curve::WapWsgIdmEcidWtls8, "WapWsgIdmEcidWtls8", "wap_wsg_idm_ecid_wtls8", "wapwsgidmecidwtls8"},
    {Curve::WapWsgIdmEcidWtls9, "WapWsgIdmEcidWtls9", "wap_wsg_idm_ecid_wtls9", "wapwsgidmecidwtls9"},
    {Curve::WapWsgIdmEcidWtls10, "WapWsgIdmEcidWtls10", "wap_wsg_idm_ecid_wtls10", "wapwsgidmecidwtls10"},
    {Curve::WapWsgIdmEcidWtls11, "WapWsgIdmEcidWtls11", "wap_wsg_idm_ecid_wtls11", "wapwsgidmecidwtls11"},
    {Curve::WapWsgIdmEcidWtls12, "WapWsgIdmEcidWtls12", "wap_wsg_idm_ecid_wtls12", "wapwsgidmecidwtls12"},
    {Curve::BrainpoolP160R1, "BrainpoolP160R1", "brainpool_p160_r1", "brainpoolP160r1"},
    {Curve::BrainpoolP160T1, "BrainpoolP160T1", "brainpool_p160_t1", "brainpoolP160t1"},
    {Curve::BrainpoolP192R1, "BrainpoolP192R1", "brainpool_p192_r1", "brainpoolP192r1"},
    {Curve::BrainpoolP192T1, "BrainpoolP192T1", "brainpool_p192_t1", "brainpoolP192t1"},
    {Curve::BrainpoolP224R1, "BrainpoolP224R1", "brainpool_p224_r1", "brainpoolP224r1"},
    {Curve::BrainpoolP224T1, "BrainpoolP224T1", "brainpool_p224_t1", "brainpoolP224t1"},
    {Curve::BrainpoolP256R1, "BrainpoolP256R1", "brainpool_p256_r1", "brainpoolP256r1"},
    {Curve::BrainpoolP256T1, "BrainpoolP256T1", "brainpool_p256_t1", "brainpoolP256t1"},
    {Curve::BrainpoolP320R1, "BrainpoolP320R1", "brainpool_p320_r1", "brainpoolP320r1"},
    {Curve::BrainpoolP320T1, "BrainpoolP320T1", "brainpool_p320_t1", "brainpoolP320t1"},
    {Curve::BrainpoolP384R1, "BrainpoolP384R1", "brainpool_p384_r1", "brainpoolP384r1"},
    {Curve::BrainpoolP384T1, "BrainpoolP384T1", "brainpool_p384_t1", "brainpoolP384t1"},
    {Curve::BrainpoolP512R1, "BrainpoolP512R1", "brainpool_p512_r1", "brainpoolP512r1"},
    {Curve::BrainpoolP512T1, "BrainpoolP512T1", "brainpool_p512_t1", "brainpoolP512t1"},
    {Curve::SECP256K1, "SECP256K1", "s_e_c_p256_k1", "secp256k1"},
    {Curve::SECP224R1, "SECP224R1", "s_e_c_p224_r1", "secp224r1"},
    {Curve::SECP224K1, "SECP224K1", "s_e_c_p224_k1", "secp224k1"},
    {Curve::SECP192R1, "SECP192R1", "s_e_c_p192_r1", "secp192r1"},
    {Curve::SECP192K1, "SECP192K1", "s_e_c_p192_k1", "secp192k1"},
};

TEST(Curve, EveryNamedKindRendersAndLabels) {
  ASSERT_EQ(kCurves.size() + 1, Curve::kKindCount);
  for (const auto& row : kCurves) {
    SCOPED_TRACE(row.text);
    const Curve c = row.kind;
    const std::string json = to_json(c);
    EXPECT_EQ(json, "\"" + std::string(row.json) + "\"");
    EXPECT_TRUE(test_support::json_round_trips(json));
    EXPECT_EQ(to_text(c), row.text);
    EXPECT_EQ(curve_label(c), row.label);
    EXPECT_EQ(Curve::text_name(row.kind), row.text);
    EXPECT_EQ(Curve::json_name(row.kind), row.json);
  }
}

TEST(Curve, DeclaredOrderIsTheVocabularyOrder) {
  // Other sits at index 11; the rows skip it.
  EXPECT_EQ(static_cast<int>(Curve::Other), 11);
  for (std::size_t i = 0; i < kCurves.size(); ++i) {
    SCOPED_TRACE(kCurves[i].text);
    EXPECT_EQ(static_cast<std::size_t>(kCurves[i].kind), i < 11 ? i : i + 1);
  }
  EXPECT_EQ(static_cast<int>(Curve::SECP192K1), 99);
  // No WTLS curve number 2.
  EXPECT_EQ(Curve::WapWsgIdmEcidWtls3, Curve::WapWsgIdmEcidWtls1 + 1);
}

TEST(Curve, JsonNamesAreDistinct) {
  std::set<std::string_view> seen;
  for (const auto& row : kCurves) EXPECT_TRUE(seen.insert(row.json).second) << row.json;
}

TEST(Curve, OtherCarriesItsName) {
  struct Case {
    std::string name, json, text;
  };
  const std::vector<Case> cases = {
      {"prime256v1", R"({"other":"prime256v1"})", R"(Other("prime256v1"))"},
      {"", R"({"other":""})", R"(Other(""))"},
      {"a\"b\\c\n", R"({"other":"a\"b\\c\n"})", R"(Other("a\"b\\c\n"))"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const Curve curve = Curve::other(c.name);
    EXPECT_EQ(curve.kind(), Curve::Other);
    EXPECT_EQ(to_json(curve), c.json);
    EXPECT_TRUE(test_support::json_round_trips(to_json(curve)));
    EXPECT_EQ(to_text(curve), c.text);
    EXPECT_EQ(curve_label(curve), c.name);
  }
}

TEST(Curve, AliasesAreDistinctValues) {
  EXPECT_NE(Curve(Curve::BrainpoolP256r1), Curve(Curve::BrainpoolP256R1));
  EXPECT_NE(Curve(Curve::P256), Curve(Curve::Prime256V1));
  EXPECT_EQ(curve_label(Curve::P256), curve_label(Curve::Prime256V1));
  // An Other curve never equals the listed curve it happens to name.
  EXPECT_NE(Curve::other("prime256v1"), Curve(Curve::Prime256V1));
  EXPECT_NE(Curve::other("a"), Curve::other("b"));
  EXPECT_EQ(Curve::other("a"), Curve::other("a"));
  Curve copy = Curve::other("brainpoolP256r1");
  const Curve moved_from = copy;
  EXPECT_EQ(copy, moved_from);
}

TEST(Curve, OptionalCurveRendersAsNullOrSome) {
  std::optional<Curve> c;
  EXPECT_EQ(to_json(c), "null");
  EXPECT_EQ(to_text(c), "None");
  c = Curve::SECP224R1;
  EXPECT_EQ(to_json(c), R"("s_e_c_p224_r1")");
  EXPECT_EQ(to_text(c), "Some(SECP224R1)");
}

}  // namespace
