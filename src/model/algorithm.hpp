/*
 * Defines the algorithm vocabulary as small structs, each with a text name (kName), a JSON name
 * (kJsonName) and, where it has data, a fields template that calls a visitor with each field's
 * name and value in a fixed order. Macros stamp out the common shapes: no fields, a size, a size
 * with an optional curve, and a size with an SLH-DSA hash. Aes, MlDsa, CompositeMlDsa and Other
 * are written by hand. All of them are joined into one 29-way variant from which
 * CryptographicAlgorithm derives, adding short aliases, out-of-line copies and naming operations.
 */
#pragma once
// The algorithm vocabulary with which every finding names an algorithm.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/render.hpp"
#include "model/curve.hpp"

namespace quendrel::model {

// Written with the same name in both renderings.
enum class AesMode : std::uint8_t { Gcm, Cbc, Ctr, Ccm };
std::string_view text_name(AesMode m);
std::string_view json_name(AesMode m);

// ML-DSA parameter sets (FIPS 204).
enum class MlDsaParameter : std::uint8_t { MlDsa44, MlDsa65, MlDsa87 };
std::string_view text_name(MlDsaParameter p);
std::string_view json_name(MlDsaParameter p);
// "ML-DSA-44", "ML-DSA-65", "ML-DSA-87".
std::string spec(MlDsaParameter p);

// Hash family of SLH-DSA (FIPS 205).
enum class SlhDsaHash : std::uint8_t { Sha2, Shake };
std::string_view text_name(SlhDsaHash h);
std::string_view json_name(SlhDsaHash h);
// "SHA2" or "SHAKE".
std::string spec(SlhDsaHash h);

// The alternatives of CryptographicAlgorithm. They live in their own
// namespace so that short names such as `Other` or `Rsa` cannot clash with
// other vocabularies; spell them CryptographicAlgorithm::Rsa and so on.
namespace algorithm_variants {

// The #Type stringizing makes kName the type's own identifier, so Hidden gets "Hidden"; having no
// data, the struct has no fields template.
#define FS_SCAN_UNIT_ALGORITHM(Type, Json)                      \
  struct Type {                                                 \
    static constexpr std::string_view kName = #Type;            \
    static constexpr std::string_view kJsonName = Json;         \
    friend bool operator==(const Type&, const Type&) = default; \
  }

// A size of 0 is the default for a type with no known size; key_algorithm_size still reports it
// for most of these types.
#define FS_SCAN_SIZED_ALGORITHM(Type, Json)                         \
  struct Type {                                                     \
    static constexpr std::string_view kName = #Type;                \
    static constexpr std::string_view kJsonName = Json;             \
    std::uint32_t size = 0;                                         \
    template <class V> void fields(V& v) const { v("size", size); } \
    friend bool operator==(const Type&, const Type&) = default;     \
  }

// The curve stays empty when it could not be told; the size is written before the curve.
#define FS_SCAN_CURVED_ALGORITHM(Type, Json)                    \
  struct Type {                                                 \
    static constexpr std::string_view kName = #Type;            \
    static constexpr std::string_view kJsonName = Json;         \
    std::uint32_t size = 0;                                     \
    std::optional<Curve> curve;                                 \
    template <class V> void fields(V& v) const {                \
      v("size", size);                                          \
      v("curve", curve);                                        \
    }                                                           \
    friend bool operator==(const Type&, const Type&) = default; \
  }

// The hash defaults to Sha2 when nothing else is set.
#define FS_SCAN_SLH_ALGORITHM(Type, Json)                       \
  struct Type {                                                 \
    static constexpr std::string_view kName = #Type;            \
    static constexpr std::string_view kJsonName = Json;         \
    std::uint32_t size = 0;                                     \
    SlhDsaHash hash = SlhDsaHash::Sha2;                         \
    template <class V> void fields(V& v) const {                \
      v("size", size);                                          \
      v("hash", hash);                                          \
    }                                                           \
    friend bool operator==(const Type&, const Type&) = default; \
  }

FS_SCAN_UNIT_ALGORITHM(Hidden, "hidden");
FS_SCAN_UNIT_ALGORITHM(Argon2d, "argon2d");
FS_SCAN_UNIT_ALGORITHM(Argon2i, "argon2i");
FS_SCAN_UNIT_ALGORITHM(Argon2id, "argon2id");

// Written by hand because its second field is an optional mode, not a curve; the label and spec of
// an Aes ignore the mode.
struct Aes {
  static constexpr std::string_view kName = "Aes";
  static constexpr std::string_view kJsonName = "aes";
  std::uint32_t size = 0;
  std::optional<AesMode> mode;
  template <class V> void fields(V& v) const {
    v("size", size);
    v("mode", mode);
  }
  friend bool operator==(const Aes&, const Aes&) = default;
};

FS_SCAN_CURVED_ALGORITHM(Ecdsa, "ecdsa");
FS_SCAN_CURVED_ALGORITHM(Ec, "ec");
FS_SCAN_CURVED_ALGORITHM(Ecdh, "ecdh");
FS_SCAN_CURVED_ALGORITHM(Ecmqv, "ecmqv");
FS_SCAN_SIZED_ALGORITHM(Ed25519, "ed25519");
FS_SCAN_CURVED_ALGORITHM(EdDsa, "ed_dsa");
FS_SCAN_SIZED_ALGORITHM(HmacSha, "hmac_sha");
FS_SCAN_CURVED_ALGORITHM(Sike, "sike");
FS_SCAN_SIZED_ALGORITHM(Rsa, "rsa");
FS_SCAN_SIZED_ALGORITHM(Sha, "sha");
FS_SCAN_SIZED_ALGORITHM(Sha3, "sha3");
FS_SCAN_SIZED_ALGORITHM(Dsa, "dsa");
FS_SCAN_SIZED_ALGORITHM(Des, "des");
FS_SCAN_SIZED_ALGORITHM(TripleDes, "triple_des");
FS_SCAN_SIZED_ALGORITHM(Rc2, "rc2");
FS_SCAN_SIZED_ALGORITHM(Shake, "shake");
FS_SCAN_UNIT_ALGORITHM(Mgf1, "mgf1");
FS_SCAN_UNIT_ALGORITHM(ChaCha20Poly1305, "cha_cha20_poly1305");

// The parameter defaults to MlDsa44, and the label of an MlDsa is just the parameter's spec, such
// as "ML-DSA-65".
struct MlDsa {
  static constexpr std::string_view kName = "MlDsa";
  static constexpr std::string_view kJsonName = "ml_dsa";
  std::uint32_t size = 0;
  MlDsaParameter parameter = MlDsaParameter::MlDsa44;
  template <class V> void fields(V& v) const {
    v("size", size);
    v("parameter", parameter);
  }
  friend bool operator==(const MlDsa&, const MlDsa&) = default;
};

FS_SCAN_SLH_ALGORITHM(SlhDsa, "slh_dsa");
FS_SCAN_SLH_ALGORITHM(HashSlhDsa, "hash_slh_dsa");

// Either curve or rsa_size names the classical half; when both are set, the label and the spec use
// only the curve.
struct CompositeMlDsa {
  static constexpr std::string_view kName = "CompositeMlDsa";
  static constexpr std::string_view kJsonName = "composite_ml_dsa";
  std::uint32_t size = 0;
  MlDsaParameter parameter = MlDsaParameter::MlDsa44;
  std::optional<Curve> curve;
  std::optional<std::uint32_t> rsa_size;
  template <class V> void fields(V& v) const {
    v("size", size);
    v("parameter", parameter);
    v("curve", curve);
    v("rsa_size", rsa_size);
  }
  friend bool operator==(const CompositeMlDsa&, const CompositeMlDsa&) = default;
};

// An algorithm that can be named but has no variant: the producer's own
// name (an OID in dotted form, a JOSE "alg" value, ...).
struct Other {
  static constexpr std::string_view kName = "Other";
  static constexpr std::string_view kJsonName = "other";
  std::uint32_t size = 0;
  std::string name;
  std::optional<Curve> curve;
  template <class V> void fields(V& v) const {
    v("size", size);
    v("name", name);
    v("curve", curve);
  }
  friend bool operator==(const Other&, const Other&) = default;
};

// An algorithm that could not be told.
FS_SCAN_UNIT_ALGORITHM(Unknown, "unknown");

#undef FS_SCAN_UNIT_ALGORITHM
#undef FS_SCAN_SIZED_ALGORITHM
#undef FS_SCAN_CURVED_ALGORITHM
#undef FS_SCAN_SLH_ALGORITHM

using Alternatives = std::variant<Hidden, Argon2d, Argon2i, Argon2id, Aes, Ecdsa, Ec, Ecdh, Ecmqv, Ed25519, EdDsa,
                                  HmacSha, Sike, Rsa, Sha, Sha3, Dsa, Des, TripleDes, Rc2, Shake, Mgf1,
                                  ChaCha20Poly1305, MlDsa, SlhDsa, HashSlhDsa, CompositeMlDsa, Other, Unknown>;

}  // namespace algorithm_variants

// A std::variant of the 29 alternatives, so std::visit, std::get_if and
// std::holds_alternative work on it directly:
//   CryptographicAlgorithm a = CryptographicAlgorithm::Rsa{.size = 2048};
//   if (auto* rsa = std::get_if<CryptographicAlgorithm::Rsa>(&a)) ...
// A default-constructed value is Unknown.
struct CryptographicAlgorithm : algorithm_variants::Alternatives {
  using Base = algorithm_variants::Alternatives;
  using Hidden = algorithm_variants::Hidden;
  using Argon2d = algorithm_variants::Argon2d;
  using Argon2i = algorithm_variants::Argon2i;
  using Argon2id = algorithm_variants::Argon2id;
  using Aes = algorithm_variants::Aes;
  using Ecdsa = algorithm_variants::Ecdsa;
  using Ec = algorithm_variants::Ec;
  using Ecdh = algorithm_variants::Ecdh;
  using Ecmqv = algorithm_variants::Ecmqv;
  using Ed25519 = algorithm_variants::Ed25519;
  using EdDsa = algorithm_variants::EdDsa;
  using HmacSha = algorithm_variants::HmacSha;
  using Sike = algorithm_variants::Sike;
  using Rsa = algorithm_variants::Rsa;
  using Sha = algorithm_variants::Sha;
  using Sha3 = algorithm_variants::Sha3;
  using Dsa = algorithm_variants::Dsa;
  using Des = algorithm_variants::Des;
  using TripleDes = algorithm_variants::TripleDes;
  using Rc2 = algorithm_variants::Rc2;
  using Shake = algorithm_variants::Shake;
  using Mgf1 = algorithm_variants::Mgf1;
  using ChaCha20Poly1305 = algorithm_variants::ChaCha20Poly1305;
  using MlDsa = algorithm_variants::MlDsa;
  using SlhDsa = algorithm_variants::SlhDsa;
  using HashSlhDsa = algorithm_variants::HashSlhDsa;
  using CompositeMlDsa = algorithm_variants::CompositeMlDsa;
  using Other = algorithm_variants::Other;
  using Unknown = algorithm_variants::Unknown;

