/*
 * Recognises a certificate followed by an OpenSSL trust section and reports it with the usages the
 * section allows and rejects. operation takes raw bytes or a PEM block with a matching label,
 * reads one certificate to learn its length, and passes the certificate bytes and any trailing
 * bytes on. extract_from_cert_and_usage_bytes decodes the certificate through X509MatchAndExtract
 * and attaches the decoded trust section. Usage object identifiers are looked up in a table built
 * once on first use, and unlisted ones are kept as dotted text.
 */
#include "engine/extractors/trusted_cert.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "engine/der/der.hpp"
#include "engine/extractors/cert_common.hpp"
#include "engine/extractors/x509.hpp"
#include "engine/sniff.hpp"
#include "engine/split.hpp"
#include "model/finding.hpp"

namespace quendrel::engine::extractors {

using engine::ExtractResult;
using engine::Finding;
using model::CryptographicMetadata;
using model::ExtendedKeyUsage;
using model::ExtendedUsage;

namespace {

struct UsageRow {
  std::vector<std::uint8_t> oid;  // DER contents octets
  ExtendedKeyUsage usage;
};

// The function-local static is built once, on the first call. Each row is stored as DER contents
// octets so that it compares directly with a decoded OidContent. A row whose encoding fails is
// dropped.
const std::vector<UsageRow>& extended_key_usage_oid_map() {
  static const std::vector<UsageRow> table = [] {
    const std::array<std::pair<std::uint64_t, ExtendedKeyUsage>, 6> rows = {{
        {1, ExtendedKeyUsage{ExtendedKeyUsage::ServerAuth{}}},
        {2, ExtendedKeyUsage{ExtendedKeyUsage::ClientAuth{}}},
        {3, ExtendedKeyUsage{ExtendedKeyUsage::CodeSigning{}}},
        {4, ExtendedKeyUsage{ExtendedKeyUsage::EmailProtection{}}},
        {8, ExtendedKeyUsage{ExtendedKeyUsage::TimeStamping{}}},
        {9, ExtendedKeyUsage{ExtendedKeyUsage::OcspSigning{}}},
    }};
    std::vector<UsageRow> out;
    for (const auto& [last, usage] : rows) {
      const std::array<std::uint64_t, 9> arcs = {1, 3, 6, 1, 5, 5, 7, 3, last};
      if (auto content = der::encode_oid(arcs)) out.push_back({std::move(*content), usage});
    }
    return out;
  }();
  return table;
}

// SEQUENCE OF OBJECT IDENTIFIER, given the contents of the (possibly
// implicitly tagged) sequence.
std::optional<std::vector<ExtendedKeyUsage>> read_usage_list(const der::Tlv& list) {
  // open reads the contents without checking the tag, so the same code serves the [0] implicitly
  // tagged reject list.
  auto reader = list.open();
  if (!reader) return std::nullopt;
  std::vector<ExtendedKeyUsage> out;
  while (!reader->at_end()) {
    auto oid = reader->read_oid();
    if (!oid) return std::nullopt;
    // An unlisted identifier does not fail the list; it becomes Unknown.
    out.push_back(TrustedCertMatchAndExtract::extended_key_usage_from_oid(oid->content));
  }
  return out;
}

}  // namespace

// The file path is not used.
ExtractResult TrustedCertMatchAndExtract::operation(std::string_view, const FileContents& content) {
  ByteView bytes;
  if (const auto* raw = std::get_if<RawBytes>(&content)) {
    bytes = raw->bytes;
  } else if (const auto* pem = std::get_if<FileContentsPemBlock>(&content);
             pem && pem->pem.label.find("TRUSTED CERTIFICATE") != std::string::npos) {
    bytes = pem->pem.contents;
  } else {
    // CompleteDer, NetworkLog and PEM blocks with other labels give an empty finding.
    return Finding{};
  }
  auto reader = der::Reader::open(bytes);
  if (!reader) return Finding{};
  auto cert = cert_common::read_certificate(*reader);
  if (!cert) return Finding{};
  const ByteView certificate = cert->encoding.encoding;
  std::optional<ByteView> trust_section;
  // The certificate is the first value in `bytes`, so everything after its encoding is the trust
  // section. With nothing after it, trust_section stays empty, which differs from an empty
  // section.
  if (!reader->at_end()) trust_section = bytes.subspan(certificate.size());
  return extract_from_cert_and_usage_bytes(certificate, trust_section);
}

ExtractResult TrustedCertMatchAndExtract::extract_from_cert_and_usage_bytes(ByteView certificate,
                                                                            std::optional<ByteView> trust_section) {
  auto cert = X509MatchAndExtract::certificate_from_der(certificate);
  if (!cert) return std::unexpected(cert.error());
  // Bytes that do not read as a certificate give an empty finding, not an error.
  if (!*cert) return Finding{};
  model::TrustedCertificateMetadata out;
  out.certificate = std::move(**cert);
  // A trust section that does not decode leaves the usages unset, but the certificate is still
  // reported.
  if (trust_section) out.extended_usage = decode_trust_section(*trust_section);
  return std::make_unique<model::OnPremCryptographicMetadata>(
      CryptographicMetadata{CryptographicMetadata::TrustedCertificate{std::move(out)}});
}

std::optional<ExtendedUsage> TrustedCertMatchAndExtract::decode_trust_section(ByteView bytes) {
  // As OpenSSL writes it: SEQUENCE { trust SEQUENCE OF OID, reject [0]
  // IMPLICIT SEQUENCE OF OID, alias UTF8String, keyid OCTET STRING, other [1]
  // IMPLICIT SEQUENCE OF AlgorithmIdentifier }, each optional, in that order,
  // and nothing else.
  auto top = der::Reader::open(bytes);
  if (!top) return std::nullopt;
  auto section = top->read_sequence();
  // finish rejects any bytes after the outer SEQUENCE.
  if (!section || !top->finish()) return std::nullopt;

  ExtendedUsage out;
  // An empty outer optional means the input is malformed. An empty inner optional means the
  // element is absent.
  auto trust = section->read_optional(der::tags::kSequence);
  if (!trust) return std::nullopt;
  if (*trust) {
    out.allowed_usages = read_usage_list(**trust);
    if (!out.allowed_usages) return std::nullopt;
  }
  auto reject = section->read_optional(der::Tag::context(0, true));
  if (!reject) return std::nullopt;
  if (*reject) {
    out.rejected_usages = read_usage_list(**reject);
    if (!out.rejected_usages) return std::nullopt;
  }
  auto alias = section->read_optional(der::tags::kUtf8String);
  // The alias must be valid UTF-8 but is not kept. keyid is only read.
  if (!alias || (*alias && !der::decode_utf8_string(**alias))) return std::nullopt;
  auto keyid = section->read_optional(der::tags::kOctetString);
  if (!keyid) return std::nullopt;
  auto other = section->read_optional(der::Tag::context(1, true));
  if (!other) return std::nullopt;
  if (*other) {
    auto algorithms = (*other)->open();
    if (!algorithms) return std::nullopt;
    // Each AlgorithmIdentifier is only checked for shape.
    while (!algorithms->at_end())
      if (!der::read_algorithm_identifier(*algorithms)) return std::nullopt;
  }
  // The optional elements are read in a fixed order, so an element that is out of order or unknown
  // is left unread and fails here.
  if (!section->finish()) return std::nullopt;
  return out;
}

ExtendedKeyUsage TrustedCertMatchAndExtract::extended_key_usage_from_oid(decoding::OidContent oid) {
  for (const UsageRow& row : extended_key_usage_oid_map())
    if (std::ranges::equal(row.oid, oid)) return row.usage;
  return ExtendedKeyUsage{ExtendedKeyUsage::Unknown{der::ObjectIdentifier{oid}.to_dotted()}};
}

}  // namespace quendrel::engine::extractors
