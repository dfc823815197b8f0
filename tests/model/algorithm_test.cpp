#include "model/algorithm.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "support/json_oracle.hpp"

namespace {

using quendrel::common::to_json;
using quendrel::common::to_text;
using quendrel::model::AesMode;
using quendrel::model::CryptographicAlgorithm;
using quendrel::model::Curve;
using quendrel::model::MlDsaParameter;
using quendrel::model::SlhDsaHash;
using A = CryptographicAlgorithm;

struct RenderRow {
  A value;
  std::string json;
  std::string text;
};

TEST(CryptographicAlgorithm, RendersEveryVariantShape) {
  const std::vector<RenderRow> rows = {
      {A::Hidden{}, R"("hidden")", "Hidden"},
      {A::Argon2d{}, R"("argon2d")", "Argon2d"},
      {A::Argon2i{}, R"("argon2i")", "Argon2i"},
      {A::Argon2id{}, R"("argon2id")", "Argon2id"},
      {A::Aes{.size = 128, .mode = AesMode::Cbc}, R"({"aes":{"size":128,"mode":"Cbc"}})",
       "Aes { size: 128, mode: Some(Cbc) }"},
      {A::Aes{.size = 256, .mode = std::nullopt}, R"({"aes":{"size":256,"mode":null}})",
       "Aes { size: 256, mode: None }"},
      {A::Aes{.size = 128, .mode = AesMode::Gcm}, R"({"aes":{"size":128,"mode":"Gcm"}})",
       "Aes { size: 128, mode: Some(Gcm) }"},
      {A::Aes{.size = 128, .mode = AesMode::Ctr}, R"({"aes":{"size":128,"mode":"Ctr"}})",
       "Aes { size: 128, mode: Some(Ctr) }"},
      {A::Aes{.size = 128, .mode = AesMode::Ccm}, R"({"aes":{"size":128,"mode":"Ccm"}})",
       "Aes { size: 128, mode: Some(Ccm) }"},
      {A::Ecdsa{.size = 256, .curve = Curve::P256}, R"({"ecdsa":{"size":256,"curve":"p256"}})",
       "Ecdsa { size: 256, curve: Some(P256) }"},
      {A::Ecdsa{.size = 0, .curve = std::nullopt}, R"({"ecdsa":{"size":0,"curve":null}})",
       "Ecdsa { size: 0, curve: None }"},
      {A::Ec{.size = 384, .curve = Curve::other("p-384")}, R"({"ec":{"size":384,"curve":{"other":"p-384"}}})",
       R"(Ec { size: 384, curve: Some(Other("p-384")) })"},
      {A::Ecdh{.size = 0, .curve = Curve::X25519}, R"({"ecdh":{"size":0,"curve":"x25519"}})",
       "Ecdh { size: 0, curve: Some(X25519) }"},
      {A::Ecmqv{.size = 1, .curve = Curve::SECP256K1}, R"({"ecmqv":{"size":1,"curve":"s_e_c_p256_k1"}})",
       "Ecmqv { size: 1, curve: Some(SECP256K1) }"},
      {A::Ed25519{.size = 256}, R"({"ed25519":{"size":256}})", "Ed25519 { size: 256 }"},
      {A::EdDsa{.size = 456, .curve = Curve::Ed448}, R"({"ed_dsa":{"size":456,"curve":"ed448"}})",
       "EdDsa { size: 456, curve: Some(Ed448) }"},
      {A::HmacSha{.size = 256}, R"({"hmac_sha":{"size":256}})", "HmacSha { size: 256 }"},
      {A::Sike{.size = 0, .curve = std::nullopt}, R"({"sike":{"size":0,"curve":null}})",
       "Sike { size: 0, curve: None }"},
      {A::Rsa{.size = 2048}, R"({"rsa":{"size":2048}})", "Rsa { size: 2048 }"},
      {A::Sha{.size = 1}, R"({"sha":{"size":1}})", "Sha { size: 1 }"},
      {A::Sha3{.size = 512}, R"({"sha3":{"size":512}})", "Sha3 { size: 512 }"},
      {A::Dsa{.size = 3072}, R"({"dsa":{"size":3072}})", "Dsa { size: 3072 }"},
      {A::Des{.size = 56}, R"({"des":{"size":56}})", "Des { size: 56 }"},
      {A::TripleDes{.size = 168}, R"({"triple_des":{"size":168}})", "TripleDes { size: 168 }"},
      {A::Rc2{.size = 40}, R"({"rc2":{"size":40}})", "Rc2 { size: 40 }"},
      {A::Shake{.size = 4294967295u}, R"({"shake":{"size":4294967295}})", "Shake { size: 4294967295 }"},
      {A::Mgf1{}, R"("mgf1")", "Mgf1"},
      {A::ChaCha20Poly1305{}, R"("cha_cha20_poly1305")", "ChaCha20Poly1305"},
      {A::MlDsa{.size = 0, .parameter = MlDsaParameter::MlDsa44}, R"({"ml_dsa":{"size":0,"parameter":"ml_dsa44"}})",
       "MlDsa { size: 0, parameter: MlDsa44 }"},
      {A::MlDsa{.size = 1, .parameter = MlDsaParameter::MlDsa65}, R"({"ml_dsa":{"size":1,"parameter":"ml_dsa65"}})",
       "MlDsa { size: 1, parameter: MlDsa65 }"},
      {A::SlhDsa{.size = 128, .hash = SlhDsaHash::Shake}, R"({"slh_dsa":{"size":128,"hash":"shake"}})",
       "SlhDsa { size: 128, hash: Shake }"},
      {A::HashSlhDsa{.size = 256, .hash = SlhDsaHash::Sha2}, R"({"hash_slh_dsa":{"size":256,"hash":"sha2"}})",
       "HashSlhDsa { size: 256, hash: Sha2 }"},
      {A::CompositeMlDsa{
           .size = 0, .parameter = MlDsaParameter::MlDsa87, .curve = std::nullopt, .rsa_size = std::nullopt},
       R"({"composite_ml_dsa":{"size":0,"parameter":"ml_dsa87","curve":null,"rsa_size":null}})",
       "CompositeMlDsa { size: 0, parameter: MlDsa87, curve: None, rsa_size: None }"},
      {A::CompositeMlDsa{.size = 2, .parameter = MlDsaParameter::MlDsa65, .curve = Curve::P256, .rsa_size = 3072},
       R"({"composite_ml_dsa":{"size":2,"parameter":"ml_dsa65","curve":"p256","rsa_size":3072}})",
       "CompositeMlDsa { size: 2, parameter: MlDsa65, curve: Some(P256), rsa_size: Some(3072) }"},
      {A::Other{.size = 0, .name = "1.2.3.4", .curve = std::nullopt},
       R"({"other":{"size":0,"name":"1.2.3.4","curve":null}})", R"(Other { size: 0, name: "1.2.3.4", curve: None })"},
      {A::Other{.size = 7, .name = "x\"\t", .curve = Curve::BrainpoolP256r1},
       R"({"other":{"size":7,"name":"x\"\t","curve":"brainpool_p256r1"}})",
       R"(Other { size: 7, name: "x\"\t", curve: Some(BrainpoolP256r1) })"},
      {A::Unknown{}, R"("unknown")", "Unknown"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.json);
    const std::string json = to_json(row.value);
    EXPECT_EQ(json, row.json);
    EXPECT_TRUE(test_support::json_round_trips(json));
    EXPECT_EQ(to_text(row.value), row.text);
  }
}

