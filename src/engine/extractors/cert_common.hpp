#pragma once
// What the certificate-family extractors share: strict DER readers of the
// X.509 structures they check (certificate, revocation list, request, names,
// attributes), the pairing of signature algorithms with their digests, the
// two renderings of ASN.1 times, and the RFC 4514 text of a relative
// distinguished name.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <openssl/asn1.h>

#include "engine/decoding/curves.hpp"
#include "engine/der/der.hpp"

namespace quendrel::engine::extractors::cert_common {

struct AttributeTypeAndValue {
  der::ObjectIdentifier type;
  der::Tlv value;
};
// One relative distinguished name, its attributes in canonical SET OF order.
using Rdn = std::vector<AttributeTypeAndValue>;
// Name ::= SEQUENCE OF RelativeDistinguishedName, in the order of the encoding.
der::Result<std::vector<Rdn>> read_name(der::Reader& r);

// Attributes ::= SET OF SEQUENCE { type OBJECT IDENTIFIER, values SET OF ANY },
// given the (possibly implicitly tagged) constructed SET value.
der::Result<void> check_attributes(const der::Tlv& set);
// Extensions ::= SEQUENCE OF SEQUENCE { extnID, critical BOOLEAN DEFAULT FALSE, extnValue }.
der::Result<void> check_extensions(der::Reader& r);

// The parts of an RFC 5280 Certificate the extractors use; views into the
// input.
struct CertificateView {
  der::Tlv encoding;
  der::AlgorithmIdentifier spki_algorithm;
  der::AlgorithmIdentifier signature_algorithm;
  // 0 (v1, the version left out), 1 (v2) or 2 (v3).
  std::uint64_t version = 0;
  der::Tlv serial;
  der::AlgorithmIdentifier tbs_signature_algorithm;
  der::Tlv issuer;
  der::Tlv not_before;
  der::Tlv not_after;
  der::Tlv subject;
  der::BitString subject_public_key;
  bool has_unique_ids = false;
  bool has_extensions = false;
};
// Reads one Certificate from `r` (bytes may follow it in `r`).
der::Result<CertificateView> read_certificate(der::Reader& r);
// Exactly one Certificate and nothing after it.
der::Result<CertificateView> decode_certificate(der::ByteView bytes);

// The outer signatureAlgorithm of an RFC 5280 CertificateList.
der::Result<der::AlgorithmIdentifier> read_certificate_list(der::Reader& r);
der::Result<der::AlgorithmIdentifier> decode_certificate_list(der::ByteView bytes);

// The outer signatureAlgorithm of an RFC 2986 CertificationRequest, which
// must be the whole input.
der::Result<der::AlgorithmIdentifier> decode_certification_request(der::ByteView bytes);

// The digest half of a signature algorithm, as far as the findings tell it.
enum class SignatureDigest : std::uint8_t { Sha256, Sha384, Hidden };
struct SignaturePairing {
  std::string_view oid;  // dotted decimal
  SignatureDigest digest;
};
// Every signature algorithm that is paired with a digest (or with none, for
// algorithms that carry their own), fixed here rather than asked of the
// installed OpenSSL, whose table lacks the post-quantum rows.
std::span<const SignaturePairing> signature_pairings();
// nullopt when the identifier is in no pairing.
std::optional<SignatureDigest> signature_digest_of(decoding::OidContent signature_oid);

// Seconds since the Unix epoch times 1000, whole seconds only; nullopt when
// OpenSSL cannot compare the time.
std::optional<std::int64_t> asn1_time_to_unix_millis(const ASN1_TIME* time);
// The same clamped to the unsigned fields of the findings: 0 for a time that
// cannot be converted or lies before 1970.
std::uint64_t asn1_time_to_unsigned_millis(const ASN1_TIME* time);
// OpenSSL's printed form ("Jan  2 15:04:05 2023 GMT"), or "error".
std::string asn1_time_text(const ASN1_TIME* time);

// One relative distinguished name in the manner of RFC 4514: NAME=value,
// several joined by "+"; an unnamed type or a value that is not text is
// written as the dotted OID, "=#" and the lower-case hex of its encoding.
std::string rdn_to_rfc4514(const Rdn& rdn);

}  // namespace quendrel::engine::extractors::cert_common
