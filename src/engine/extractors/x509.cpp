#include "engine/extractors/x509.hpp"

#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include "engine/decoding/helpers.hpp"
#include "engine/decoding/openssl.hpp"
#include "engine/extractors/cert_common.hpp"
#include "engine/sniff.hpp"
#include "engine/split.hpp"

namespace scanner_core_common_impls {

using fs_scan_models::CertificateMetadata;
using fs_scan_models::CryptographicAlgorithm;
using fs_scan_models::CryptographicMetadata;
using fs_scan_models::MlDsaParameter;
using scanner_core_traits::ExtractResult;
using scanner_core_traits::Finding;
using scanner_core_traits::types::misc_error;

namespace {

// The DER bytes a complete-DER item carries, if it is one.
std::optional<ByteView> complete_der_bytes(const FileContents& content) {
  if (const auto* der = std::get_if<CompleteDer>(&content)) return der->bytes;
  if (const auto* pem = std::get_if<FileContentsPemBlock>(&content); pem && pem->complete_der)
    return ByteView(pem->pem.contents);
  return std::nullopt;
}

bool key_type_is_mapped(int id) {
  return id == EVP_PKEY_RSA || id == EVP_PKEY_RSA_PSS || id == EVP_PKEY_DSA || id == EVP_PKEY_EC ||
         id == EVP_PKEY_ED25519;
}

}  // namespace

bool X509MatchAndExtract::matches(std::string_view path, scanner_core_traits::ContentReader& content_reader,
                                  scanner_core_traits::FileContext& file_context) const {
  return match_pem_or_der(path, content_reader, file_context);
}

ExtractResult X509MatchAndExtract::extract(std::string_view path, scanner_core_traits::ContentReader& content_reader,
                                           scanner_core_traits::FileContext& file_context) const {
  return extract_default<X509MatchAndExtract>(path, content_reader, file_context);
}

ExtractResult X509MatchAndExtract::operation(std::string_view, const FileContents& content) {
  const auto bytes = complete_der_bytes(content);
  if (!bytes) return Finding{};
  return extract_from_der(*bytes);
}

ExtractResult X509MatchAndExtract::extract_from_der(ByteView bytes) {
  auto cert = certificate_from_der(bytes);
  if (!cert) return std::unexpected(cert.error());
  if (!*cert) return Finding{};
  return std::make_unique<fs_scan_models::OnPremCryptographicMetadata>(
      CryptographicMetadata{CryptographicMetadata::Certificate{std::move(**cert)}});
}

common::Result<std::optional<CertificateMetadata>, scanner_core_traits::types::Error>
X509MatchAndExtract::certificate_from_der(ByteView bytes) {
  ensure_openssl_initialised();
  const unsigned char* p = bytes.data();
  X509Ptr x509(d2i_X509(nullptr, &p, static_cast<long>(bytes.size())));
  if (!x509) {
    ERR_clear_error();
    return std::optional<CertificateMetadata>{};
  }

  CertificateMetadata out;

  // Public key: OpenSSL's reading first; keys it cannot read or map (the
  // post-quantum ones among them) by their identifier.
  {
    EvpPkeyPtr key(X509_get_pubkey(x509.get()));
    if (!key) ERR_clear_error();
    if (key && key_type_is_mapped(EVP_PKEY_get_id(key.get()))) {
      out.pubkey_algorithm = openssl_pkey_to_crypto_alg(key.get());
    } else {
      out.pubkey_algorithm = spki_oid_to_pubkey_algorithm(bytes).value_or(CryptographicAlgorithm::Unknown{});
    }
  }

  auto serial = openssl_asn1_integer_to_string(X509_get_serialNumber(x509.get()));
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
    std::optional<cert_common::SignatureDigest> digest;
    if (object != nullptr && OBJ_length(object) > 0 && OBJ_get0_data(object) != nullptr)
      digest = cert_common::signature_digest_of(OidContent(OBJ_get0_data(object), OBJ_length(object)));
    if (!digest) {
      out.signature_algorithm = CryptographicAlgorithm::Unknown{};
    } else if (*digest == cert_common::SignatureDigest::Sha256) {
      out.signature_algorithm = CryptographicAlgorithm::Sha{.size = 256};
    } else if (*digest == cert_common::SignatureDigest::Sha384) {
      out.signature_algorithm = CryptographicAlgorithm::Sha{.size = 384};
    } else {
      out.signature_algorithm = CryptographicAlgorithm::Hidden{};
    }
  }

  out.subject_cn = openssl_x509_name_to_map(X509_get_subject_name(x509.get()));
  out.issuer_cn = openssl_x509_name_to_map(X509_get_issuer_name(x509.get()));
  out.valid_from_unix_millis = cert_common::asn1_time_to_unsigned_millis(X509_get0_notBefore(x509.get()));
  out.valid_to_unix_millis = cert_common::asn1_time_to_unsigned_millis(X509_get0_notAfter(x509.get()));
  return std::optional<CertificateMetadata>(std::move(out));
}

std::optional<CryptographicAlgorithm> X509MatchAndExtract::spki_oid_to_pubkey_algorithm(ByteView bytes) {
  auto cert = cert_common::decode_certificate(bytes);
  if (!cert) return std::nullopt;
  const der::ObjectIdentifier& oid = cert->spki_algorithm.algorithm;
  if (oid.has_arcs({2, 16, 840, 1, 101, 3, 4, 3, 17}))
    return CryptographicAlgorithm::MlDsa{.size = 128, .parameter = MlDsaParameter::MlDsa44};
  if (oid.has_arcs({2, 16, 840, 1, 101, 3, 4, 3, 18}))
    return CryptographicAlgorithm::MlDsa{.size = 192, .parameter = MlDsaParameter::MlDsa65};
  if (oid.has_arcs({2, 16, 840, 1, 101, 3, 4, 3, 19}))
    return CryptographicAlgorithm::MlDsa{.size = 256, .parameter = MlDsaParameter::MlDsa87};
  return std::nullopt;
}

}  // namespace scanner_core_common_impls
