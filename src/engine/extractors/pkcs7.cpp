/*
 * Decodes one DER ContentInfo and, for signedData or envelopedData, checks the inner structure
 * field by field against the CMS grammar, refusing the whole value on the first mismatch.
 * extract_from_der reads the outer wrapper, from_oid picks the content type, and
 * decode_signed_data or decode_enveloped_data walks the body with small readers that each consume
 * one production from a shared der::Reader. Every SET OF goes through read_set_of, which checks
 * that each element was consumed exactly and returns the elements with their encodings in
 * canonical order. Embedded certificates and CRLs reach the X.509 and CRL extractors only after
 * the whole signedData has decoded, and a failure there drops only that item.
 */
#include "engine/extractors/pkcs7.hpp"

#include <algorithm>
#include <array>
#include <numeric>
#include <utility>
#include <vector>

#include "engine/der/der.hpp"
#include "engine/extractors/cert_common.hpp"
#include "engine/extractors/crl.hpp"
#include "engine/extractors/x509.hpp"
#include "engine/sniff.hpp"
#include "engine/split.hpp"
#include "model/finding.hpp"

namespace quendrel::engine::extractors {

using engine::ExtractResult;
using engine::Finding;
using model::CryptographicAlgorithm;
using model::CryptographicMetadata;
using model::Pkcs7Metadata;
using model::Pkcs7SignedDataMetadata;
using model::Pkcs7SignerIdentifieroMetadata;
using model::Pkcs7SignerInfoMetadata;

namespace {

using der::Reader;
using der::Tag;
using der::Tlv;

// Algorithms are reported only by their dotted identifier, with size 0 and no curve; no identifier
// is mapped to a known algorithm here.
CryptographicAlgorithm other_named(const der::ObjectIdentifier& oid) {
  return CryptographicAlgorithm::Other{.size = 0, .name = oid.to_dotted(), .curve = std::nullopt};
}

// CMSVersion ::= INTEGER { v0(0) .. v5(5) }
std::optional<std::uint32_t> read_cms_version(Reader& r) {
  auto number = r.read_integer();
  if (!number) return std::nullopt;
  // Values above 5, and any value to_u64 cannot give, are refused, so the cast below cannot lose
  // bits.
  const auto v = number->to_u64();
  if (!v || *v > 5) return std::nullopt;
  return static_cast<std::uint32_t>(*v);
}

// The order that puts the encodings in canonical SET OF order, equal ones
// kept as they stand. Sorting indices keeps one sort for every element type.
std::vector<std::size_t> canonical_order(const std::vector<ByteView>& encodings) {
  // Indices are sorted instead of the elements, so the caller can move each value to its sorted
  // place afterwards.
  std::vector<std::size_t> order(encodings.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // A stable sort by the index as tie-break: std::stable_sort of this
  // libstdc++ calls a function clang reports as deprecated.
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const int c = der::compare_set_of_encodings(encodings[a], encodings[b]);
    // Equal encodings fall back to index order, which makes this sort behave as a stable one:
    // encodings B, A, B with A before B give the order 1, 0, 2.
    return c != 0 ? c < 0 : a < b;
  });
  return order;
}

// A SET OF's elements as the callback reads them off the set's contents,
// then put in canonical order. Equal elements are all kept.
template <class T, class ReadOne>
std::optional<std::vector<std::pair<ByteView, T>>> read_set_of(const Tlv& set, ReadOne read_one) {
  auto reader = set.open();
  if (!reader) return std::nullopt;
  std::vector<ByteView> encodings;
  std::vector<T> values;
  while (!reader->at_end()) {
    // The copy learns the next element's extent without moving the real reader; the callback then
    // reads from the real one, which lets the check below compare the two.
    Reader peek = *reader;
    auto element = peek.read_any();
    if (!element) return std::nullopt;
    std::optional<T> value = read_one(*reader, *element);
    // The callback must consume exactly the element it was shown.
    if (!value || reader->offset() != element->offset + element->encoding.size()) return std::nullopt;
    encodings.push_back(element->encoding);
    values.push_back(std::move(*value));
  }
  std::vector<std::pair<ByteView, T>> out;
  out.reserve(values.size());
  // Each index appears once in the order, so each value is moved out exactly once.
  for (std::size_t i : canonical_order(encodings)) out.emplace_back(encodings[i], std::move(values[i]));
  return out;
}

bool is_context_constructed(const Tag& tag, std::uint32_t low, std::uint32_t high) {
  // Both bounds are inclusive, and the tag must be constructed: a primitive [0] to [3] is refused.
  return tag.cls == der::TagClass::ContextSpecific && tag.constructed && tag.number >= low && tag.number <= high;
}

// OtherCertificateFormat and OtherRevocationInfoFormat: SEQUENCE { format
// OID, value ANY }, checked for form only.
bool is_other_format(const Tlv& tlv) {
  auto inner = tlv.open();
  // Exactly an OID, then one value of any type, then nothing else.
  return inner && inner->read_oid() && inner->read_any() && inner->finish();
}

// CertificateChoices: true for a certificate, false for the other choices,
// which are checked for form only and not reported.
std::optional<bool> read_certificate_choice(Reader& r, const Tlv& element) {
  if (element.tag == der::tags::kSequence) {
    // A SEQUENCE is parsed in full as a certificate; true marks it for the X.509 extractor once
    // decode_signed_data has checked everything.
    auto cert = cert_common::read_certificate(r);
    if (!cert) return std::nullopt;
    return true;
  }
  // extendedCertificate [0], v1AttrCert [1], v2AttrCert [2], other [3].
  if (!is_context_constructed(element.tag, 0, 3)) return std::nullopt;
  // The element is consumed whole; [0] to [2] are not looked into, and only [3] gets the form
  // check below.
  auto tlv = r.read_any();
  if (!tlv) return std::nullopt;
  // OtherCertificateFormat ::= SEQUENCE { otherCertFormat OID, otherCert ANY }
  if (tlv->tag.number == 3 && !is_other_format(*tlv)) return std::nullopt;
  return false;
}

// RevocationInfoChoice: crl CertificateList, or other [1] IMPLICIT
// OtherRevocationInfoFormat.
std::optional<bool> read_revocation_choice(Reader& r, const Tlv& element) {
  if (element.tag == der::tags::kSequence) {
    auto list = cert_common::read_certificate_list(r);
    if (!list) return std::nullopt;
    return true;
  }
  // Only other [1] is accepted besides a CertificateList; any other tag fails the whole set.
  if (!is_context_constructed(element.tag, 1, 1)) return std::nullopt;
  auto tlv = r.read_any();
  if (!tlv) return std::nullopt;
  if (!is_other_format(*tlv)) return std::nullopt;
  return false;
}

// The element Tlv is not needed: the SignerInfo is read from the reader in field order, each field
// required or optional as in CMS, and finish refuses any trailing field.
std::optional<Pkcs7SignerInfoMetadata> read_signer_info(Reader& r, const Tlv&) {
  auto si = r.read_sequence();
  if (!si) return std::nullopt;
  Pkcs7SignerInfoMetadata out;
  auto version = read_cms_version(*si);
  if (!version) return std::nullopt;
  out.version = *version;
  // SignerIdentifier ::= CHOICE { issuerAndSerialNumber, subjectKeyIdentifier [0] }
  if (si->peek_tag() == der::tags::kSequence) {
    auto ias = si->read_sequence();
    if (!ias) return std::nullopt;
    auto issuer = cert_common::read_name(*ias);
    if (!issuer) return std::nullopt;
    auto serial = ias->read_integer();
    if (!serial) return std::nullopt;
    auto end = ias->finish();
    if (!end) return std::nullopt;
    Pkcs7SignerIdentifieroMetadata::IssuerAndSerialNumber sid;
    // Each RDN of the issuer becomes one RFC 4514 string, kept in the order the Name encodes them.
    for (const cert_common::Rdn& rdn : *issuer) sid.name.push_back(cert_common::rdn_to_rfc4514(rdn));
    // The serial is kept as the raw content octets of the INTEGER, sign byte included.
    sid.serial_number.assign(serial->content.begin(), serial->content.end());
    out.sid.value = std::move(sid);
  } else {
    // subjectKeyIdentifier is [0] IMPLICIT OCTET STRING, so the primitive [0] is decoded as an
    // octet string.
    auto tlv = si->read(Tag::context(0, false));
    if (!tlv) return std::nullopt;
    auto id = der::decode_octet_string(*tlv);
    if (!id) return std::nullopt;
    out.sid.value = Pkcs7SignerIdentifieroMetadata::SubjectKeyIdentifier{common::Bytes(id->begin(), id->end())};
  }
  auto digest = der::read_algorithm_identifier(*si);
  if (!digest) return std::nullopt;
  out.digest_alg = other_named(digest->algorithm);
  auto signed_attrs = si->read_optional(Tag::context(0, true));
  if (!signed_attrs) return std::nullopt;
  if (*signed_attrs) {
    // Signed attributes are checked for form only and not kept in the finding.
    auto checked = cert_common::check_attributes(**signed_attrs);
    if (!checked) return std::nullopt;
  }
  auto signature_alg = der::read_algorithm_identifier(*si);
  if (!signature_alg) return std::nullopt;
  out.signature_alg = other_named(signature_alg->algorithm);
  auto signature = si->read_octet_string();
  if (!signature) return std::nullopt;
  out.signature.assign(signature->begin(), signature->end());
  auto unsigned_attrs = si->read_optional(Tag::context(1, true));
  if (!unsigned_attrs) return std::nullopt;
  if (*unsigned_attrs) {
    auto checked = cert_common::check_attributes(**unsigned_attrs);
    if (!checked) return std::nullopt;
  }
  auto end = si->finish();
  if (!end) return std::nullopt;
  return out;
}

std::optional<Pkcs7SignedDataMetadata> decode_signed_data(const Tlv& content) {
  auto sd = content.open();
  if (!sd) return std::nullopt;
  Pkcs7SignedDataMetadata out;
  auto version = read_cms_version(*sd);
  if (!version) return std::nullopt;
  out.version = *version;

  auto digest_set = sd->read(der::tags::kSet);
  if (!digest_set) return std::nullopt;
  // Only the algorithm OID of each AlgorithmIdentifier is kept; duplicate identifiers all stay.
  auto digests = read_set_of<der::ObjectIdentifier>(*digest_set, [](Reader& r, const Tlv&) {
    auto alg = der::read_algorithm_identifier(r);
    return alg ? std::optional(alg->algorithm) : std::nullopt;
  });
  if (!digests) return std::nullopt;
  for (const auto& [encoding, oid] : *digests) out.digest_algorithms.push_back(other_named(oid));

  // EncapsulatedContentInfo ::= SEQUENCE { eContentType, eContent [0] EXPLICIT OPTIONAL }
  auto eci = sd->read_sequence();
  if (!eci) return std::nullopt;
  auto content_type = eci->read_oid();
  if (!content_type) return std::nullopt;
  out.encapsulated_content_type = content_type->to_dotted();
  auto econtent = eci->read_optional(Tag::context(0, true));
  if (!econtent) return std::nullopt;
  // eContent, when present, must hold exactly one value, which is then dropped.
  if (*econtent) {
    auto inner = (*econtent)->open();
    if (!inner) return std::nullopt;
    auto value = inner->read_any();
    if (!value) return std::nullopt;
    auto end = inner->finish();
    if (!end) return std::nullopt;
  }
  auto eci_end = eci->finish();
  if (!eci_end) return std::nullopt;

  auto cert_set = sd->read_optional(Tag::context(0, true));
  if (!cert_set) return std::nullopt;
  // Absent and empty sets stay apart: an absent [0] leaves out.certificates empty as an optional,
  // while an empty set gives an empty list.
  std::optional<std::vector<std::pair<ByteView, bool>>> certificates;
  if (*cert_set) {
    certificates = read_set_of<bool>(**cert_set, read_certificate_choice);
    if (!certificates) return std::nullopt;
  }
  auto crl_set = sd->read_optional(Tag::context(1, true));
  if (!crl_set) return std::nullopt;
  std::optional<std::vector<std::pair<ByteView, bool>>> crls;
  if (*crl_set) {
    crls = read_set_of<bool>(**crl_set, read_revocation_choice);
    if (!crls) return std::nullopt;
  }
  auto signer_set = sd->read(der::tags::kSet);
  if (!signer_set) return std::nullopt;
  auto signers = read_set_of<Pkcs7SignerInfoMetadata>(*signer_set, read_signer_info);
  if (!signers) return std::nullopt;
  auto sd_end = sd->finish();
  if (!sd_end) return std::nullopt;

  // Every part decoded; now the embedded certificates and lists are read
  // as their own extractors read them, each failure only leaving one out.
  if (certificates) {
    // The list exists once the set was present, even if no certificate in it decodes below.
    out.certificates.emplace();
    for (const auto& [encoding, is_certificate] : *certificates) {
      // Attribute and other-format certificates were checked for form only and are not reported.
      if (!is_certificate) continue;
      auto cert = X509MatchAndExtract::certificate_from_der(encoding);
      // A certificate the X.509 extractor fails on or gives nothing for is left out, not the
      // finding.
      if (cert && *cert) out.certificates->push_back(std::move(**cert));
    }
  }
  if (crls) {
    out.crls.emplace();
    for (const auto& [encoding, is_list] : *crls) {
      // Every entry's encoding is handed to the CRL extractor; entries it gives no CRL finding for
      // are skipped.
      auto finding = CrlMatchAndExtract::extract_from_der(encoding);
      if (!finding || !*finding) continue;
      // Only a file-level CRL variant is kept; a null result or any other variant is skipped.
      const CryptographicMetadata* file = (*finding)->as_file_metadata();
      if (file == nullptr) continue;
      if (const auto* list = std::get_if<CryptographicMetadata::CertificateRevocationList>(&file->value))
        out.crls->push_back(list->value);
    }
  }
  // Signer infos appear in the canonical order of their encodings, not in file order.
  for (auto& [encoding, signer] : *signers) out.signer_info.push_back(std::move(signer));
  return out;
}

// RecipientIdentifier ::= CHOICE { issuerAndSerialNumber, subjectKeyIdentifier [0] }
std::optional<bool> read_recipient_identifier(Reader& r) {
  // Same choice as the signer identifier, but nothing is kept; true only marks success.
  if (r.peek_tag() == der::tags::kSequence) {
    auto ias = r.read_sequence();
    if (!ias) return std::nullopt;
    auto issuer = cert_common::read_name(*ias);
    if (!issuer) return std::nullopt;
    auto serial = ias->read_integer();
    if (!serial) return std::nullopt;
    auto end = ias->finish();
    if (!end) return std::nullopt;
    return true;
  }
  auto tlv = r.read(Tag::context(0, false));
  if (!tlv) return std::nullopt;
  auto id = der::decode_octet_string(*tlv);
  if (!id) return std::nullopt;
  return true;
}

// RecipientInfo: ktri in full; kari [1], kekri [2], pwri [3] and ori [4]
// for form only (they carry nothing the finding reports).
std::optional<bool> read_recipient_info(Reader& r, const Tlv& element) {
  // Only ktri is checked in depth: version, recipient identifier, key-encryption algorithm and
  // encrypted key, with nothing after them.
  if (element.tag == der::tags::kSequence) {
    auto ktri = r.read_sequence();
    if (!ktri) return std::nullopt;
    auto version = read_cms_version(*ktri);
    if (!version) return std::nullopt;
    auto rid = read_recipient_identifier(*ktri);
    if (!rid) return std::nullopt;
    auto alg = der::read_algorithm_identifier(*ktri);
    if (!alg) return std::nullopt;
    auto key = ktri->read_octet_string();
    if (!key) return std::nullopt;
    auto end = ktri->finish();
    if (!end) return std::nullopt;
    return true;
  }
  // Constructed [1] to [4] are consumed whole without looking inside.
  if (!is_context_constructed(element.tag, 1, 4)) return std::nullopt;
  auto tlv = r.read_any();
  if (!tlv) return std::nullopt;
  return true;
}

// Checks the whole EnvelopedData and gives only its version; nothing it reads is kept.
std::optional<std::uint32_t> decode_enveloped_data(const Tlv& content) {
  auto ed = content.open();
  if (!ed) return std::nullopt;
  auto version = read_cms_version(*ed);
  if (!version) return std::nullopt;
  // OriginatorInfo ::= SEQUENCE { certs [0] IMPLICIT CertificateSet OPTIONAL,
  //                               crls [1] IMPLICIT RevocationInfoChoices OPTIONAL }
  auto originator = ed->read_optional(Tag::context(0, true));
  if (!originator) return std::nullopt;
  if (*originator) {
    auto inner = (*originator)->open();
    if (!inner) return std::nullopt;
    auto certs = inner->read_optional(Tag::context(0, true));
    if (!certs) return std::nullopt;
    if (*certs && !read_set_of<bool>(**certs, read_certificate_choice)) return std::nullopt;
    auto crls = inner->read_optional(Tag::context(1, true));
    if (!crls) return std::nullopt;
    if (*crls && !read_set_of<bool>(**crls, read_revocation_choice)) return std::nullopt;
    auto end = inner->finish();
    if (!end) return std::nullopt;
  }
  auto recipient_set = ed->read(der::tags::kSet);
  if (!recipient_set) return std::nullopt;
  auto recipients = read_set_of<bool>(*recipient_set, read_recipient_info);
  if (!recipients) return std::nullopt;
  // At least one recipient is required; an empty SET gives no finding.
  if (recipients->empty()) return std::nullopt;
  // EncryptedContentInfo ::= SEQUENCE { contentType, contentEncryptionAlgorithm,
  //                                     encryptedContent [0] IMPLICIT OCTET STRING OPTIONAL }
  auto eci = ed->read_sequence();
  if (!eci) return std::nullopt;
  auto type = eci->read_oid();
  if (!type) return std::nullopt;
  auto alg = der::read_algorithm_identifier(*eci);
  if (!alg) return std::nullopt;
  // encryptedContent is a primitive [0] that may be absent; its bytes are neither decoded nor
  // kept.
  auto encrypted = eci->read_optional(Tag::context(0, false));
  if (!encrypted) return std::nullopt;
  auto eci_end = eci->finish();
  if (!eci_end) return std::nullopt;
  // Unprotected attributes are checked for form only, as signed attributes are.
  auto unprotected = ed->read_optional(Tag::context(1, true));
  if (!unprotected) return std::nullopt;
  if (*unprotected) {
    auto checked = cert_common::check_attributes(**unprotected);
    if (!checked) return std::nullopt;
  }
  auto end = ed->finish();
  if (!end) return std::nullopt;
  return *version;
}

}  // namespace