  using Base::Base;
  // Declared because the user-declared copy constructor suppresses the implicit default
  // constructor, and the inherited Base constructors do not include one; it holds Unknown.
  CryptographicAlgorithm();
  // Out of line, so that a file holding an algorithm does not instantiate
  // the members of a 29-way variant.
  CryptographicAlgorithm(const CryptographicAlgorithm&);
  CryptographicAlgorithm(CryptographicAlgorithm&&) noexcept;
  CryptographicAlgorithm& operator=(const CryptographicAlgorithm&);
  CryptographicAlgorithm& operator=(CryptographicAlgorithm&&) noexcept;
  ~CryptographicAlgorithm();

  // The object viewed as its base variant, for std::visit and for comparing two algorithms.
  const Base& alternatives() const { return *this; }

  // Naming operations. None fails; see the .cpp for the rules.
  std::string key_algorithm_label() const;
  // Like the label, but with full curve labels and sizes where the label leaves them out; for
  // example, an Ec with no curve and size 384 gives "EC-384".
  std::string key_algorithm_spec() const;
  // Differs from the key spec for Ecdsa, Rsa, Sha and Dsa only.
  std::string signature_algorithm_spec() const;
  // Empty for types whose size does not name the key, and for EC-family, Sike and Other values
  // whose size is 0.
  std::optional<std::uint32_t> key_algorithm_size() const;

  // Both renderings hand the variant to the writer, which renders the held alternative.
  void write_json(common::JsonWriter& w) const;
  void write_text(common::TextWriter& w) const;

  friend bool operator==(const CryptographicAlgorithm& a, const CryptographicAlgorithm& b);
};

}  // namespace quendrel::model
