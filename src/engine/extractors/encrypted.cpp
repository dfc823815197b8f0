#include "engine/extractors/encrypted.hpp"

#include <array>
#include <cstdint>

#include "engine/der/der.hpp"
#include "engine/extractors/key_common.hpp"
#include "engine/sniff.hpp"
#include "engine/split.hpp"
#include "model/finding.hpp"

namespace quendrel::engine::extractors {

namespace {

using Alg = model::CryptographicAlgorithm;
using key_common::oid_is;

// The PBES1 schemes of RFC 8018 and the cipher each one implies.
struct Pbes1Scheme {
  std::uint64_t last_arc;  // under pkcs-5, 1.2.840.113549.1.5
  bool rc2;
};
constexpr std::array<Pbes1Scheme, 6> kPbes1 = {{
    {1, false},   // pbeWithMD2AndDES-CBC
    {4, true},    // pbeWithMD2AndRC2-CBC
    {3, false},   // pbeWithMD5AndDES-CBC
    {6, true},    // pbeWithMD5AndRC2-CBC
    {10, false},  // pbeWithSHA1AndDES-CBC
    {11, true},   // pbeWithSHA1AndRC2-CBC
}};

bool is_positive(const der::Integer& i) { return !i.is_negative() && !i.is_zero(); }

// A positive INTEGER must come next.
bool read_positive(der::Reader& r) {
  auto i = r.read_integer();
  return i && is_positive(*i);
}

// An optional positive INTEGER.
bool read_optional_positive(der::Reader& r) {
  if (r.peek_tag() != der::tags::kInteger) return true;
  return read_positive(r);
}

// Parameters that must be a SEQUENCE, opened.
std::optional<der::Reader> open_sequence_params(const der::AlgorithmIdentifier& alg) {
  if (!alg.parameters || alg.parameters->tag != der::tags::kSequence) return std::nullopt;
  auto r = alg.parameters->open();
  if (!r) return std::nullopt;
  return *r;
}

// PBEParameter ::= SEQUENCE { salt OCTET STRING (SIZE(8)), iterationCount INTEGER }
bool pbes1_params_ok(const der::AlgorithmIdentifier& alg) {
  auto r = open_sequence_params(alg);
  if (!r) return false;
  auto salt = r->read_octet_string();
  if (!salt || salt->size() != 8) return false;
  return read_positive(*r) && r->at_end();
}

// The PRFs of PBKDF2: hmacWithSHA1, -SHA224, -SHA256, -SHA384, -SHA512
// (1.2.840.113549.2.7 to .11), each with NULL parameters.
bool prf_ok(const der::AlgorithmIdentifier& prf) {
  bool listed = false;
  for (std::uint64_t arc = 7; arc <= 11; ++arc) {
    if (prf.algorithm.has_arcs({1, 2, 840, 113549, 2, arc})) listed = true;
  }
  if (!listed || !prf.parameters) return false;
  return static_cast<bool>(der::decode_null(*prf.parameters)) && prf.parameters->tag == der::tags::kNull;
}

// PBKDF2-params ::= SEQUENCE { salt OCTET STRING, iterationCount INTEGER,
//   keyLength INTEGER OPTIONAL, prf AlgorithmIdentifier DEFAULT hmacWithSHA1 }
// The otherSource choice of the salt has no defined algorithm and is refused.
bool pbkdf2_params_ok(const der::AlgorithmIdentifier& kdf) {
  auto r = open_sequence_params(kdf);
  if (!r || !r->read_octet_string() || !read_positive(*r) || !read_optional_positive(*r)) return false;
  if (!r->at_end()) {
    auto prf = der::read_algorithm_identifier(*r);
    if (!prf || !prf_ok(*prf)) return false;
  }
  return r->at_end();
}

// scrypt-params ::= SEQUENCE { salt OCTET STRING, costParameter INTEGER,
//   blockSize INTEGER, parallelizationParameter INTEGER,
//   keyLength INTEGER OPTIONAL }   (RFC 7914)
bool scrypt_params_ok(const der::AlgorithmIdentifier& kdf) {
  auto r = open_sequence_params(kdf);
  if (!r || !r->read_octet_string()) return false;
  if (!read_positive(*r) || !read_positive(*r) || !read_positive(*r) || !read_optional_positive(*r)) return false;
  return r->at_end();
}

bool kdf_ok(const der::AlgorithmIdentifier& kdf) {
  if (oid_is(kdf.algorithm, {1, 2, 840, 113549, 1, 5, 12})) return pbkdf2_params_ok(kdf);
  if (oid_is(kdf.algorithm, {1, 3, 6, 1, 4, 1, 11591, 4, 11})) return scrypt_params_ok(kdf);
  return false;
}

// The length of the IV OCTET STRING of the encryption scheme, when present.
std::optional<std::size_t> iv_length(const der::AlgorithmIdentifier& enc) {
  if (!enc.parameters || enc.parameters->tag != der::tags::kOctetString) return std::nullopt;
  auto iv = der::decode_octet_string(*enc.parameters);
  if (!iv) return std::nullopt;
  return iv->size();
}

// The PBES2 encryption schemes: AES-CBC needs a 16-octet IV, DES and
// DES-EDE3 at least 8 octets.
std::optional<Alg> pbes2_cipher(const der::AlgorithmIdentifier& enc) {
  const auto iv = iv_length(enc);
  if (!iv) return std::nullopt;
  struct AesRow {
    std::uint64_t arc;
    std::uint32_t size;
  };
  constexpr std::array<AesRow, 3> kAes = {{{2, 128}, {22, 192}, {42, 256}}};
  for (const auto& row : kAes) {
    if (enc.algorithm.has_arcs({2, 16, 840, 1, 101, 3, 4, 1, row.arc})) {
      if (*iv != 16) return std::nullopt;
      return Alg::Aes{row.size, std::nullopt};
    }
  }
  if (oid_is(enc.algorithm, {1, 2, 840, 113549, 3, 7})) {
    if (*iv < 8) return std::nullopt;
    return Alg::TripleDes{168};
  }
  if (oid_is(enc.algorithm, {1, 3, 14, 3, 2, 7})) {
    if (*iv < 8) return std::nullopt;
    return Alg::Des{56};
  }
  return std::nullopt;
}

// PBES2-params ::= SEQUENCE { keyDerivationFunc AlgorithmIdentifier,
//                             encryptionScheme AlgorithmIdentifier }
std::optional<Alg> pbes2(const der::AlgorithmIdentifier& alg) {
  auto r = open_sequence_params(alg);
  if (!r) return std::nullopt;
  auto kdf = der::read_algorithm_identifier(*r);
  if (!kdf || !kdf_ok(*kdf)) return std::nullopt;
  auto enc = der::read_algorithm_identifier(*r);
  if (!enc || !r->at_end()) return std::nullopt;
  return pbes2_cipher(*enc);
}

std::optional<Alg> scheme_cipher(const der::AlgorithmIdentifier& alg) {
  if (oid_is(alg.algorithm, {1, 2, 840, 113549, 1, 5, 13})) return pbes2(alg);
  for (const auto& s : kPbes1) {
    if (alg.algorithm.has_arcs({1, 2, 840, 113549, 1, 5, s.last_arc})) {
      if (!pbes1_params_ok(alg)) return std::nullopt;
      if (s.rc2) return Alg::Rc2{64};
      return Alg::Des{56};
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<Alg> EncryptedMatchAndExtract::decode_cipher(ByteView bytes) {
  // EncryptedPrivateKeyInfo ::= SEQUENCE { encryptionAlgorithm AlgorithmIdentifier,
  //                                        encryptedData OCTET STRING }
  auto top = der::Reader::open(bytes);
  if (!top) return std::nullopt;
  auto info = top->read_sequence();
  if (!info || !top->at_end()) return std::nullopt;
  auto alg = der::read_algorithm_identifier(*info);
  if (!alg || !info->read_octet_string() || !info->at_end()) return std::nullopt;
  return scheme_cipher(*alg);
}

bool EncryptedMatchAndExtract::matches(std::string_view path, engine::ContentReader& content_reader,
                                       engine::FileContext& file_context) const {
  return match_pem_or_der(path, content_reader, file_context);
}

engine::ExtractResult EncryptedMatchAndExtract::operation(std::string_view, const FileContents& content) {
  if (auto der = complete_der_bytes(content)) return extract_from_der(*der);
  return key_common::no_finding();
}

engine::ExtractResult EncryptedMatchAndExtract::extract_from_der(ByteView der) {
  auto cipher = decode_cipher(der);
  if (!cipher) return key_common::no_finding();
  return key_common::make_finding(
      model::CryptographicMetadata{model::CryptographicMetadata::PrivateKey{model::PrivateKeyMetadata{
          Alg::Hidden{}, model::EncryptionMetadata{model::EncryptionMetadata::Encrypted{*cipher}}, std::nullopt}}});
}

}  // namespace quendrel::engine::extractors
