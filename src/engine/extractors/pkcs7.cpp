#include "engine/extractors/pkcs7.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "engine/der/der.hpp"
#include "engine/extractors/cert_common.hpp"
#include "engine/extractors/crl.hpp"
#include "engine/extractors/x509.hpp"
#include "engine/sniff.hpp"
#include "engine/split.hpp"
#include "model/finding.hpp"

namespace scanner_core_common_impls {

using fs_scan_models::CryptographicAlgorithm;
using fs_scan_models::CryptographicMetadata;
using fs_scan_models::Pkcs7Metadata;
using fs_scan_models::Pkcs7SignedDataMetadata;
using fs_scan_models::Pkcs7SignerIdentifieroMetadata;
using fs_scan_models::Pkcs7SignerInfoMetadata;
using scanner_core_traits::ExtractResult;
using scanner_core_traits::Finding;

namespace {

using der::Reader;
using der::Tag;
using der::Tlv;

// Every step either succeeds or makes the whole structure undecodable.
#define P7_TRY(var, expr) \
  auto var = (expr);      \
  if (!var) return std::nullopt

CryptographicAlgorithm other_named(const der::ObjectIdentifier& oid) {
  return CryptographicAlgorithm::Other{.size = 0, .name = oid.to_dotted(), .curve = std::nullopt};
}

// CMSVersion ::= INTEGER { v0(0) .. v5(5) }
std::optional<std::uint32_t> read_cms_version(Reader& r) {
  P7_TRY(number, r.read_integer());
  const auto v = number->to_u64();
  if (!v || *v > 5) return std::nullopt;
  return static_cast<std::uint32_t>(*v);
}

// A SET OF's elements as the callback reads them off the set's contents,
// then put in canonical order. Equal elements are all kept.
template <class T, class ReadOne>
std::optional<std::vector<std::pair<ByteView, T>>> read_set_of(const Tlv& set, ReadOne read_one) {
  auto reader = set.open();
  if (!reader) return std::nullopt;
  std::vector<std::pair<ByteView, T>> out;
  while (!reader->at_end()) {
    Reader peek = *reader;
    auto element = peek.read_any();
    if (!element) return std::nullopt;
    std::optional<T> value = read_one(*reader, *element);
    // The callback must consume exactly the element it was shown.
    if (!value || reader->offset() != element->offset + element->encoding.size()) return std::nullopt;
    out.emplace_back(element->encoding, std::move(*value));
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    return der::compare_set_of_encodings(a.first, b.first) < 0;
  });
  return out;
}

bool is_context_constructed(const Tag& tag, std::uint32_t low, std::uint32_t high) {
  return tag.cls == der::TagClass::ContextSpecific && tag.constructed && tag.number >= low && tag.number <= high;
}

// CertificateChoices: true for a certificate, false for the other choices,
// which are checked for form only and not reported.
std::optional<bool> read_certificate_choice(Reader& r, const Tlv& element) {
  if (element.tag == der::tags::kSequence) {
    P7_TRY(cert, cert_common::read_certificate(r));
    return true;
  }
  // extendedCertificate [0], v1AttrCert [1], v2AttrCert [2], other [3].
  if (!is_context_constructed(element.tag, 0, 3)) return std::nullopt;
  P7_TRY(tlv, r.read_any());
  if (tlv->tag.number == 3) {
    // OtherCertificateFormat ::= SEQUENCE { otherCertFormat OID, otherCert ANY }
    P7_TRY(inner, tlv->open());
    P7_TRY(format, inner->read_oid());
    P7_TRY(value, inner->read_any());
    P7_TRY(end, inner->finish());
  }
  return false;
}

// RevocationInfoChoice: crl CertificateList, or other [1] IMPLICIT
// OtherRevocationInfoFormat.
std::optional<bool> read_revocation_choice(Reader& r, const Tlv& element) {
  if (element.tag == der::tags::kSequence) {
    P7_TRY(list, cert_common::read_certificate_list(r));
    return true;
  }
  if (!is_context_constructed(element.tag, 1, 1)) return std::nullopt;
  P7_TRY(tlv, r.read_any());
  P7_TRY(inner, tlv->open());
  P7_TRY(format, inner->read_oid());
  P7_TRY(value, inner->read_any());
  P7_TRY(end, inner->finish());
  return false;
}

std::optional<Pkcs7SignerInfoMetadata> read_signer_info(Reader& r, const Tlv&) {
  P7_TRY(si, r.read_sequence());
  Pkcs7SignerInfoMetadata out;
  P7_TRY(version, read_cms_version(*si));
  out.version = *version;
  // SignerIdentifier ::= CHOICE { issuerAndSerialNumber, subjectKeyIdentifier [0] }
  if (si->peek_tag() == der::tags::kSequence) {
    P7_TRY(ias, si->read_sequence());
    P7_TRY(issuer, cert_common::read_name(*ias));
    P7_TRY(serial, ias->read_integer());
    P7_TRY(end, ias->finish());
    Pkcs7SignerIdentifieroMetadata::IssuerAndSerialNumber sid;
    for (const cert_common::Rdn& rdn : *issuer) sid.name.push_back(cert_common::rdn_to_rfc4514(rdn));
    sid.serial_number.assign(serial->content.begin(), serial->content.end());
    out.sid.value = std::move(sid);
  } else {
    P7_TRY(tlv, si->read(Tag::context(0, false)));
    P7_TRY(id, der::decode_octet_string(*tlv));
    out.sid.value = Pkcs7SignerIdentifieroMetadata::SubjectKeyIdentifier{common::Bytes(id->begin(), id->end())};
  }
  P7_TRY(digest, der::read_algorithm_identifier(*si));
  out.digest_alg = other_named(digest->algorithm);
  P7_TRY(signed_attrs, si->read_optional(Tag::context(0, true)));
  if (*signed_attrs) {
    P7_TRY(checked, cert_common::check_attributes(**signed_attrs));
  }
  P7_TRY(signature_alg, der::read_algorithm_identifier(*si));
  out.signature_alg = other_named(signature_alg->algorithm);
  P7_TRY(signature, si->read_octet_string());
  out.signature.assign(signature->begin(), signature->end());
  P7_TRY(unsigned_attrs, si->read_optional(Tag::context(1, true)));
  if (*unsigned_attrs) {
    P7_TRY(checked, cert_common::check_attributes(**unsigned_attrs));
  }
  P7_TRY(end, si->finish());
  return out;
}

std::optional<Pkcs7SignedDataMetadata> decode_signed_data(const Tlv& content) {
  P7_TRY(sd, content.open());
  Pkcs7SignedDataMetadata out;
  P7_TRY(version, read_cms_version(*sd));
  out.version = *version;

  P7_TRY(digest_set, sd->read(der::tags::kSet));
  P7_TRY(digests, read_set_of<der::ObjectIdentifier>(*digest_set, [](Reader& r, const Tlv&) {
    auto alg = der::read_algorithm_identifier(r);
    return alg ? std::optional(alg->algorithm) : std::nullopt;
  }));
  for (const auto& [encoding, oid] : *digests) out.digest_algorithms.push_back(other_named(oid));

  // EncapsulatedContentInfo ::= SEQUENCE { eContentType, eContent [0] EXPLICIT OPTIONAL }
  P7_TRY(eci, sd->read_sequence());
  P7_TRY(content_type, eci->read_oid());
  out.encapsulated_content_type = content_type->to_dotted();
  P7_TRY(econtent, eci->read_optional(Tag::context(0, true)));
  if (*econtent) {
    P7_TRY(inner, (*econtent)->open());
    P7_TRY(value, inner->read_any());
    P7_TRY(end, inner->finish());
  }
  P7_TRY(eci_end, eci->finish());

  P7_TRY(cert_set, sd->read_optional(Tag::context(0, true)));
  std::optional<std::vector<std::pair<ByteView, bool>>> certificates;
  if (*cert_set) {
    certificates = read_set_of<bool>(**cert_set, read_certificate_choice);
    if (!certificates) return std::nullopt;
  }
  P7_TRY(crl_set, sd->read_optional(Tag::context(1, true)));
  std::optional<std::vector<std::pair<ByteView, bool>>> crls;
  if (*crl_set) {
    crls = read_set_of<bool>(**crl_set, read_revocation_choice);
    if (!crls) return std::nullopt;
  }
  P7_TRY(signer_set, sd->read(der::tags::kSet));
  P7_TRY(signers, read_set_of<Pkcs7SignerInfoMetadata>(*signer_set, read_signer_info));
  P7_TRY(sd_end, sd->finish());

  // Every part decoded; now the embedded certificates and lists are read
  // as their own extractors read them, each failure only leaving one out.
  if (certificates) {
    out.certificates.emplace();
    for (const auto& [encoding, is_certificate] : *certificates) {
      if (!is_certificate) continue;
      auto cert = X509MatchAndExtract::certificate_from_der(encoding);
      if (cert && *cert) out.certificates->push_back(std::move(**cert));
    }
  }
  if (crls) {
    out.crls.emplace();
    for (const auto& [encoding, is_list] : *crls) {
      auto finding = CrlMatchAndExtract::extract_from_der(encoding);
      if (!finding || !*finding) continue;
      const CryptographicMetadata* file = (*finding)->as_file_metadata();
      if (file == nullptr) continue;
      if (const auto* list = std::get_if<CryptographicMetadata::CertificateRevocationList>(&file->value))
        out.crls->push_back(list->value);
    }
  }
  for (auto& [encoding, signer] : *signers) out.signer_info.push_back(std::move(signer));
  return out;
}

// RecipientIdentifier ::= CHOICE { issuerAndSerialNumber, subjectKeyIdentifier [0] }
std::optional<bool> read_recipient_identifier(Reader& r) {
  if (r.peek_tag() == der::tags::kSequence) {
    P7_TRY(ias, r.read_sequence());
    P7_TRY(issuer, cert_common::read_name(*ias));
    P7_TRY(serial, ias->read_integer());
    P7_TRY(end, ias->finish());
    return true;
  }
  P7_TRY(tlv, r.read(Tag::context(0, false)));
  P7_TRY(id, der::decode_octet_string(*tlv));
  return true;
}

// RecipientInfo: ktri in full; kari [1], kekri [2], pwri [3] and ori [4]
// for form only (they carry nothing the finding reports).
std::optional<bool> read_recipient_info(Reader& r, const Tlv& element) {
  if (element.tag == der::tags::kSequence) {
    P7_TRY(ktri, r.read_sequence());
    P7_TRY(version, read_cms_version(*ktri));
    P7_TRY(rid, read_recipient_identifier(*ktri));
    P7_TRY(alg, der::read_algorithm_identifier(*ktri));
    P7_TRY(key, ktri->read_octet_string());
    P7_TRY(end, ktri->finish());
    return true;
  }
  if (!is_context_constructed(element.tag, 1, 4)) return std::nullopt;
  P7_TRY(tlv, r.read_any());
  return true;
}

std::optional<std::uint32_t> decode_enveloped_data(const Tlv& content) {
  P7_TRY(ed, content.open());
  P7_TRY(version, read_cms_version(*ed));
  // OriginatorInfo ::= SEQUENCE { certs [0] IMPLICIT CertificateSet OPTIONAL,
  //                               crls [1] IMPLICIT RevocationInfoChoices OPTIONAL }
  P7_TRY(originator, ed->read_optional(Tag::context(0, true)));
  if (*originator) {
    P7_TRY(inner, (*originator)->open());
    P7_TRY(certs, inner->read_optional(Tag::context(0, true)));
    if (*certs && !read_set_of<bool>(**certs, read_certificate_choice)) return std::nullopt;
    P7_TRY(crls, inner->read_optional(Tag::context(1, true)));
    if (*crls && !read_set_of<bool>(**crls, read_revocation_choice)) return std::nullopt;
    P7_TRY(end, inner->finish());
  }
  P7_TRY(recipient_set, ed->read(der::tags::kSet));
  P7_TRY(recipients, read_set_of<bool>(*recipient_set, read_recipient_info));
  if (recipients->empty()) return std::nullopt;
  // EncryptedContentInfo ::= SEQUENCE { contentType, contentEncryptionAlgorithm,
  //                                     encryptedContent [0] IMPLICIT OCTET STRING OPTIONAL }
  P7_TRY(eci, ed->read_sequence());
  P7_TRY(type, eci->read_oid());
  P7_TRY(alg, der::read_algorithm_identifier(*eci));
  P7_TRY(encrypted, eci->read_optional(Tag::context(0, false)));
  P7_TRY(eci_end, eci->finish());
  P7_TRY(unprotected, ed->read_optional(Tag::context(1, true)));
  if (*unprotected) {
    P7_TRY(checked, cert_common::check_attributes(**unprotected));
  }
  P7_TRY(end, ed->finish());
  return *version;
}

#undef P7_TRY

}  // namespace

