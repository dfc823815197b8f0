#pragma once
// The named-curve vocabulary of the findings.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "common/render.hpp"

namespace quendrel::model {

// One named elliptic curve. All kinds but `Other` carry nothing; `Other`
// carries the name of a curve the vocabulary does not list. Aliases of one
// curve (P256 / Prime256V1, ...) are distinct values; only curve_label()
// brings some of them to one name.
class Curve {
 public:
  // Declared order matters: it is the order of the vocabulary.
  enum Kind : std::uint8_t {
    P256,
    P384,
    P521,
    K256,
    X25519,
    Ed25519,
    X448,
    Ed448,
    BrainpoolP256r1,
    BrainpoolP384r1,
    BrainpoolP512r1,
    Other,
    Prime192V1,
    Prime192V2,
    Prime192V3,
    Prime239V1,
    Prime239V2,
    Prime239V3,
    Prime256V1,
    AnsiT163K1,
    AnsiT163R1,
    AnsiT239K1,
    SecT113R1,
    SecT113R2,
    SecP112R1,
    SecP112R2,
    AnsiP160R1,
    AnsiP160K1,
    AnsiP256K1,
    AnsiT163R2,
    AnsiT283K1,
    AnsiT283R1,
    SecT131R1,
    SecT131R2,
    AnsiT193R1,
    AnsiT193R2,
    AnsiT233K1,
    AnsiT233R1,
    SecP128R1,
    SecP128R2,
    AnsiP160R2,
    AnsiP192K1,
    AnsiP224K1,
    AnsiP224R1,
    AnsiP384R1,
    AnsiP521R1,
    AnsiT409K1,
    AnsiT409R1,
    AnsiT571K1,
    AnsiT571R1,
    C2Pnb163V1,
    C2Pnb163V2,
    C2Pnb163V3,
    C2Pnb176W1,
    C2Tnb191V1,
    C2Tnb191V2,
    C2Tnb191V3,
    C2Onb191V4,
    C2Onb191V5,
    C2Pnb208W1,
    C2Tnb239V1,
    C2Tnb239V2,
    C2Tnb239V3,
    C2Onb239V4,
    C2Onb239V5,
    C2Pnb272W1,
    C2Pnb304W1,
    C2Tnb359V1,
    C2Pnb368W1,
    C2Tnb431R1,
    WapWsgIdmEcidWtls1,
    WapWsgIdmEcidWtls3,
    WapWsgIdmEcidWtls4,
    WapWsgIdmEcidWtls5,
    WapWsgIdmEcidWtls6,
    WapWsgIdmEcidWtls7,
    WapWsgIdmEcidWtls8,
    WapWsgIdmEcidWtls9,
    WapWsgIdmEcidWtls10,
    WapWsgIdmEcidWtls11,
    WapWsgIdmEcidWtls12,
    BrainpoolP160R1,
    BrainpoolP160T1,
    BrainpoolP192R1,
    BrainpoolP192T1,
    BrainpoolP224R1,
    BrainpoolP224T1,
    BrainpoolP256R1,
    BrainpoolP256T1,
    BrainpoolP320R1,
    BrainpoolP320T1,
    BrainpoolP384R1,
    BrainpoolP384T1,
    BrainpoolP512R1,
    BrainpoolP512T1,
    SECP256K1,
    SECP224R1,
    SECP224K1,
    SECP192R1,
    SECP192K1,
  };
  static constexpr std::size_t kKindCount = 100;

  // Implicit, so that `std::optional<Curve> c = Curve::P256;` reads naturally.
  // Curve(Curve::Other) is the unnamed other curve.
  Curve(Kind kind) : kind_(kind) {}  // NOLINT(google-explicit-constructor)
  // An unnamed curve outside the vocabulary; records need a default.
  Curve() : kind_(Other) {}
  static Curve other(std::string name) {
    Curve c(Other);
    c.name_ = std::move(name);
    return c;
  }

  Kind kind() const { return kind_; }
  // The carried name of an `Other` curve; empty for every other kind.
  const std::string& other_name() const { return name_; }

  // Text-form name ("P256", "SECP224R1", "Other") and JSON name ("p256",
  // "s_e_c_p224_r1", "other") of a kind.
  static std::string_view text_name(Kind kind);
  static std::string_view json_name(Kind kind);

  void write_json(common::JsonWriter& w) const;
  void write_text(common::TextWriter& w) const;

  friend bool operator==(const Curve&, const Curve&) = default;

 private:
  Kind kind_;
  std::string name_;
};

// The conventional display name: NIST names for the NIST curves and their
// aliases, "secp256k1" for its aliases, otherwise the curve's own name
// without separators; for `Other`, a copy of the carried name.
std::string curve_label(const Curve& curve);

}  // namespace quendrel::model
