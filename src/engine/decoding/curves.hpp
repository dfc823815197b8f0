#pragma once
// The named-curve table: the object identifier of a named elliptic curve, as
// EC domain parameters carry it, to the curve vocabulary of the findings.

#include <cstdint>
#include <span>
#include <string>

#include "common/render.hpp"
#include "model/curve.hpp"

namespace quendrel::engine::decoding {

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

// A named curve of the EC-parameters table, or an identifier outside it.
// The kinds are the curve vocabulary's own, so the table and the vocabulary
// cannot drift apart.
class EcCurve {
 public:
  using Kind = model::Curve::Kind;
  // The kind of an identifier the table does not list.
  static constexpr Kind Unlisted = model::Curve::Other;

  EcCurve(Kind kind) : kind_(kind) {}  // NOLINT(google-explicit-constructor)

  // Exact match of the whole identifier against the table; anything else,
  // prefixes and extensions of a row included, is Unlisted with a copy.
  static EcCurve from_oid(OidContent oid);

  Kind kind() const { return kind_; }
  // The identifier an Unlisted value was made from; empty for named values.
  const common::Bytes& unlisted_oid() const { return oid_; }

  // The curve a finding carries: the row's variant, or for Unlisted
  // Curve::Other named by the dotted-decimal text of the identifier.
  model::Curve to_metadata_curve() const;

  friend bool operator==(const EcCurve&, const EcCurve&) = default;

 private:
  Kind kind_;
  common::Bytes oid_;
};

}  // namespace quendrel::engine::decoding
