/*
 * Strictly checks the DER of X.509 certificates, revocation lists and certification requests, and
 * renders parts of them as text. Each reader works on a der::Reader, opens nested Readers for
 * inner SEQUENCEs and returns the first error it meets. That error carries an ErrorKind and the
 * byte offset of the fault. The decode_* entry points also require that nothing follows the value.
 * Signature OIDs are looked up in a table of encoded OID contents that is built once, on first
 * use, from the dotted rows of signature_pairings. ASN.1 times are turned into milliseconds
 * through OpenSSL, or into text by a direct path with a BIO as the fallback.
 */
#include "engine/extractors/cert_common.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/objects.h>

#include "common/utf8.hpp"
#include "engine/decoding/openssl.hpp"

namespace quendrel::engine::extractors::cert_common {
namespace {

using der::ErrorKind;
using der::Reader;
using der::Tag;
using der::Tlv;

// Wraps a kind and a byte offset as the error of any der::Result<T>, so each reader can fail in
// one expression whatever its value type.
template <class T> der::Result<T> fail(ErrorKind kind, std::size_t offset) {
  return std::unexpected(der::Error{kind, offset});
}

// The whole encoding of the value `r` is about to read, taken from a copy so
// that `r` does not move.
der::Result<Tlv> peek_value(const Reader& r) {
  Reader copy = r;
  return copy.read_any();
}

// Reads a Validity SEQUENCE of exactly two times (notBefore, notAfter). Each out-pointer may be
// null, and then that time is checked but not stored. Nothing is stored if either time fails to
// read.
der::Result<void> read_time_pair(Reader& r, Tlv* not_before_out = nullptr, Tlv* not_after_out = nullptr) {
  auto validity = r.read_sequence();
  if (!validity) return std::unexpected(validity.error());
  // The peek keeps the whole TLV of the time, which is what the certificate view stores; read_time
  // then checks the value and moves past it.
  auto before_tlv = peek_value(*validity);
  if (!before_tlv) return std::unexpected(before_tlv.error());
  auto not_before = validity->read_time();
  if (!not_before) return std::unexpected(not_before.error());
  auto after_tlv = peek_value(*validity);
  if (!after_tlv) return std::unexpected(after_tlv.error());
  auto not_after = validity->read_time();
  if (!not_after) return std::unexpected(not_after.error());
  if (not_before_out != nullptr) *not_before_out = *before_tlv;
  if (not_after_out != nullptr) *not_after_out = *after_tlv;
  return validity->finish();
}

// The two trailing fields that read_algorithm_and_bits returns together.
struct AlgorithmAndBits {
  der::AlgorithmIdentifier algorithm;
  der::BitString bits;
};

// An AlgorithmIdentifier, a BIT STRING and the end of `r`: all that a
// SubjectPublicKeyInfo holds, and how a signed certificate, revocation list
// or request ends (signatureAlgorithm, signature).
der::Result<AlgorithmAndBits> read_algorithm_and_bits(Reader& r) {
  auto alg = der::read_algorithm_identifier(r);
  if (!alg) return std::unexpected(alg.error());
  auto bits = r.read_bit_string();
  if (!bits) return std::unexpected(bits.error());
  // This finish makes the BIT STRING the last thing in `r`. For a signed structure `r` is the
  // outer SEQUENCE, so a stray element after the signature fails here.
  auto end = r.finish();
  if (!end) return std::unexpected(end.error());
  return AlgorithmAndBits{*alg, *bits};
}

// Opens a SubjectPublicKeyInfo SEQUENCE. On success `algorithm` is always written, and the key
// bits only when key_out is not null. Anything after the BIT STRING inside the SPKI is an error,
// because read_algorithm_and_bits calls finish.
der::Result<void> read_spki(Reader& r, der::AlgorithmIdentifier& algorithm, der::BitString* key_out = nullptr) {
  auto spki = r.read_sequence();
  if (!spki) return std::unexpected(spki.error());
  auto fields = read_algorithm_and_bits(*spki);
  if (!fields) return std::unexpected(fields.error());
  algorithm = fields->algorithm;
  if (key_out != nullptr) *key_out = fields->bits;
  return {};
}

// The whole input as one value that `read` takes, with nothing after it.
template <class T> der::Result<T> decode_whole(der::ByteView bytes, der::Result<T> (*read)(Reader&)) {
  auto r = Reader::open(bytes);
  if (!r) return std::unexpected(r.error());
  auto value = read(*r);
  if (!value) return std::unexpected(value.error());
  // This rejects trailing bytes after the value, so a certificate followed by even one extra byte
  // fails with finish's error instead of being decoded.
  auto end = r->finish();
  if (!end) return std::unexpected(end.error());
  return value;
}

// False when the peek found no element (nullopt), so it is safe to use at the end of a reader.
bool is_time_tag(std::optional<Tag> t) { return t && (*t == der::tags::kUtcTime || *t == der::tags::kGeneralizedTime); }

}  // namespace

// Each element of the outer SEQUENCE must be a SET. Its members come from set_of_elements_sorted,
// and each member must be a SEQUENCE holding exactly an OID and one value of any type. The value
// is kept as its TLV. An empty outer SEQUENCE gives an empty vector.
der::Result<std::vector<Rdn>> read_name(Reader& r) {
  auto seq = r.read_sequence();
  if (!seq) return std::unexpected(seq.error());
  std::vector<Rdn> out;
  while (!seq->at_end()) {
    auto set = seq->read(der::tags::kSet);
    if (!set) return std::unexpected(set.error());
    auto elements = der::set_of_elements_sorted(*set);
    if (!elements) return std::unexpected(elements.error());
    Rdn rdn;
    for (const Tlv& element : *elements) {
      // The failure points at the offending member, not at the SET, so the offset locates the
      // exact attribute.
      if (element.tag != der::tags::kSequence) return fail<std::vector<Rdn>>(ErrorKind::UnexpectedTag, element.offset);
      auto atv = element.open();
      if (!atv) return std::unexpected(atv.error());
      auto type = atv->read_oid();
      if (!type) return std::unexpected(type.error());
      auto value = atv->read_any();
      if (!value) return std::unexpected(value.error());
      auto end = atv->finish();
      if (!end) return std::unexpected(end.error());
      rdn.push_back(AttributeTypeAndValue{*type, *value});
    }
    out.push_back(std::move(rdn));
  }
  return out;
}

// Checks structure only and keeps nothing. Each attribute must be a SEQUENCE of an OID and a SET,
// with nothing after them. The SET's members go through set_of_elements_sorted, but their contents
// are not looked at. The function takes a Tlv rather than a Reader, so the caller can read the
// implicitly tagged wrapper itself.
der::Result<void> check_attributes(const Tlv& set) {
  auto elements = der::set_of_elements_sorted(set);
  if (!elements) return std::unexpected(elements.error());
  for (const Tlv& attribute : *elements) {
    if (attribute.tag != der::tags::kSequence) return fail<void>(ErrorKind::UnexpectedTag, attribute.offset);
    auto seq = attribute.open();
    if (!seq) return std::unexpected(seq.error());
    auto type = seq->read_oid();
    if (!type) return std::unexpected(type.error());
    auto values = seq->read(der::tags::kSet);
    if (!values) return std::unexpected(values.error());
    auto value_list = der::set_of_elements_sorted(*values);
    if (!value_list) return std::unexpected(value_list.error());
    auto end = seq->finish();
    if (!end) return std::unexpected(end.error());
  }
  return {};
}

// Each Extension must be exactly an OID, an optional BOOLEAN and an OCTET STRING. An empty outer
// SEQUENCE passes here. The extension values are not decoded.
der::Result<void> check_extensions(Reader& r) {
  auto seq = r.read_sequence();
  if (!seq) return std::unexpected(seq.error());
  while (!seq->at_end()) {
    auto extension = seq->read_sequence();
    if (!extension) return std::unexpected(extension.error());
    auto id = extension->read_oid();
    if (!id) return std::unexpected(id.error());
    if (extension->peek_tag() == der::tags::kBoolean) {
      // The offset is taken before the read, so a FALSE critical flag is reported at the start of
      // its BOOLEAN.
      const std::size_t at = extension->offset();
      auto critical = extension->read_boolean();
      if (!critical) return std::unexpected(critical.error());
      // DER leaves out a value equal to its DEFAULT.
      if (!*critical) return fail<void>(ErrorKind::InvalidStructure, at);
    }
    auto value = extension->read_octet_string();
    if (!value) return std::unexpected(value.error());
    auto end = extension->finish();
    if (!end) return std::unexpected(end.error());
  }
  return {};
}

// An optional Extensions field under an explicit context tag; true when
// there is one.
der::Result<bool> read_explicit_extensions(Reader& tbs, std::uint32_t tag_number) {
  // Context tags 0 (CRL) and 3 (certificate) are explicit and constructed, and wrap the Extensions
  // SEQUENCE. An absent tag is not an error and gives false.
  auto extensions = tbs.read_optional(Tag::context(tag_number, true));
  if (!extensions) return std::unexpected(extensions.error());
  if (!*extensions) return false;
  auto inner = (*extensions)->open();
  if (!inner) return std::unexpected(inner.error());
  auto checked = check_extensions(*inner);
  if (!checked) return std::unexpected(checked.error());
  // Nothing may follow the Extensions SEQUENCE inside the explicit wrapper.
  auto end = inner->finish();
  if (!end) return std::unexpected(end.error());
  return true;
}

// Walks TBSCertificate field by field in DER order, then the outer signatureAlgorithm and
// signature. The whole outer SEQUENCE is read as one TLV first, so `encoding` covers the full
// certificate. Serial, issuer, subject and the times are peeked before they are read, so the view
// keeps their exact encodings. Those are views into the input, which must outlive the result. The
// signature bits and the inner algorithm's match with the outer one are not checked.
der::Result<CertificateView> read_certificate(Reader& r) {
  auto whole = r.read(der::tags::kSequence);
  if (!whole) return std::unexpected(whole.error());
  auto cert = whole->open();
  if (!cert) return std::unexpected(cert.error());
  auto tbs = cert->read_sequence();
  if (!tbs) return std::unexpected(tbs.error());
  CertificateView out;
  out.encoding = *whole;

  // version [0] EXPLICIT INTEGER DEFAULT v1: only v2 and v3 may be written.
  auto version = tbs->read_optional(Tag::context(0, true));
  if (!version) return std::unexpected(version.error());
  if (*version) {
    auto inner = (*version)->open();
    if (!inner) return std::unexpected(inner.error());
    auto number = inner->read_integer();
    if (!number) return std::unexpected(number.error());
    auto end = inner->finish();
    if (!end) return std::unexpected(end.error());
    const auto v = number->to_u64();
    // Only 1 (v2) and 2 (v3) are allowed. For example, [0] { INTEGER 0 } fails because DER leaves
    // v1 out, and INTEGER 2 stores version 2. When to_u64 gives nullopt, that also fails.
    if (!v || (*v != 1 && *v != 2)) return fail<CertificateView>(ErrorKind::InvalidStructure, (*version)->offset);
    out.version = *v;
  }
  auto serial_tlv = peek_value(*tbs);
  if (!serial_tlv) return std::unexpected(serial_tlv.error());
  auto serial = tbs->read_integer();
  if (!serial) return std::unexpected(serial.error());
  out.serial = *serial_tlv;
  auto inner_signature = der::read_algorithm_identifier(*tbs);
  if (!inner_signature) return std::unexpected(inner_signature.error());
  out.tbs_signature_algorithm = *inner_signature;
  auto issuer_tlv = peek_value(*tbs);
  if (!issuer_tlv) return std::unexpected(issuer_tlv.error());
  auto issuer = read_name(*tbs);
  if (!issuer) return std::unexpected(issuer.error());
  out.issuer = *issuer_tlv;
  auto validity = read_time_pair(*tbs, &out.not_before, &out.not_after);
  if (!validity) return std::unexpected(validity.error());
  auto subject_tlv = peek_value(*tbs);
  if (!subject_tlv) return std::unexpected(subject_tlv.error());
  auto subject = read_name(*tbs);
  if (!subject) return std::unexpected(subject.error());
  out.subject = *subject_tlv;
  auto spki = read_spki(*tbs, out.spki_algorithm, &out.subject_public_key);
  if (!spki) return std::unexpected(spki.error());
  // issuerUniqueID [1] and subjectUniqueID [2], each an optional BIT STRING.
  for (const std::uint32_t number : {1U, 2U}) {
    // The unique IDs are implicitly tagged, so their context tags are primitive. The BIT STRING
    // content is checked, then dropped; only the flag records it.
    auto uid = tbs->read_optional(Tag::context(number, false));
    if (!uid) return std::unexpected(uid.error());
    if (*uid) {
      auto b = der::decode_bit_string(**uid);
      if (!b) return std::unexpected(b.error());
      out.has_unique_ids = true;
    }
  }
  auto extensions = read_explicit_extensions(*tbs, 3);
  if (!extensions) return std::unexpected(extensions.error());
  out.has_extensions = *extensions;
  auto tbs_end = tbs->finish();
  if (!tbs_end) return std::unexpected(tbs_end.error());

  // This reads signatureAlgorithm and signature and also ends the outer SEQUENCE. Only the
  // algorithm is kept.
  auto signed_end = read_algorithm_and_bits(*cert);
  if (!signed_end) return std::unexpected(signed_end.error());
  out.signature_algorithm = signed_end->algorithm;
  return out;
}

der::Result<CertificateView> decode_certificate(der::ByteView bytes) { return decode_whole(bytes, &read_certificate); }

// Checks a CertificateList in field order and returns only its outer signature algorithm. Optional
// fields are told apart by peeking the next tag.
der::Result<der::AlgorithmIdentifier> read_certificate_list(Reader& r) {
  auto whole = r.read(der::tags::kSequence);
  if (!whole) return std::unexpected(whole.error());
  auto list = whole->open();
  if (!list) return std::unexpected(list.error());
  auto tbs = list->read_sequence();
  if (!tbs) return std::unexpected(tbs.error());
  // version INTEGER OPTIONAL, and when present v2.
  if (tbs->peek_tag() == der::tags::kInteger) {
    const std::size_t at = tbs->offset();
    auto version = tbs->read_integer();
    if (!version) return std::unexpected(version.error());
    // When to_u64 gives nullopt or any value but 1, this fails at the INTEGER's offset. For
    // example, an explicit INTEGER 0 is rejected.
    if (version->to_u64() != std::optional<std::uint64_t>(1))
      return fail<der::AlgorithmIdentifier>(ErrorKind::InvalidStructure, at);
  }
  auto inner_signature = der::read_algorithm_identifier(*tbs);
  if (!inner_signature) return std::unexpected(inner_signature.error());
  auto issuer = read_name(*tbs);
  if (!issuer) return std::unexpected(issuer.error());
  auto this_update = tbs->read_time();
  if (!this_update) return std::unexpected(this_update.error());
  // nextUpdate is optional and is present only when the next tag is a UTC or Generalized time.
  if (is_time_tag(tbs->peek_tag())) {
    auto next_update = tbs->read_time();
    if (!next_update) return std::unexpected(next_update.error());
  }
  // A SEQUENCE at this point can only be revokedCertificates, since crlExtensions come under [0].
  // When it is absent the code moves on, and an empty list is accepted.
  if (tbs->peek_tag() == der::tags::kSequence) {
    auto revoked = tbs->read_sequence();
    if (!revoked) return std::unexpected(revoked.error());
    while (!revoked->at_end()) {
      auto entry = revoked->read_sequence();
      if (!entry) return std::unexpected(entry.error());
      auto serial = entry->read_integer();
      if (!serial) return std::unexpected(serial.error());
      auto date = entry->read_time();
      if (!date) return std::unexpected(date.error());
      // Any bytes left in an entry after serial and date must form one crlEntryExtensions
      // SEQUENCE; finish then rejects anything beyond it.
      if (!entry->at_end()) {
        auto checked = check_extensions(*entry);
        if (!checked) return std::unexpected(checked.error());
      }
      auto end = entry->finish();
      if (!end) return std::unexpected(end.error());
    }
  }
  auto extensions = read_explicit_extensions(*tbs, 0);
  if (!extensions) return std::unexpected(extensions.error());
  auto tbs_end = tbs->finish();
  if (!tbs_end) return std::unexpected(tbs_end.error());
  auto signed_end = read_algorithm_and_bits(*list);
  if (!signed_end) return std::unexpected(signed_end.error());
  return signed_end->algorithm;
}

der::Result<der::AlgorithmIdentifier> decode_certificate_list(der::ByteView bytes) {
  return decode_whole(bytes, &read_certificate_list);
}

namespace {

// Checks a CertificationRequest and returns its outer signature algorithm. The version must be 0.
// The attributes field uses read, not read_optional, so a request without the constructed [0] SET
// fails.
der::Result<der::AlgorithmIdentifier> read_certification_request(Reader& r) {
  auto request = r.read_sequence();
  if (!request) return std::unexpected(request.error());
  auto info = request->read_sequence();
  if (!info) return std::unexpected(info.error());
  // The offset is taken before the read, so a non-zero version is reported at its INTEGER.
  const std::size_t version_at = info->offset();
  auto version = info->read_integer();
  if (!version) return std::unexpected(version.error());
  if (!version->is_zero()) return fail<der::AlgorithmIdentifier>(ErrorKind::InvalidStructure, version_at);
  auto subject = read_name(*info);
  if (!subject) return std::unexpected(subject.error());
  der::AlgorithmIdentifier spki_algorithm;
  auto spki = read_spki(*info, spki_algorithm);
  if (!spki) return std::unexpected(spki.error());
  auto attributes = info->read(Tag::context(0, true));
  if (!attributes) return std::unexpected(attributes.error());
  auto checked = check_attributes(*attributes);
  if (!checked) return std::unexpected(checked.error());
  auto info_end = info->finish();
  if (!info_end) return std::unexpected(info_end.error());
  auto signed_end = read_algorithm_and_bits(*request);
  if (!signed_end) return std::unexpected(signed_end.error());
  return signed_end->algorithm;
}

}  // namespace

der::Result<der::AlgorithmIdentifier> decode_certification_request(der::ByteView bytes) {
  return decode_whole(bytes, &read_certification_request);
}

// ---------------------------------------------------------------- pairings

std::span<const SignaturePairing> signature_pairings() {
  using enum SignatureDigest;
  // Only SHA-256 and SHA-384 get their own values. Every other digest, and algorithms with no
  // separate digest, are Hidden. Rows are dotted strings and are encoded once by
  // signature_digest_of.
  static constexpr SignaturePairing kRows[] = {
      // RSA PKCS#1 v1.5
      {"1.2.840.113549.1.1.2", Hidden},     // md2WithRSAEncryption
      {"1.2.840.113549.1.1.4", Hidden},     // md5WithRSAEncryption
      {"1.3.14.3.2.15", Hidden},            // shaWithRSASignature
      {"1.2.840.113549.1.1.5", Hidden},     // sha1WithRSAEncryption
      {"1.2.840.113549.1.1.3", Hidden},     // md4WithRSAEncryption
      {"1.2.840.113549.1.1.11", Sha256},    // sha256WithRSAEncryption
      {"1.2.840.113549.1.1.12", Sha384},    // sha384WithRSAEncryption
      {"1.2.840.113549.1.1.13", Hidden},    // sha512WithRSAEncryption
      {"1.2.840.113549.1.1.14", Hidden},    // sha224WithRSAEncryption
      {"2.5.8.3.100", Hidden},              // mdc2WithRSA
      {"1.3.36.3.3.1.2", Hidden},           // ripemd160WithRSA
      {"2.16.840.1.101.3.4.3.13", Hidden},  // RSA with SHA3-224
      {"2.16.840.1.101.3.4.3.14", Hidden},  // RSA with SHA3-256
      {"2.16.840.1.101.3.4.3.15", Hidden},  // RSA with SHA3-384
      {"2.16.840.1.101.3.4.3.16", Hidden},  // RSA with SHA3-512
      // Algorithms that name their digest elsewhere or need none.
      {"1.2.840.113549.1.1.10", Hidden},    // RSASSA-PSS
      {"1.3.101.112", Hidden},              // Ed25519
      {"1.3.101.113", Hidden},              // Ed448
      {"2.16.840.1.101.3.4.3.17", Hidden},  // ML-DSA-44
      {"2.16.840.1.101.3.4.3.18", Hidden},  // ML-DSA-65
      {"2.16.840.1.101.3.4.3.19", Hidden},  // ML-DSA-87
      {"2.16.840.1.101.3.4.3.20", Hidden},  // SLH-DSA-SHA2-128s
      {"2.16.840.1.101.3.4.3.21", Hidden},  // SLH-DSA-SHA2-128f
      {"2.16.840.1.101.3.4.3.22", Hidden},  // SLH-DSA-SHA2-192s
      {"2.16.840.1.101.3.4.3.23", Hidden},  // SLH-DSA-SHA2-192f
      {"2.16.840.1.101.3.4.3.24", Hidden},  // SLH-DSA-SHA2-256s
      {"2.16.840.1.101.3.4.3.25", Hidden},  // SLH-DSA-SHA2-256f
      {"2.16.840.1.101.3.4.3.26", Hidden},  // SLH-DSA-SHAKE-128s
      {"2.16.840.1.101.3.4.3.27", Hidden},  // SLH-DSA-SHAKE-128f
      {"2.16.840.1.101.3.4.3.28", Hidden},  // SLH-DSA-SHAKE-192s
      {"2.16.840.1.101.3.4.3.29", Hidden},  // SLH-DSA-SHAKE-192f
      {"2.16.840.1.101.3.4.3.30", Hidden},  // SLH-DSA-SHAKE-256s
      {"2.16.840.1.101.3.4.3.31", Hidden},  // SLH-DSA-SHAKE-256f
      // Older OIWSEC identifiers.
      {"1.3.14.3.2.3", Hidden},       // md5WithRSA
      {"1.3.14.3.2.29", Hidden},      // sha1WithRSA
      {"1.3.14.3.2.13", Hidden},      // dsaWithSHA
      {"1.2.840.10040.4.3", Hidden},  // dsaWithSHA1
      {"1.3.14.3.2.27", Hidden},      // dsaWithSHA1 (OIWSEC)
      // ECDSA
      {"1.2.840.10045.4.1", Hidden},        // ecdsa-with-SHA1
      {"1.2.840.10045.4.3.1", Hidden},      // ecdsa-with-SHA224
      {"1.2.840.10045.4.3.2", Sha256},      // ecdsa-with-SHA256
      {"1.2.840.10045.4.3.3", Sha384},      // ecdsa-with-SHA384
      {"1.2.840.10045.4.3.4", Hidden},      // ecdsa-with-SHA512
      {"1.2.840.10045.4.2", Hidden},        // ecdsa-with-Recommended
      {"1.2.840.10045.4.3", Hidden},        // ecdsa-with-Specified
      {"2.16.840.1.101.3.4.3.9", Hidden},   // ecdsa-with-SHA3-224
      {"2.16.840.1.101.3.4.3.10", Hidden},  // ecdsa-with-SHA3-256
      {"2.16.840.1.101.3.4.3.11", Hidden},  // ecdsa-with-SHA3-384
      {"2.16.840.1.101.3.4.3.12", Hidden},  // ecdsa-with-SHA3-512
      // DSA
      {"2.16.840.1.101.3.4.3.1", Hidden},  // dsa_with_SHA224
      {"2.16.840.1.101.3.4.3.2", Sha256},  // dsa_with_SHA256
      // GOST
      {"1.2.643.2.2.3", Hidden},      // GOST R 34.11-94 with GOST R 34.10-2001
      {"1.2.643.2.2.4", Hidden},      // GOST R 34.11-94 with GOST R 34.10-94
      {"1.2.643.2.9.1.3.3", Hidden},  // the same, CryptoCom
      {"1.2.643.2.9.1.3.4", Hidden},  // the same, CryptoCom
      {"1.2.643.7.1.1.3.2", Hidden},  // GOST R 34.10-2012 with 34.11-2012 (256 bit)
      {"1.2.643.7.1.1.3.3", Hidden},  // GOST R 34.10-2012 with 34.11-2012 (512 bit)
      // ECDH key-derivation schemes
      {"1.3.133.16.840.63.0.2", Hidden},  // dhSinglePass-stdDH-sha1kdf-scheme
      {"1.3.132.1.11.0", Hidden},         // dhSinglePass-stdDH-sha224kdf-scheme
      {"1.3.132.1.11.1", Sha256},         // dhSinglePass-stdDH-sha256kdf-scheme
      {"1.3.132.1.11.2", Sha384},         // dhSinglePass-stdDH-sha384kdf-scheme
      {"1.3.132.1.11.3", Hidden},         // dhSinglePass-stdDH-sha512kdf-scheme
      {"1.3.133.16.840.63.0.3", Hidden},  // dhSinglePass-cofactorDH-sha1kdf-scheme
      {"1.3.132.1.14.0", Hidden},         // dhSinglePass-cofactorDH-sha224kdf-scheme
      {"1.3.132.1.14.1", Sha256},         // dhSinglePass-cofactorDH-sha256kdf-scheme
      {"1.3.132.1.14.2", Sha384},         // dhSinglePass-cofactorDH-sha384kdf-scheme
      {"1.3.132.1.14.3", Hidden},         // dhSinglePass-cofactorDH-sha512kdf-scheme
      {"1.2.156.10197.1.501", Hidden},    // SM2 with SM3
  };
  return kRows;
}

// Returns the digest of the first row whose encoded OID content equals the given bytes, or
// nullopt. The table is a function-local static, so it is built once on the first call. Rows that
// encode_oid refuses are dropped from it.
std::optional<SignatureDigest> signature_digest_of(decoding::OidContent signature_oid) {
  struct Encoded {
    std::vector<std::uint8_t> content;
    SignatureDigest digest;
  };
  static const std::vector<Encoded> table = [] {
    std::vector<Encoded> out;
    for (const SignaturePairing& row : signature_pairings()) {
      std::vector<std::uint64_t> arcs;
      std::uint64_t arc = 0;
      for (char c : row.oid) {
        if (c == '.') {
          arcs.push_back(arc);
          arc = 0;
        } else {
          // Rows hold only digits and dots. For example, "840" builds 8, then 84, then 840.
          arc = arc * 10 + static_cast<std::uint64_t>(c - '0');
        }
      }
      // The last arc has no dot after it, so it is pushed after the loop. "1.2.840.10045.4.3.2"
      // gives the arcs 1, 2, 840, 10045, 4, 3, 2.
      arcs.push_back(arc);
      if (auto content = der::encode_oid(arcs)) out.push_back({std::move(*content), row.digest});
    }
    return out;
  }();
  for (const Encoded& row : table)
    if (std::ranges::equal(row.content, signature_oid)) return row.digest;
  return std::nullopt;
}

// ---------------------------------------------------------------- times

std::optional<std::int64_t> asn1_time_to_unix_millis(const ASN1_TIME* time) {
  if (time == nullptr) return std::nullopt;
  decoding::ensure_openssl_initialised();
  // Makes an ASN1_TIME at second 0 of the Unix epoch, so ASN1_TIME_diff yields days and seconds
  // since 1970. For example, 1970-01-02 00:00:01 gives days 1 and seconds 1, so (86400 + 1) * 1000
  // = 86401000. Earlier times come out negative.
  decoding::Asn1TimePtr epoch(ASN1_TIME_set(nullptr, 0));
  int days = 0, seconds = 0;
  if (!epoch || ASN1_TIME_diff(&days, &seconds, epoch.get(), time) != 1) {
    // Clearing OpenSSL's thread error queue stops this failure from showing up in a later,
    // unrelated OpenSSL call.
    ERR_clear_error();
    return std::nullopt;
  }
  return (std::int64_t{days} * 86400 + std::int64_t{seconds}) * 1000;
}

std::uint64_t asn1_time_to_unsigned_millis(const ASN1_TIME* time) {
  const auto millis = asn1_time_to_unix_millis(time);
  // Both nullopt and pre-1970 times map to 0, so 0 cannot tell them apart from the epoch itself.
  if (!millis || *millis < 0) return 0;
  return static_cast<std::uint64_t>(*millis);
}

namespace {

// The printed form of a time in its DER form, made without a BIO: what
// ASN1_TIME_print writes for it. nullopt for any other form, which is left
// to OpenSSL (offsets, missing seconds and invalid dates among them).
std::optional<std::string> der_time_text(const ASN1_TIME* time) {
  const int type = ASN1_STRING_type(time);
  if (type != V_ASN1_UTCTIME && type != V_ASN1_GENERALIZEDTIME) return std::nullopt;
  const int length = ASN1_STRING_length(time);
  const unsigned char* data = ASN1_STRING_get0_data(time);
  // An empty or missing buffer is left to the OpenSSL path, which then gives its own answer.
  if (length <= 0 || data == nullptr) return std::nullopt;
  Tlv tlv;
  tlv.tag = type == V_ASN1_UTCTIME ? der::tags::kUtcTime : der::tags::kGeneralizedTime;
  tlv.content = der::ByteView(data, static_cast<std::size_t>(length));
  const auto t = type == V_ASN1_UTCTIME ? der::decode_utc_time(tlv) : der::decode_generalized_time(tlv);
  if (!t) return std::nullopt;
  static constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Writes a value below 100 as two characters, with `pad` in place of a zero tens digit. Day 2
  // becomes " 2", matching %2d, and hour 5 becomes "05", matching %02d.
  auto two = [](std::string& out, unsigned v, char pad) {
    out += v < 10 ? pad : static_cast<char>('0' + v / 10);
    out += static_cast<char>('0' + v % 10);
  };
  // "%s %2d %02d:%02d:%02d%.*s %d GMT"
  std::string out(kMonths[t->month - 1]);
  out += ' ';
  two(out, t->day, ' ');
  out += ' ';
  two(out, t->hour, '0');
  out += ':';
  two(out, t->minute, '0');
  out += ':';
  two(out, t->second, '0');
  // A fraction, which only GeneralizedTime has, is copied as it stands. For example,
  // 20230102150405.5Z gives "Jan  2 15:04:05.5 2023 GMT".
  if (!t->fraction.empty()) {
    out += '.';
    out += t->fraction;
  }
  out += ' ';
  out += std::to_string(t->year);
  out += " GMT";
  return out;
}

}  // namespace

// Returns "error" for null or when printing fails; callers store that string as the time.
std::string asn1_time_text(const ASN1_TIME* time) {
  if (time == nullptr) return "error";
  // A list holds a time per entry; a BIO for each is most of its cost.
  if (auto text = der_time_text(time)) return std::move(*text);
  decoding::ensure_openssl_initialised();
  decoding::BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || ASN1_TIME_print(bio.get(), time) != 1) {
    ERR_clear_error();
    return "error";
  }
  char* data = nullptr;
  // The BIO's buffer is not NUL-terminated and is freed with the BIO, so it is copied by length
  // before returning.
  const long len = BIO_get_mem_data(bio.get(), &data);
  if (len <= 0 || data == nullptr) return "error";
  return std::string(data, static_cast<std::size_t>(len));
}