struct Holder {
  static constexpr std::string_view kName = "Holder";
  A algorithm;
  std::optional<A> maybe;
  template <class V> void fields(V& v) const {
    v("algorithm", algorithm);
    v("maybe", maybe);
  }
};

TEST(CryptographicAlgorithm, EmbedsAsFieldAndOptional) {
  Holder h{A::Rsa{.size = 2048}, A::Mgf1{}};
  EXPECT_EQ(to_json(h), R"({"algorithm":{"rsa":{"size":2048}},"maybe":"mgf1"})");
  EXPECT_TRUE(test_support::json_round_trips(to_json(h)));
  EXPECT_EQ(to_text(h), "Holder { algorithm: Rsa { size: 2048 }, maybe: Some(Mgf1) }");
  h.maybe.reset();
  EXPECT_EQ(to_json(h), R"({"algorithm":{"rsa":{"size":2048}},"maybe":null})");
  EXPECT_EQ(to_text(h), "Holder { algorithm: Rsa { size: 2048 }, maybe: None }");
}

TEST(CryptographicAlgorithm, ValuesCompareByVariantAndFields) {
  EXPECT_EQ(A(A::Rsa{.size = 2048}), A(A::Rsa{.size = 2048}));
  EXPECT_NE(A(A::Rsa{.size = 2048}), A(A::Rsa{.size = 4096}));
  // Same field values under different variants are different algorithms.
  EXPECT_NE(A(A::Sha{.size = 256}), A(A::Sha3{.size = 256}));
  EXPECT_NE(A(A::Ec{.size = 0, .curve = Curve::P256}), A(A::Ecdsa{.size = 0, .curve = Curve::P256}));
  EXPECT_NE(A(A::Other{.size = 0, .name = "a", .curve = std::nullopt}),
            A(A::Other{.size = 0, .name = "b", .curve = std::nullopt}));
  EXPECT_EQ(A(), A(A::Unknown{}));
  const A original = A::Other{.size = 1, .name = "1.3.101.112", .curve = Curve::other("c")};
  A copy = original;
  EXPECT_EQ(copy, original);
  std::get<A::Other>(copy).name = "changed";
  EXPECT_EQ(std::get<A::Other>(original).name, "1.3.101.112");
}

