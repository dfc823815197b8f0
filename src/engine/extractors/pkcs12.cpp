#include "engine/extractors/pkcs12.hpp"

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

// The PKCS#7 content types other than data (1.2.840.113549.1.7.2 to .8).
bool is_non_data_pkcs7_type(const der::ObjectIdentifier& oid) {
  for (std::uint64_t arc = 2; arc <= 8; ++arc) {
    if (oid.has_arcs({1, 2, 840, 113549, 1, 7, arc})) return true;
  }
  return false;
}

// The MAC digest algorithm: the NIST hash arcs 2.16.840.1.101.3.4.2.1 to .12;
// anything else, SHA-1 included, as Other named by its identifier.
Alg mac_algorithm(const der::ObjectIdentifier& oid) {
  struct Row {
    std::uint64_t arc;
    Alg alg;
  };
  const std::array<Row, 12> rows = {{
      {1, Alg::Sha{256}},
      {2, Alg::Sha{384}},
      {3, Alg::Sha{512}},
      {4, Alg::Sha{224}},
      {5, Alg::Sha{512}},  // SHA-512/224
      {6, Alg::Sha{512}},  // SHA-512/256
      {7, Alg::Sha3{224}},
      {8, Alg::Sha3{256}},
      {9, Alg::Sha3{384}},
      {10, Alg::Sha3{512}},
      {11, Alg::Shake{128}},
      {12, Alg::Shake{256}},
  }};
  for (const auto& row : rows) {
    if (oid.has_arcs({2, 16, 840, 1, 101, 3, 4, 2, row.arc})) return row.alg;
  }
  return Alg::Other{0, oid.to_dotted(), std::nullopt};
}

struct ContentInfo {
  der::ObjectIdentifier content_type;
  std::optional<der::Tlv> content;  // the value inside [0] EXPLICIT
};

// ContentInfo ::= SEQUENCE { contentType OBJECT IDENTIFIER,
//                            content [0] EXPLICIT ANY OPTIONAL }
std::optional<ContentInfo> read_content_info(der::Reader& r) {
  auto seq = r.read_sequence();
  if (!seq) return std::nullopt;
  auto type = seq->read_oid();
  if (!type) return std::nullopt;
  ContentInfo out{*type, std::nullopt};
  auto wrapper = seq->read_optional(der::Tag::context(0, true));
  if (!wrapper) return std::nullopt;
  if (*wrapper) {
    auto inner = (*wrapper)->open();
    if (!inner) return std::nullopt;
    auto value = inner->read_any();
    if (!value || !inner->at_end()) return std::nullopt;
    out.content = *value;
  }
  if (!seq->at_end()) return std::nullopt;
  return out;
}

// MacData ::= SEQUENCE { mac DigestInfo, macSalt OCTET STRING,
//                        iterations INTEGER DEFAULT 1 }
// DigestInfo ::= SEQUENCE { digestAlgorithm AlgorithmIdentifier,
//                           digest OCTET STRING }
std::optional<model::Pkcs12MacMetadata> read_mac_data(der::Reader& r) {
  auto mac_data = r.read_sequence();
  if (!mac_data) return std::nullopt;
  auto digest_info = mac_data->read_sequence();
  if (!digest_info) return std::nullopt;
  auto alg = der::read_algorithm_identifier(*digest_info);
  if (!alg) return std::nullopt;
  auto digest = digest_info->read_octet_string();
  if (!digest || !digest_info->at_end()) return std::nullopt;
  if (!mac_data->read_octet_string()) return std::nullopt;
  if (!mac_data->at_end()) {
    auto iterations = mac_data->read_integer();
    if (!iterations || iterations->is_negative() || !mac_data->at_end()) return std::nullopt;
  }
  return model::Pkcs12MacMetadata{mac_algorithm(alg->algorithm), common::Bytes(digest->begin(), digest->end())};
}

}  // namespace

std::optional<model::Pkcs12Metadata> Pkcs12MatchAndExtract::decode(ByteView bytes) {
  // PFX ::= SEQUENCE { version INTEGER {v3(3)}, authSafe ContentInfo,
  //                    macData MacData OPTIONAL }
  auto top = der::Reader::open(bytes);
  if (!top) return std::nullopt;
  auto pfx = top->read_sequence();
  if (!pfx || !top->at_end()) return std::nullopt;
  auto version = pfx->read_integer();
  if (!version || version->to_u64() != std::optional<std::uint64_t>(3)) return std::nullopt;
  auto auth_safe = read_content_info(*pfx);
  if (!auth_safe) return std::nullopt;
  std::optional<model::Pkcs12MacMetadata> mac;
  if (!pfx->at_end()) {
    mac = read_mac_data(*pfx);
    if (!mac || !pfx->at_end()) return std::nullopt;
  }

  // The authSafe content must be an OCTET STRING (password integrity mode);
  // in public-key mode it is signedData and gives no finding.
  if (!auth_safe->content || auth_safe->content->tag != der::tags::kOctetString) return std::nullopt;
  // The whole value is walked only now: most values asked about are other
  // objects, which the fields above refuse at once.
  if (!der::check_is_complete_der(bytes)) return std::nullopt;
  auto octets = der::decode_octet_string(*auth_safe->content);
  if (!octets) return std::nullopt;

  // AuthenticatedSafe ::= SEQUENCE OF ContentInfo, itself DER throughout.
  if (!der::check_is_complete_der(*octets)) return std::nullopt;
  auto safe_top = der::Reader::open(*octets);
  if (!safe_top) return std::nullopt;
  auto safe = safe_top->read_sequence();
  if (!safe || !safe_top->at_end()) return std::nullopt;
  bool encrypted = false;
  while (!safe->at_end()) {
    auto info = read_content_info(*safe);
    if (!info) return std::nullopt;
    if (is_non_data_pkcs7_type(info->content_type)) encrypted = true;
  }
  return model::Pkcs12Metadata{encrypted, std::move(mac)};
}

bool Pkcs12MatchAndExtract::matches(std::string_view path, engine::ContentReader& content_reader,
                                    engine::FileContext& file_context) const {
  return match_pem_or_der(path, content_reader, file_context);
}

engine::ExtractResult Pkcs12MatchAndExtract::operation(std::string_view, const FileContents& content) {
  if (auto der = complete_der_bytes(content)) return extract_from_der(*der);
  return key_common::no_finding();
}

engine::ExtractResult Pkcs12MatchAndExtract::extract_from_der(ByteView der) {
  auto metadata = decode(der);
  if (!metadata) return key_common::no_finding();
  return key_common::make_finding(
      model::CryptographicMetadata{model::CryptographicMetadata::Pkcs12{std::move(*metadata)}});
}

}  // namespace quendrel::engine::extractors
