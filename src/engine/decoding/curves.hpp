#pragma once
// The named-curve table: the object identifier of a named elliptic curve, as
// EC domain parameters carry it, to the curve vocabulary of the findings.

#include <cstdint>
#include <span>
#include <string>

#include "common/render.hpp"
#include "model/curve.hpp"

namespace scanner_core_common_impls {

// An object identifier is handled as the content octets of its DER encoding
// (no tag, no length; the `content` of a decoded der::ObjectIdentifier): two
// identifiers are equal exactly when these are.
using OidContent = std::span<const std::uint8_t>;

// Dotted-decimal text of an object identifier ("1.3.101.112"), with arcs of
// any size. Never fails: an encoding that is not well formed (empty, an arc
// cut short, a non-minimal arc) is still printed arc by arc as far as the
// bytes go, a cut-short last arc taken as it stands. Arcs beyond 64 bits cost
// time quadratic in their length, so pass identifiers whose arcs a decoder
// has already bounded.
std::string oid_dotted_text(OidContent oid);

class EcCurve {
 public:
  // The 83 named curves in table order, then Unlisted.
  enum Kind : std::uint8_t {
    Prime192V1, Prime192V2, Prime192V3, Prime239V1, Prime239V2, Prime239V3, Prime256V1,
    AnsiT163K1, AnsiT163R1, AnsiT239K1, SecT113R1, SecT113R2, SecP112R1, SecP112R2,
    AnsiP160R1, AnsiP160K1, AnsiP256K1, AnsiT163R2, AnsiT283K1, AnsiT283R1,
    SecT131R1, SecT131R2, AnsiT193R1, AnsiT193R2, AnsiT233K1, AnsiT233R1,
    SecP128R1, SecP128R2, AnsiP160R2, AnsiP192K1, AnsiP224K1, AnsiP224R1,
    AnsiP384R1, AnsiP521R1, AnsiT409K1, AnsiT409R1, AnsiT571K1, AnsiT571R1,
    C2Pnb163V1, C2Pnb163V2, C2Pnb163V3, C2Pnb176W1, C2Tnb191V1, C2Tnb191V2, C2Tnb191V3,
    C2Onb191V4, C2Onb191V5, C2Pnb208W1, C2Tnb239V1, C2Tnb239V2, C2Tnb239V3,
    C2Onb239V4, C2Onb239V5, C2Pnb272W1, C2Pnb304W1, C2Tnb359V1, C2Pnb368W1, C2Tnb431R1,
    WapWsgIdmEcidWtls1, WapWsgIdmEcidWtls3, WapWsgIdmEcidWtls4, WapWsgIdmEcidWtls5,
    WapWsgIdmEcidWtls6, WapWsgIdmEcidWtls7, WapWsgIdmEcidWtls8, WapWsgIdmEcidWtls9,
    WapWsgIdmEcidWtls10, WapWsgIdmEcidWtls11, WapWsgIdmEcidWtls12,
    BrainpoolP160R1, BrainpoolP160T1, BrainpoolP192R1, BrainpoolP192T1,
    BrainpoolP224R1, BrainpoolP224T1, BrainpoolP256R1, BrainpoolP256T1,
    BrainpoolP320R1, BrainpoolP320T1, BrainpoolP384R1, BrainpoolP384T1,
    BrainpoolP512R1, BrainpoolP512T1,
    Unlisted,
  };
  static constexpr std::size_t kNamedCount = 83;

  EcCurve(Kind kind) : kind_(kind) {}  // NOLINT(google-explicit-constructor)

  // Exact match of the whole identifier against the table; anything else,
  // prefixes and extensions of a row included, is Unlisted with a copy.
  static EcCurve from_oid(OidContent oid);

  Kind kind() const { return kind_; }
  // The identifier an Unlisted value was made from; empty for named values.
  const common::Bytes& unlisted_oid() const { return oid_; }

  // The curve a finding carries: the row's variant, or for Unlisted
  // Curve::Other named by the dotted-decimal text of the identifier.
  fs_scan_models::Curve to_metadata_curve() const;

  friend bool operator==(const EcCurve&, const EcCurve&) = default;

 private:
  Kind kind_;
  common::Bytes oid_;
};

}  // namespace scanner_core_common_impls
