/*
 * Maps each Curve kind to three spellings held in one constexpr table, and uses them to write
 * curves as JSON, as text and as a display label. names_of indexes the table by the kind's numeric
 * value, so the rows must stay in the same order as the enumerators of Curve::Kind. Other is the
 * only kind whose output also uses the name the Curve carries.
 */
#include "model/curve.hpp"

#include <array>

namespace quendrel::model {
namespace {

// The three spellings of one kind: text is the enumerator's own name, json is its snake_case form,
// and label is what curve_label returns. Aliases can share a label; for example, P256 and
// Prime256V1 both give P-256.
struct CurveNames {
  std::string_view text;
  std::string_view json;
  std::string_view label;
};

// Indexed by Curve::Kind. `Other` takes its label from the carried name.
constexpr std::array<CurveNames, Curve::kKindCount> kCurveNames{{
    {"P256", "p256", "P-256"},
    {"P384", "p384", "P-384"},
    {"P521", "p521", "P-521"},
    {"K256", "k256", "secp256k1"},
    {"X25519", "x25519", "X25519"},
    {"Ed25519", "ed25519", "Ed25519"},
    {"X448", "x448", "X448"},
    {"Ed448", "ed448", "Ed448"},
    {"BrainpoolP256r1", "brainpool_p256r1", "brainpoolP256r1"},
    {"BrainpoolP384r1", "brainpool_p384r1", "brainpoolP384r1"},
    {"BrainpoolP512r1", "brainpool_p512r1", "brainpoolP512r1"},
    {"Other", "other", ""},
    {"Prime192V1", "prime192_v1", "prime192v1"},
    {"Prime192V2", "prime192_v2", "prime192v2"},
    {"Prime192V3", "prime192_v3", "prime192v3"},
    {"Prime239V1", "prime239_v1", "prime239v1"},
    {"Prime239V2", "prime239_v2", "prime239v2"},
    {"Prime239V3", "prime239_v3", "prime239v3"},
    {"Prime256V1", "prime256_v1", "P-256"},
    {"AnsiT163K1", "ansi_t163_k1", "ansiT163k1"},
    {"AnsiT163R1", "ansi_t163_r1", "ansiT163r1"},
    {"AnsiT239K1", "ansi_t239_k1", "ansiT239k1"},
    {"SecT113R1", "sec_t113_r1", "sect113r1"},
    {"SecT113R2", "sec_t113_r2", "sect113r2"},
    {"SecP112R1", "sec_p112_r1", "secp112r1"},
    {"SecP112R2", "sec_p112_r2", "secp112r2"},
    {"AnsiP160R1", "ansi_p160_r1", "ansiP160r1"},
    {"AnsiP160K1", "ansi_p160_k1", "ansiP160k1"},
    {"AnsiP256K1", "ansi_p256_k1", "secp256k1"},
    {"AnsiT163R2", "ansi_t163_r2", "ansiT163r2"},
    {"AnsiT283K1", "ansi_t283_k1", "ansiT283k1"},
    {"AnsiT283R1", "ansi_t283_r1", "ansiT283r1"},
    {"SecT131R1", "sec_t131_r1", "sect131r1"},
    {"SecT131R2", "sec_t131_r2", "sect131r2"},
    {"AnsiT193R1", "ansi_t193_r1", "ansiT193r1"},
    {"AnsiT193R2", "ansi_t193_r2", "ansiT193r2"},
    {"AnsiT233K1", "ansi_t233_k1", "ansiT233k1"},
    {"AnsiT233R1", "ansi_t233_r1", "ansiT233r1"},
    {"SecP128R1", "sec_p128_r1", "secp128r1"},
    {"SecP128R2", "sec_p128_r2", "secp128r2"},
    {"AnsiP160R2", "ansi_p160_r2", "ansiP160r2"},
    {"AnsiP192K1", "ansi_p192_k1", "ansiP192k1"},
    {"AnsiP224K1", "ansi_p224_k1", "ansiP224k1"},
    {"AnsiP224R1", "ansi_p224_r1", "secp224r1"},
    {"AnsiP384R1", "ansi_p384_r1", "P-384"},
    {"AnsiP521R1", "ansi_p521_r1", "P-521"},
    {"AnsiT409K1", "ansi_t409_k1", "ansiT409k1"},
    {"AnsiT409R1", "ansi_t409_r1", "ansiT409r1"},
    {"AnsiT571K1", "ansi_t571_k1", "ansiT571k1"},
    {"AnsiT571R1", "ansi_t571_r1", "ansiT571r1"},
    {"C2Pnb163V1", "c2_pnb163_v1", "c2pnb163v1"},
    {"C2Pnb163V2", "c2_pnb163_v2", "c2pnb163v2"},
    {"C2Pnb163V3", "c2_pnb163_v3", "c2pnb163v3"},
    {"C2Pnb176W1", "c2_pnb176_w1", "c2pnb176w1"},
    {"C2Tnb191V1", "c2_tnb191_v1", "c2tnb191v1"},
    {"C2Tnb191V2", "c2_tnb191_v2", "c2tnb191v2"},
    {"C2Tnb191V3", "c2_tnb191_v3", "c2tnb191v3"},
    {"C2Onb191V4", "c2_onb191_v4", "c2onb191v4"},
    {"C2Onb191V5", "c2_onb191_v5", "c2onb191v5"},
    {"C2Pnb208W1", "c2_pnb208_w1", "c2pnb208w1"},
    {"C2Tnb239V1", "c2_tnb239_v1", "c2tnb239v1"},
    {"C2Tnb239V2", "c2_tnb239_v2", "c2tnb239v2"},
    {"C2Tnb239V3", "c2_tnb239_v3", "c2tnb239v3"},
    {"C2Onb239V4", "c2_onb239_v4", "c2onb239v4"},
    {"C2Onb239V5", "c2_onb239_v5", "c2onb239v5"},
    {"C2Pnb272W1", "c2_pnb272_w1", "c2pnb272w1"},
    {"C2Pnb304W1", "c2_pnb304_w1", "c2pnb304w1"},
    {"C2Tnb359V1", "c2_tnb359_v1", "c2tnb359v1"},
    {"C2Pnb368W1", "c2_pnb368_w1", "c2pnb368w1"},
    {"C2Tnb431R1", "c2_tnb431_r1", "c2tnb431r1"},
    {"WapWsgIdmEcidWtls1", "wap_wsg_idm_ecid_wtls1", "wapwsgidmecidwtls1"},
    {"WapWsgIdmEcidWtls3", "wap_wsg_idm_ecid_wtls3", "wapwsgidmecidwtls3"},
    {"WapWsgIdmEcidWtls4", "wap_wsg_idm_ecid_wtls4", "wapwsgidmecidwtls4"},
    {"WapWsgIdmEcidWtls5", "wap_wsg_idm_ecid_wtls5", "wapwsgidmecidwtls5"},
    {"WapWsgIdmEcidWtls6", "wap_wsg_idm_ecid_wtls6", "wapwsgidmecidwtls6"},
    {"WapWsgIdmEcidWtls7", "wap_wsg_idm_ecid_wtls7", "wapwsgidmecidwtls7"},
    {"WapWsgIdmEcidWtls8", "wap_wsg_idm_ecid_wtls8", "wapwsgidmecidwtls8"},
    {"WapWsgIdmEcidWtls9", "wap_wsg_idm_ecid_wtls9", "wapwsgidmecidwtls9"},
    {"WapWsgIdmEcidWtls10", "wap_wsg_idm_ecid_wtls10", "wapwsgidmecidwtls10"},
    {"WapWsgIdmEcidWtls11", "wap_wsg_idm_ecid_wtls11", "wapwsgidmecidwtls11"},
    {"WapWsgIdmEcidWtls12", "wap_wsg_idm_ecid_wtls12", "wapwsgidmecidwtls12"},
    {"BrainpoolP160R1", "brainpool_p160_r1", "brainpoolP160r1"},
    {"BrainpoolP160T1", "brainpool_p160_t1", "brainpoolP160t1"},
    {"BrainpoolP192R1", "brainpool_p192_r1", "brainpoolP192r1"},
    {"BrainpoolP192T1", "brainpool_p192_t1", "brainpoolP192t1"},
    {"BrainpoolP224R1", "brainpool_p224_r1", "brainpoolP224r1"},
    {"BrainpoolP224T1", "brainpool_p224_t1", "brainpoolP224t1"},
    {"BrainpoolP256R1", "brainpool_p256_r1", "brainpoolP256r1"},
    {"BrainpoolP256T1", "brainpool_p256_t1", "brainpoolP256t1"},
    {"BrainpoolP320R1", "brainpool_p320_r1", "brainpoolP320r1"},
    {"BrainpoolP320T1", "brainpool_p320_t1", "brainpoolP320t1"},
    {"BrainpoolP384R1", "brainpool_p384_r1", "brainpoolP384r1"},
    {"BrainpoolP384T1", "brainpool_p384_t1", "brainpoolP384t1"},
    {"BrainpoolP512R1", "brainpool_p512_r1", "brainpoolP512r1"},
    {"BrainpoolP512T1", "brainpool_p512_t1", "brainpoolP512t1"},
    {"SECP256K1", "s_e_c_p256_k1", "secp256k1"},
    {"SECP224R1", "s_e_c_p224_r1", "secp224r1"},
    {"SECP224K1", "s_e_c_p224_k1", "secp224k1"},
    {"SECP192R1", "s_e_c_p192_r1", "secp192r1"},
    {"SECP192K1", "s_e_c_p192_k1", "secp192k1"},
}};

// Precondition: kind is a declared enumerator, so the index is below kKindCount. The array's
// length is fixed at kKindCount, and a missing trailing row would be value-initialized with empty
// names. A new kind therefore needs a new row at the matching position, and kKindCount must grow
// with it.
const CurveNames& names_of(Curve::Kind kind) { return kCurveNames[static_cast<std::size_t>(kind)]; }

}  // namespace

// Both lookups are plain table reads. For Other they return the fixed words Other and other, never
// the carried name.
std::string_view Curve::text_name(Kind kind) { return names_of(kind).text; }
std::string_view Curve::json_name(Kind kind) { return names_of(kind).json; }

// Other is written as an object with one field keyed other, so Curve::other("foo") gives that
// field the value foo. Every other kind is written as a bare string; for example, SECP224R1 is
// written as s_e_c_p224_r1.
void Curve::write_json(common::JsonWriter& w) const {
  if (kind_ == Other) {
    auto obj = w.object();
    obj.field(json_name(Other), name_);
    obj.finish();
  } else {
    w.string(json_name(kind_));
  }
}

// Mirrors the JSON form. Other becomes a tuple of the word Other and the carried name. Any other
// kind has its text name written raw; for example, AnsiP384R1 is written as AnsiP384R1.
void Curve::write_text(common::TextWriter& w) const {
  if (kind_ == Other) {
    w.tuple(text_name(Other), name_);
  } else {
    w.raw(text_name(kind_));
  }
}

// Other returns a copy of its carried name, which is empty for Curve(Curve::Other), so the table's
// empty label for Other is never read. Every other kind goes through the table; for example,
// AnsiP256K1 yields secp256k1 and AnsiP521R1 yields P-521.
std::string curve_label(const Curve& curve) {
  if (curve.kind() == Curve::Other) return curve.other_name();
  return std::string(names_of(curve.kind()).label);
}

}  // namespace quendrel::model
