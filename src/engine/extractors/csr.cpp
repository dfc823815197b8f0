/*
 * Reads a PKCS#10 certificate signing request and reports its public-key algorithm, signature
 * algorithm and subject name as one finding. operation passes only items that are one complete DER
 * object to extract_from_der. That method checks the shape first, then parses with OpenSSL, then
 * takes the signature algorithm from the strict decoding. An unparsable request gives an empty
 * finding rather than an error.
 */
#include "engine/extractors/csr.hpp"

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

ExtractResult CsrMatchAndExtract::operation(std::string_view, const FileContents& content) {
  if (auto der = complete_der_bytes(content)) return extract_from_der(*der);
  return Finding{};
}

ExtractResult CsrMatchAndExtract::extract_from_der(ByteView bytes) {
  // Skips OpenSSL's reader on what it would refuse.
  if (!der::shapes::may_be_certification_request(bytes)) return Finding{};
  decoding::ensure_openssl_initialised();
  const unsigned char* p = bytes.data();
  decoding::X509ReqPtr request(d2i_X509_REQ(nullptr, &p, static_cast<long>(bytes.size())));
  if (!request) {
    // Clearing the queue keeps this failure out of any later read of the OpenSSL error stack in
    // the same thread.
    ERR_clear_error();
    return Finding{};
  }
  model::CertificateSigningRequest out;
  {
    decoding::EvpPkeyPtr key(X509_REQ_get_pubkey(request.get()));
    // A request without a readable key is still reported; the algorithm is whatever the conversion
    // yields for a null key.
    if (!key) ERR_clear_error();
    out.pubkey_algorithm = decoding::openssl_pkey_to_crypto_alg(key.get());
  }
  // OpenSSL does not hand out the outer algorithm of a request on its own
  // terms, so it comes from the strict decoding.
  auto signature = cert_common::decode_certification_request(bytes);
  // A request the strict decoder rejects keeps its finding, with the signature algorithm marked
  // Unknown.
  out.signature_algorithm = signature ? decoding::alg_id_to_crypt_alg(*signature) : CryptographicAlgorithm::Unknown{};
  out.subject_cn = decoding::openssl_x509_name_to_map(X509_REQ_get_subject_name(request.get()));
  return std::make_unique<model::OnPremCryptographicMetadata>(
      CryptographicMetadata{CryptographicMetadata::CertificateSigningRequest{std::move(out)}});
}

}  // namespace quendrel::engine::extractors
