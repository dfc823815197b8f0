#include "engine/extractors/x509.hpp"

#include <bit>

#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "engine/decoding/helpers.hpp"
#include "engine/decoding/openssl.hpp"
#include "engine/der/der.hpp"
#include "engine/extractors/cert_common.hpp"
#include "engine/sniff.hpp"
#include "engine/split.hpp"
#include "model/finding.hpp"

namespace quendrel::engine::extractors {

using engine::ExtractResult;
using engine::Finding;
using engine::misc_error;
using model::CertificateMetadata;
using model::CryptographicAlgorithm;
using model::CryptographicMetadata;
using model::MlDsaParameter;

namespace {

// The size OpenSSL gives an Ed25519 key.
constexpr std::uint32_t kEd25519Bits = 256;

bool key_type_is_mapped(int id) {
  return id == EVP_PKEY_RSA || id == EVP_PKEY_RSA_PSS || id == EVP_PKEY_DSA || id == EVP_PKEY_EC ||
         id == EVP_PKEY_ED25519;
}

// ML-DSA by its SubjectPublicKeyInfo identifier.
std::optional<CryptographicAlgorithm> ml_dsa_of(const der::ObjectIdentifier& oid) {
  if (oid.has_arcs({2, 16, 840, 1, 101, 3, 4, 3, 17}))
    return CryptographicAlgorithm::MlDsa{.size = 128, .parameter = MlDsaParameter::MlDsa44};
  if (oid.has_arcs({2, 16, 840, 1, 101, 3, 4, 3, 18}))
    return CryptographicAlgorithm::MlDsa{.size = 192, .parameter = MlDsaParameter::MlDsa65};
  if (oid.has_arcs({2, 16, 840, 1, 101, 3, 4, 3, 19}))
    return CryptographicAlgorithm::MlDsa{.size = 256, .parameter = MlDsaParameter::MlDsa87};
  return std::nullopt;
}

// Algorithm parameters that OpenSSL keeps, and writes back, byte for byte:
// none, NULL, an object identifier or a SEQUENCE. Anything else is left to
// OpenSSL's own reading of the certificate.
bool plain_parameters(const der::AlgorithmIdentifier& id) {
  if (!id.parameters) return true;
  const der::Tlv& p = *id.parameters;
  if (p.tag == der::tags::kNull) return p.content.empty();
  if (p.tag == der::tags::kObjectIdentifier) return der::decode_oid(p).has_value();
  return p.tag == der::tags::kSequence;
}

// The number of significant bits of a non-negative big-endian integer.
std::uint32_t bit_length(ByteView magnitude) {
  std::size_t i = 0;
  while (i < magnitude.size() && magnitude[i] == 0) ++i;
  if (i == magnitude.size()) return 0;
  return static_cast<std::uint32_t>((magnitude.size() - i - 1) * 8) +
         static_cast<std::uint32_t>(std::bit_width(static_cast<unsigned>(magnitude[i])));
}

// RSAPublicKey ::= SEQUENCE { modulus INTEGER, publicExponent INTEGER },
// strictly and alone: the modulus's bit length, as OpenSSL sizes the key.
std::optional<std::uint32_t> rsa_modulus_bits(ByteView key) {
  auto r = der::Reader::open(key);
  if (!r) return std::nullopt;
  auto seq = r->read_sequence();
  if (!seq) return std::nullopt;
  auto modulus = seq->read_integer();
  auto exponent = modulus ? seq->read_integer() : decltype(modulus)(std::unexpected(modulus.error()));
  if (!exponent || !seq->finish() || !r->finish()) return std::nullopt;
  if (modulus->is_negative() || modulus->is_zero() || exponent->is_negative()) return std::nullopt;
  return bit_length(modulus->content);
}

// The order's bit length of the named curve, when the point is on it.
std::optional<std::uint32_t> ec_named_curve_bits(const der::Tlv& curve_oid, ByteView point) {
  const unsigned char* p = curve_oid.encoding.data();
  decoding::Asn1ObjectPtr curve(d2i_ASN1_OBJECT(nullptr, &p, static_cast<long>(curve_oid.encoding.size())));
  if (!curve) {
    ERR_clear_error();
    return std::nullopt;
  }
  const int nid = OBJ_obj2nid(curve.get());
  // SM2 keys are told apart from EC ones by the decoder; leave them to it.
  if (nid == NID_undef || nid == NID_sm2) return std::nullopt;
  decoding::EcGroupPtr group(EC_GROUP_new_by_curve_name(nid));
  decoding::EcPointPtr decoded(group ? EC_POINT_new(group.get()) : nullptr);
  if (!decoded || EC_POINT_oct2point(group.get(), decoded.get(), point.data(), point.size(), nullptr) != 1) {
    ERR_clear_error();
    return std::nullopt;
  }
  const int bits = EC_GROUP_order_bits(group.get());
  if (bits <= 0) return std::nullopt;
  return static_cast<std::uint32_t>(bits);
}

// The key's algorithm and size exactly as OpenSSL's reading of the key
// reports them, for the kinds that can be told without it; nullopt sends the
// certificate through OpenSSL's full reading, whose per-certificate decoder
// set-up is what this avoids.
std::optional<CryptographicAlgorithm> pubkey_without_decoder(const cert_common::CertificateView& view) {
  const der::ObjectIdentifier& oid = view.spki_algorithm.algorithm;
  const ByteView key = view.subject_public_key.bytes;
  if (auto ml_dsa = ml_dsa_of(oid)) return ml_dsa;
  if (oid.has_arcs({1, 2, 840, 113549, 1, 1, 1})) {
    const auto bits = rsa_modulus_bits(key);
    if (!bits) return std::nullopt;
    return CryptographicAlgorithm::Rsa{.size = *bits};
  }
  if (oid.has_arcs({1, 2, 840, 10045, 2, 1})) {
    const auto& params = view.spki_algorithm.parameters;
    if (!params || params->tag != der::tags::kObjectIdentifier) return std::nullopt;
    const auto bits = ec_named_curve_bits(*params, key);
    if (!bits) return std::nullopt;
    return CryptographicAlgorithm::Ecdsa{.size = *bits, .curve = std::nullopt};
  }
  if (oid.has_arcs({1, 3, 101, 112}) && !view.spki_algorithm.parameters && key.size() == 32)
    return CryptographicAlgorithm::EdDsa{.size = kEd25519Bits, .curve = model::Curve::Ed25519};
  return std::nullopt;
}

// OpenSSL's reading of one DER value that must take exactly `bytes`.
template <class T, auto Free>
decoding::OpensslPtr<T, Free> d2i_exact(T* (*d2i)(T**, const unsigned char**, long), ByteView bytes) {
  const unsigned char* p = bytes.data();
  decoding::OpensslPtr<T, Free> out(d2i(nullptr, &p, static_cast<long>(bytes.size())));
  if (!out) ERR_clear_error();
  if (p != bytes.data() + bytes.size()) out.reset();
  return out;
}

// The map of a name the strict decoding holds: made from its DER where that
// repeats OpenSSL's reading exactly, from that reading otherwise; nullopt
// when OpenSSL cannot read the name.
std::optional<std::optional<common::TextMap>> name_map(const der::Tlv& name) {
  if (auto quick = decoding::der_x509_name_to_map(name.encoding)) return quick;
  auto decoded = d2i_exact<X509_NAME, &X509_NAME_free>(&d2i_X509_NAME, name.encoding);
  if (!decoded) return std::nullopt;
  return decoding::openssl_x509_name_to_map(decoded.get());
}

CryptographicAlgorithm signature_algorithm_of(decoding::OidContent oid) {
  const auto digest = cert_common::signature_digest_of(oid);
  if (!digest) return CryptographicAlgorithm::Unknown{};
  if (*digest == cert_common::SignatureDigest::Sha256) return CryptographicAlgorithm::Sha{.size = 256};
  if (*digest == cert_common::SignatureDigest::Sha384) return CryptographicAlgorithm::Sha{.size = 384};
  return CryptographicAlgorithm::Hidden{};
}

// The record from a strictly decoded certificate, with OpenSSL reading only
// the serial, names and times (the same readers its certificate reading
// uses, the names only where their DER cannot be read as exactly). nullopt
// wherever this could differ from that reading.
std::optional<CertificateMetadata> certificate_without_decoder(const cert_common::CertificateView& view) {
  if (!plain_parameters(view.tbs_signature_algorithm) || !plain_parameters(view.spki_algorithm) ||
      !plain_parameters(view.signature_algorithm))
    return std::nullopt;
  if ((view.has_extensions && view.version != 2) || (view.has_unique_ids && view.version == 0)) return std::nullopt;
  auto pubkey = pubkey_without_decoder(view);
  if (!pubkey) return std::nullopt;

  auto serial = d2i_exact<ASN1_INTEGER, &ASN1_INTEGER_free>(&d2i_ASN1_INTEGER, view.serial.encoding);
  auto issuer = name_map(view.issuer);
  auto subject = name_map(view.subject);
  auto not_before = d2i_exact<ASN1_TIME, &ASN1_TIME_free>(&d2i_ASN1_TIME, view.not_before.encoding);
  auto not_after = d2i_exact<ASN1_TIME, &ASN1_TIME_free>(&d2i_ASN1_TIME, view.not_after.encoding);
  if (!serial || !issuer || !subject || !not_before || !not_after) return std::nullopt;
  auto serial_text = decoding::openssl_asn1_integer_to_string(serial.get());
  if (!serial_text) return std::nullopt;
  // The input is DER, so OpenSSL's re-encoding, which it digests, is these
  // very bytes.
  auto fingerprint = decoding::sha256_hash(view.encoding.encoding);
  if (!fingerprint) return std::nullopt;

  CertificateMetadata out;
  out.pubkey_algorithm = std::move(*pubkey);
  out.serial = std::move(*serial_text);
  out.fingerprint = std::move(*fingerprint);
  out.signature_algorithm = signature_algorithm_of(view.signature_algorithm.algorithm.content);
  out.subject_cn = std::move(*subject);
  out.issuer_cn = std::move(*issuer);
  out.valid_from_unix_millis = cert_common::asn1_time_to_unsigned_millis(not_before.get());
  out.valid_to_unix_millis = cert_common::asn1_time_to_unsigned_millis(not_after.get());
  return out;
}
}  // namespace

ExtractResult X509MatchAndExtract::operation(std::string_view, const FileContents& content) {
  const auto bytes = complete_der_bytes(content);
  if (!bytes) return Finding{};
  return extract_from_der(*bytes);
}

ExtractResult X509MatchAndExtract::extract_from_der(ByteView bytes) {
  auto cert = certificate_from_der(bytes);
  if (!cert) return std::unexpected(cert.error());
  if (!*cert) return Finding{};
  return std::make_unique<model::OnPremCryptographicMetadata>(
      CryptographicMetadata{CryptographicMetadata::Certificate{std::move(**cert)}});
}

common::Result<std::optional<CertificateMetadata>, engine::Error> X509MatchAndExtract::certificate_from_der(
    ByteView bytes) {
  decoding::ensure_openssl_initialised();
  if (auto view = cert_common::decode_certificate(bytes)) {
    if (auto out = certificate_without_decoder(*view)) return std::optional<CertificateMetadata>(std::move(*out));
  }
  // Most values that get here are keys, lists and the like, which OpenSSL's
  // certificate reader would refuse only after a costly start.
  if (!der::shapes::may_be_certificate(bytes)) return std::optional<CertificateMetadata>{};
  return certificate_from_openssl_x509(bytes);
}

common::Result<std::optional<CertificateMetadata>, engine::Error> X509MatchAndExtract::certificate_from_openssl_x509(
    ByteView bytes) {
  decoding::ensure_openssl_initialised();
  const unsigned char* p = bytes.data();
  decoding::X509Ptr x509(d2i_X509(nullptr, &p, static_cast<long>(bytes.size())));
  if (!x509) {
    ERR_clear_error();
    return std::optional<CertificateMetadata>{};
  }

  CertificateMetadata out;

  // Public key: OpenSSL's reading first; keys it cannot read or map (the
  // post-quantum ones among them) by their identifier.
  {
    decoding::EvpPkeyPtr key(X509_get_pubkey(x509.get()));
    if (!key) ERR_clear_error();
    if (key && key_type_is_mapped(EVP_PKEY_get_id(key.get()))) {
      out.pubkey_algorithm = decoding::openssl_pkey_to_crypto_alg(key.get());
    } else {
      out.pubkey_algorithm = spki_oid_to_pubkey_algorithm(bytes).value_or(CryptographicAlgorithm::Unknown{});
    }
  }

  auto serial = decoding::openssl_asn1_integer_to_string(X509_get_serialNumber(x509.get()));
  if (!serial) return std::unexpected(serial.error());
  out.serial = std::move(*serial);

  common::Bytes fingerprint(EVP_MAX_MD_SIZE);
  unsigned int fingerprint_len = 0;
  if (X509_digest(x509.get(), EVP_sha256(), fingerprint.data(), &fingerprint_len) != 1) {
    ERR_clear_error();
    return std::unexpected(misc_error("Failed to parse certificate digest"));
  }
  fingerprint.resize(fingerprint_len);
  out.fingerprint = std::move(fingerprint);

  // Signature: the digest it is paired with. An algorithm in no pairing
  // cannot be told, but the certificate is still reported.
  {
    const X509_ALGOR* algorithm = nullptr;
    X509_get0_signature(nullptr, &algorithm, x509.get());
    const ASN1_OBJECT* object = nullptr;
    if (algorithm != nullptr) X509_ALGOR_get0(&object, nullptr, nullptr, algorithm);
    if (object != nullptr && OBJ_length(object) > 0 && OBJ_get0_data(object) != nullptr)
      out.signature_algorithm = signature_algorithm_of(decoding::OidContent(OBJ_get0_data(object), OBJ_length(object)));
    else out.signature_algorithm = CryptographicAlgorithm::Unknown{};
  }

  out.subject_cn = decoding::openssl_x509_name_to_map(X509_get_subject_name(x509.get()));
  out.issuer_cn = decoding::openssl_x509_name_to_map(X509_get_issuer_name(x509.get()));
  out.valid_from_unix_millis = cert_common::asn1_time_to_unsigned_millis(X509_get0_notBefore(x509.get()));
  out.valid_to_unix_millis = cert_common::asn1_time_to_unsigned_millis(X509_get0_notAfter(x509.get()));
  return std::optional<CertificateMetadata>(std::move(out));
}

std::optional<CryptographicAlgorithm> X509MatchAndExtract::spki_oid_to_pubkey_algorithm(ByteView bytes) {
  auto cert = cert_common::decode_certificate(bytes);
  if (!cert) return std::nullopt;
  return ml_dsa_of(cert->spki_algorithm.algorithm);
}

}  // namespace quendrel::engine::extractors