struct NamingRow {
  A value;
  std::string label;
  std::string key_spec;
  std::string signature_spec;
  std::optional<std::uint32_t> size;
};

TEST(CryptographicAlgorithm, NamingOperations) {
  using std::nullopt;
  const std::vector<NamingRow> rows = {
      {A::Hidden{}, "Hidden", "Hidden", "Hidden", nullopt},
      {A::Argon2d{}, "Argon2d", "Argon2d", "Argon2d", nullopt},
      {A::Argon2i{}, "Argon2i", "Argon2i", "Argon2i", nullopt},
      {A::Argon2id{}, "Argon2id", "Argon2id", "Argon2id", nullopt},
      {A::Aes{.size = 128, .mode = AesMode::Gcm}, "AES-128", "AES-128", "AES-128", 128},
      {A::Aes{.size = 0, .mode = nullopt}, "AES-0", "AES-0", "AES-0", 0},
      {A::Ecdsa{.size = 256, .curve = nullopt}, "EC", "EC-256", "ECDSA", 256},
      {A::Ecdsa{.size = 0, .curve = nullopt}, "EC", "EC", "ECDSA", nullopt},
      {A::Ecdsa{.size = 256, .curve = Curve::P256}, "EC-P256", "EC-P-256", "ECDSA-P-256", 256},
      {A::Ecdsa{.size = 0, .curve = Curve::BrainpoolP384R1}, "EC-brainpoolP384r1", "EC-brainpoolP384r1",
       "ECDSA-brainpoolP384r1", nullopt},
      {A::Ec{.size = 384, .curve = Curve::other("p-384")}, "EC-P384", "EC-p-384", "EC-p-384", 384},
      {A::Ec{.size = 521, .curve = Curve::AnsiP521R1}, "EC-P521", "EC-P-521", "EC-P-521", 521},
      {A::Ecdh{.size = 0, .curve = Curve::other("p-256")}, "EC-P256", "EC-p-256", "EC-p-256", nullopt},
      {A::Ecdh{.size = 0, .curve = Curve::other("P-2560")}, "EC-P-2560", "EC-P-2560", "EC-P-2560", nullopt},
      {A::Ecmqv{.size = 0, .curve = Curve::AnsiP256K1}, "EC-secp256k1", "EC-secp256k1", "EC-secp256k1", nullopt},
      {A::Ed25519{.size = 256}, "Ed25519", "Ed25519", "Ed25519", nullopt},
      {A::EdDsa{.size = 456, .curve = Curve::Ed448}, "Ed448", "Ed448", "Ed448", nullopt},
      {A::EdDsa{.size = 256, .curve = Curve::Ed25519}, "Ed25519", "Ed25519", "Ed25519", nullopt},
      {A::EdDsa{.size = 0, .curve = Curve::X25519}, "EdDSA-X25519", "EdDSA-X25519", "EdDSA-X25519", nullopt},
      {A::EdDsa{.size = 0, .curve = Curve::P256}, "EdDSA-P256", "EdDSA-P-256", "EdDSA-P-256", nullopt},
      {A::EdDsa{.size = 0, .curve = Curve::other("Ed25519")}, "EdDSA-Ed25519", "EdDSA-Ed25519", "EdDSA-Ed25519",
       nullopt},
      {A::EdDsa{.size = 0, .curve = nullopt}, "EdDSA", "EdDSA", "EdDSA", nullopt},
      {A::HmacSha{.size = 256}, "HMAC-SHA-256", "HMAC-SHA256", "HMAC-SHA256", 256},
      {A::Sike{.size = 0, .curve = nullopt}, "SIKE", "SIKE", "SIKE", nullopt},
      {A::Sike{.size = 434, .curve = Curve::P384}, "SIKE-P384", "SIKE-P-384-434", "SIKE-P-384-434", 434},
      {A::Sike{.size = 434, .curve = nullopt}, "SIKE", "SIKE-434", "SIKE-434", 434},
      {A::Rsa{.size = 2048}, "RSA-2048", "RSA-2048", "RSA", 2048},
      {A::Sha{.size = 256}, "SHA-256", "SHA-256", "SHA256", 256},
      {A::Sha3{.size = 256}, "SHA3-256", "SHA3-256", "SHA3-256", 256},
      {A::Dsa{.size = 1024}, "DSA-1024", "DSA-1024", "DSA", 1024},
      {A::Des{.size = 56}, "DES-56", "DES-56", "DES-56", 56},
      {A::TripleDes{.size = 168}, "3DES-168", "3DES-168", "3DES-168", 168},
      {A::Rc2{.size = 40}, "RC2-40", "RC2-40", "RC2-40", 40},
      {A::Shake{.size = 256}, "SHAKE-256", "SHAKE-256", "SHAKE-256", 256},
      {A::Mgf1{}, "MGF1", "MGF1", "MGF1", nullopt},
      {A::ChaCha20Poly1305{}, "ChaCha20-Poly1305", "ChaCha20-Poly1305", "ChaCha20-Poly1305", nullopt},
      {A::MlDsa{.size = 1312, .parameter = MlDsaParameter::MlDsa44}, "ML-DSA-44", "ML-DSA-44", "ML-DSA-44", 1312},
      {A::MlDsa{.size = 0, .parameter = MlDsaParameter::MlDsa87}, "ML-DSA-87", "ML-DSA-87", "ML-DSA-87", 0},
      {A::SlhDsa{.size = 128, .hash = SlhDsaHash::Shake}, "SLH-DSA-SHAKE", "SLH-DSA-SHAKE-128", "SLH-DSA-SHAKE-128",
       128},
      {A::HashSlhDsa{.size = 256, .hash = SlhDsaHash::Sha2}, "HASH-SLH-DSA-SHA2", "HASH-SLH-DSA-SHA2-256",
       "HASH-SLH-DSA-SHA2-256", 256},
      {A::CompositeMlDsa{.size = 0, .parameter = MlDsaParameter::MlDsa65, .curve = Curve::P256, .rsa_size = 3072},
       "COMPOSITE-ML-DSA-65-EC-P256", "COMPOSITE-ML-DSA-65-EC-P-256", "COMPOSITE-ML-DSA-65-EC-P-256", 0},
      {A::CompositeMlDsa{.size = 5, .parameter = MlDsaParameter::MlDsa87, .curve = nullopt, .rsa_size = 4096},
       "COMPOSITE-ML-DSA-87-RSA-4096", "COMPOSITE-ML-DSA-87-RSA-4096", "COMPOSITE-ML-DSA-87-RSA-4096", 5},
      {A::CompositeMlDsa{.size = 0, .parameter = MlDsaParameter::MlDsa44, .curve = nullopt, .rsa_size = nullopt},
       "COMPOSITE-ML-DSA-44", "COMPOSITE-ML-DSA-44", "COMPOSITE-ML-DSA-44", 0},
      {A::Other{.size = 0, .name = "", .curve = nullopt}, "", "", "", nullopt},
      {A::Other{.size = 0, .name = "ES256K", .curve = Curve::other("p-256")}, "ES256K-P256", "ES256K-p-256",
       "ES256K-p-256", nullopt},
      {A::Other{.size = 512, .name = "1.2.3", .curve = Curve::P521}, "1.2.3-P521", "1.2.3-512-P-521", "1.2.3-512-P-521",
       512},
      {A::Unknown{}, "Unknown", "Unknown", "Unknown", nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(to_text(row.value));
    EXPECT_EQ(row.value.key_algorithm_label(), row.label);
    EXPECT_EQ(row.value.key_algorithm_spec(), row.key_spec);
    EXPECT_EQ(row.value.signature_algorithm_spec(), row.signature_spec);
    EXPECT_EQ(row.value.key_algorithm_size(), row.size);
  }
}

TEST(CryptographicAlgorithm, CompanionEnumerations) {
  EXPECT_EQ(spec(MlDsaParameter::MlDsa44), "ML-DSA-44");
  EXPECT_EQ(spec(MlDsaParameter::MlDsa65), "ML-DSA-65");
  EXPECT_EQ(spec(MlDsaParameter::MlDsa87), "ML-DSA-87");
  EXPECT_EQ(spec(SlhDsaHash::Sha2), "SHA2");
  EXPECT_EQ(spec(SlhDsaHash::Shake), "SHAKE");
  // AesMode keeps its capitalised names in JSON too.
  EXPECT_EQ(to_json(AesMode::Ccm), R"("Ccm")");
  EXPECT_EQ(to_text(AesMode::Ccm), "Ccm");
  EXPECT_EQ(to_json(MlDsaParameter::MlDsa87), R"("ml_dsa87")");
  EXPECT_EQ(to_text(MlDsaParameter::MlDsa87), "MlDsa87");
  EXPECT_EQ(to_json(SlhDsaHash::Shake), R"("shake")");
  EXPECT_EQ(to_text(SlhDsaHash::Sha2), "Sha2");
}

}  // namespace
