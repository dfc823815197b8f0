/*
 * Turns a DER certificate revocation list into a finding. A cheap shape test comes first, then
 * OpenSSL parses the list for its revoked entries, issuer and update times. cert_common's strict
 * decode of the same bytes supplies only the signature algorithm. Input that is not a revocation
 * list gives an empty Finding.
 */
#include "engine/extractors/crl.hpp"

#include <openssl/err.h>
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
using model::CryptographicAlgorithm;
using model::CryptographicMetadata;

// Only an item that complete_der_bytes accepts as DER is examined; the path is not used.
ExtractResult CrlMatchAndExtract::operation(std::string_view, const FileContents& content) {
  if (auto der = complete_der_bytes(content)) return extract_from_der(*der);
  return Finding{};
}

ExtractResult CrlMatchAndExtract::extract_from_der(ByteView bytes) {
  // Certificates and keys reach here too; OpenSSL would refuse them, but
  // only after reading their names.
  if (!der::shapes::may_be_certificate_list(bytes)) return Finding{};
  decoding::ensure_openssl_initialised();
  const unsigned char* p = bytes.data();
  // d2i_X509_CRL advances `p`; the byte count is cast to the long that it takes.
  decoding::X509CrlPtr list(d2i_X509_CRL(nullptr, &p, static_cast<long>(bytes.size())));
  if (!list) {
    // The error queue is cleared so OpenSSL's refusal does not reach later calls; the item just
    // yields no finding.
    ERR_clear_error();
    return Finding{};
  }
  model::CertificateRevocationList out;
  if (STACK_OF(X509_REVOKED)* revoked = X509_CRL_get_REVOKED(list.get())) {
    const int count = sk_X509_REVOKED_num(revoked);
    for (int i = 0; i < count; ++i) {
      const X509_REVOKED* entry = sk_X509_REVOKED_value(revoked, i);
      // A null entry ends the loop, and the entries read so far are kept.
      if (entry == nullptr) break;
      auto serial = decoding::openssl_asn1_integer_to_string(X509_REVOKED_get0_serialNumber(entry));
      // A serial that cannot be converted fails the whole extraction with that error, instead of
      // giving an empty finding.
      if (!serial) return std::unexpected(serial.error());
      out.revoked_certificates.push_back(model::RevokedCertificate{
          std::move(*serial), cert_common::asn1_time_text(X509_REVOKED_get0_revocationDate(entry))});
    }
  }
  auto signature = cert_common::decode_certificate_list(bytes);
  // When the strict decode rejects the bytes, the list is still reported, with an Unknown
  // signature algorithm.
  out.signature_algorithm = signature ? decoding::alg_id_to_crypt_alg(*signature) : CryptographicAlgorithm::Unknown{};
  out.issuer_cn = decoding::openssl_x509_name_to_map(X509_CRL_get_issuer(list.get()));
  if (const ASN1_TIME* next = X509_CRL_get0_nextUpdate(list.get())) out.next_update = cert_common::asn1_time_text(next);
  out.last_update = cert_common::asn1_time_text(X509_CRL_get0_lastUpdate(list.get()));
  return std::make_unique<model::OnPremCryptographicMetadata>(
      CryptographicMetadata{CryptographicMetadata::CertificateRevocationList{std::move(out)}});
}

}  // namespace quendrel::engine::extractors