// Works on the OID's content octets, so the arc check is a byte comparison.
std::optional<Pkcs7DataType> Pkcs7DataType::from_oid(decoding::OidContent oid) {
  // 1.2.840.113549.1.7.n: the arc prefix, then one octet 1 to 8.
  static constexpr std::array<std::uint8_t, 8> kPrefix = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07};
  // Exactly one octet after the prefix, nine in all: a longer identifier under the same arc, or
  // the bare prefix, gives nothing.
  if (oid.size() != kPrefix.size() + 1 || !std::equal(kPrefix.begin(), kPrefix.end(), oid.begin())) return std::nullopt;
  const std::uint8_t last = oid.back();
  if (last < 1 || last > 8) return std::nullopt;
  // Arcs 1 to 8 map to the enum in declaration order; octet 2 gives index 1, SignedData.
  return Pkcs7DataType(static_cast<Kind>(last - 1));
}

ExtractResult Pkcs7MatchAndExtract::operation(std::string_view, const FileContents& content) {
  // Items that are not one complete DER object give an empty finding, not an error.
  if (auto der = complete_der_bytes(content)) return extract_from_der(*der);
  return Finding{};
}

Finding Pkcs7MatchAndExtract::extract_from_der(ByteView bytes) {
  // ContentInfo ::= SEQUENCE { contentType OID, content [0] EXPLICIT ANY }
  auto top = Reader::open(bytes);
  if (!top) return Finding{};
  auto info = top->read_sequence();
  // finish refuses any bytes after the ContentInfo.
  if (!info || !top->finish()) return Finding{};
  auto type_oid = info->read_oid();
  if (!type_oid) return Finding{};
  // Unlike the grammar's OPTIONAL, content is required here: a ContentInfo without [0] gives no
  // finding.
  auto explicit_content = info->read(Tag::context(0, true));
  if (!explicit_content || !info->finish()) return Finding{};
  auto inner = explicit_content->open();
  if (!inner) return Finding{};
  auto content = inner->read_any();
  // The explicit wrapper must hold a single SEQUENCE, which both decoders below expect.
  if (!content || !inner->finish() || content->tag != der::tags::kSequence) return Finding{};

  // The type is looked at only once the wrapper is known to be well formed.
  const auto type = Pkcs7DataType::from_oid(type_oid->content);
  if (!type) return Finding{};
  Pkcs7Metadata metadata;
  if (type->kind() == Pkcs7DataType::SignedData) {
    auto signed_data = decode_signed_data(*content);
    if (!signed_data) return Finding{};
    metadata.value = Pkcs7Metadata::SignedData{std::move(*signed_data)};
  } else if (type->kind() == Pkcs7DataType::EnvelopedData) {
    auto version = decode_enveloped_data(*content);
    if (!version) return Finding{};
    metadata.value = Pkcs7Metadata::EnvelopedData{model::Pkcs7EnvelopedDataMetadata{*version}};
  } else {
    // Data, digested, encrypted and the other types give no finding, even though their wrapper was
    // valid.
    return Finding{};
  }
  // The finding holds either the signed-data details or only the enveloped-data version.
  return std::make_unique<model::OnPremCryptographicMetadata>(
      CryptographicMetadata{CryptographicMetadata::Pkcs7{std::move(metadata)}});
}

}  // namespace quendrel::engine::extractors