// ---------------------------------------------------------------- RFC 4514

namespace {

struct AttributeName {
  std::string_view oid;
  std::string_view name;
};
// The short names of RFC 4514 and RFC 4519, plus EMAIL and SERIALNUMBER.
constexpr AttributeName kAttributeNames[] = {
    {"2.5.4.3", "CN"},
    {"2.5.4.4", "SN"},
    {"2.5.4.5", "SERIALNUMBER"},
    {"2.5.4.6", "C"},
    {"2.5.4.7", "L"},
    {"2.5.4.8", "ST"},
    {"2.5.4.9", "STREET"},
    {"2.5.4.10", "O"},
    {"2.5.4.11", "OU"},
    {"2.5.4.12", "TITLE"},
    {"2.5.4.42", "GIVENNAME"},
    {"2.5.4.43", "INITIALS"},
    {"2.5.4.44", "GENERATIONQUALIFIER"},
    {"2.5.4.46", "DNQUALIFIER"},
    {"0.9.2342.19200300.100.1.1", "UID"},
    {"0.9.2342.19200300.100.1.25", "DC"},
    {"1.2.840.113549.1.9.1", "EMAIL"},
};

// High nibble first: 0x1F gives "1F" in upper case and "1f" in lower case.
void append_hex(std::string& out, std::uint8_t b, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  out += digits[b >> 4];
  out += digits[b & 0xF];
}

// The PrintableString repertoire of X.680: letters, digits, space and ' ( ) + , - . / : = ?.
bool is_printable_string_char(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::string_view(" '()+,-./:=?").find(static_cast<char>(c)) != std::string_view::npos;
}

// The value as text when its type is one of the four string types and its
// bytes are valid for that type and valid UTF-8.
std::optional<std::string_view> text_value(const Tlv& value) {
  const std::string_view s(reinterpret_cast<const char*>(value.content.data()), value.content.size());
  if (value.tag.constructed || value.tag.cls != der::TagClass::Universal) return std::nullopt;
  switch (value.tag.number) {
    // These two types add no byte check of their own, so only the UTF-8 test below decides. A
    // TeletexString whose bytes are not valid UTF-8 is written as hex.
    case 12:  // UTF8String
    case 20:  // TeletexString
      break;
    case 19:  // PrintableString
      for (std::uint8_t c : value.content)
        if (!is_printable_string_char(c)) return std::nullopt;
      break;
    case 22:  // IA5String
      for (std::uint8_t c : value.content)
        if (c >= 0x80) return std::nullopt;
      break;
    default: return std::nullopt;
  }
  if (!common::is_valid_utf8(s)) return std::nullopt;
  return s;
}

void append_escaped(std::string& out, std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    const bool first = i == 0, last = i + 1 == s.size();
    if (c < 0x20 || c == 0x7F) {
      out += '\\';
      append_hex(out, c, true);
    } else if (c == '"' || c == '+' || c == ',' || c == ';' || c == '<' || c == '>' || c == '\\' ||
               (first && (c == ' ' || c == '#')) || (last && c == ' ')) {
      out += '\\';
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(c);
    }
  }
}

}  // namespace

// Attributes are written in the Rdn's stored order. A name applies only when the OID is in
// kAttributeNames and the value passes text_value. For example, CN as the UTF8String "a" gives
// "CN=a".
std::string rdn_to_rfc4514(const Rdn& rdn) {
  std::string out;
  for (std::size_t i = 0; i < rdn.size(); ++i) {
    if (i > 0) out += '+';
    const AttributeTypeAndValue& atv = rdn[i];
    const std::string dotted = atv.type.to_dotted();
    std::optional<std::string_view> name;
    for (const AttributeName& row : kAttributeNames)
      if (row.oid == dotted) name = row.name;
    const auto text = text_value(atv.value);
    if (name && text) {
      out += *name;
      out += '=';
      append_escaped(out, *text);
    } else {
      out += dotted;
      out += "=#";
      for (std::uint8_t b : atv.value.encoding) append_hex(out, b, false);
    }
  }
  return out;
}

}  // namespace quendrel::engine::extractors::cert_common