std::optional<Pkcs7DataType> Pkcs7DataType::from_oid(OidContent oid) {
  // 1.2.840.113549.1.7.n: the arc prefix, then one octet 1 to 8.
  static constexpr std::array<std::uint8_t, 8> kPrefix = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07};
  if (oid.size() != kPrefix.size() + 1 || !std::equal(kPrefix.begin(), kPrefix.end(), oid.begin()))
    return std::nullopt;
  const std::uint8_t last = oid.back();
  if (last < 1 || last > 8) return std::nullopt;
  return Pkcs7DataType(static_cast<Kind>(last - 1));
}

bool Pkcs7MatchAndExtract::matches(std::string_view path, scanner_core_traits::ContentReader& content_reader,
                                   scanner_core_traits::FileContext& file_context) const {
  return match_pem_or_der(path, content_reader, file_context);
}

ExtractResult Pkcs7MatchAndExtract::operation(std::string_view, const FileContents& content) {
  if (auto der = complete_der_bytes(content)) return extract_from_der(*der);
  return Finding{};
}

Finding Pkcs7MatchAndExtract::extract_from_der(ByteView bytes) {
  // ContentInfo ::= SEQUENCE { contentType OID, content [0] EXPLICIT ANY }
  auto top = Reader::open(bytes);
  if (!top) return Finding{};
  auto info = top->read_sequence();
  if (!info || !top->finish()) return Finding{};
  auto type_oid = info->read_oid();
  if (!type_oid) return Finding{};
  auto explicit_content = info->read(Tag::context(0, true));
  if (!explicit_content || !info->finish()) return Finding{};
  auto inner = explicit_content->open();
  if (!inner) return Finding{};
  auto content = inner->read_any();
  if (!content || !inner->finish() || content->tag != der::tags::kSequence) return Finding{};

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
    metadata.value = Pkcs7Metadata::EnvelopedData{fs_scan_models::Pkcs7EnvelopedDataMetadata{*version}};
  } else {
    return Finding{};
  }
  return std::make_unique<fs_scan_models::OnPremCryptographicMetadata>(
      CryptographicMetadata{CryptographicMetadata::Pkcs7{std::move(metadata)}});
}

}  // namespace scanner_core_common_impls
