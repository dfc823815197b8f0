// Runs arbitrary bytes, as one in-memory file, through the certificate,
// trusted-certificate, request, revocation-list, key and parameter
// extractors, each asked `matches` and then `extract` as the pipeline asks
// them, all sharing one file context. Nothing may crash or hang; extract
// always succeeds; a finding is one of the kinds that extractor makes (or a
// Multiple of them) and renders as JSON; and the shared context gives the
// same answers as a fresh one, so no extractor disturbs the per-file state
// the others read.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/render.hpp"
#include "engine/contracts.hpp"
#include "engine/extractors/crl.hpp"
#include "engine/extractors/csr.hpp"
#include "engine/extractors/ec.hpp"
#include "engine/extractors/ed25519.hpp"
#include "engine/extractors/encrypted.hpp"
#include "engine/extractors/params.hpp"
#include "engine/extractors/rsa.hpp"
#include "engine/extractors/trusted_cert.hpp"
#include "engine/extractors/x509.hpp"
#include "fuzz_check.hpp"
#include "model/finding.hpp"
#include "model/scanned_object.hpp"

namespace {

// The file's bytes, served whole or as a prefix, as the caching reader does.
class MemoryReader final : public quendrel::engine::ContentReader {
 public:
  explicit MemoryReader(quendrel::engine::ByteChunk bytes) : bytes_(std::move(bytes)) {}

  quendrel::common::Result<quendrel::engine::ByteChunk, quendrel::common::IoError> read() override { return bytes_; }
  quendrel::common::Result<quendrel::common::Bytes, quendrel::common::IoError> read_prefix(std::size_t n) override {
    const auto len = static_cast<std::ptrdiff_t>(std::min(n, bytes_->size()));
    return quendrel::common::Bytes(bytes_->begin(), bytes_->begin() + len);
  }
  quendrel::common::Result<std::optional<std::uint64_t>, quendrel::common::IoError> size() override {
    return std::optional<std::uint64_t>(bytes_->size());
  }
  quendrel::common::Result<quendrel::model::Permissions, quendrel::common::IoError> permissions() override {
    return quendrel::model::Permissions{};
  }
  quendrel::common::Result<quendrel::engine::FileTime, quendrel::common::IoError> modification_date_time() override {
    return quendrel::engine::FileTime{};
  }

 private:
  quendrel::engine::ByteChunk bytes_;
};

enum class Kind : std::uint8_t { Certificate, Trusted, Request, Revocation, Key, Parameters };

bool is_kind(const quendrel::model::CryptographicMetadata& finding, Kind kind) {
  using C = quendrel::model::CryptographicMetadata;
  switch (kind) {
    case Kind::Certificate: return std::holds_alternative<C::Certificate>(finding.value);
    case Kind::Trusted: return std::holds_alternative<C::TrustedCertificate>(finding.value);
    case Kind::Request: return std::holds_alternative<C::CertificateSigningRequest>(finding.value);
    case Kind::Revocation: return std::holds_alternative<C::CertificateRevocationList>(finding.value);
    case Kind::Key:
      return std::holds_alternative<C::PublicKey>(finding.value) ||
             std::holds_alternative<C::PrivateKey>(finding.value);
    case Kind::Parameters: return std::holds_alternative<C::Parameters>(finding.value);
  }
  return false;
}

void check_finding(const quendrel::engine::Finding& finding, Kind kind) {
  if (!finding) return;
  const quendrel::model::CryptographicMetadata* file = finding->as_file_metadata();
  FUZZ_CHECK(file != nullptr);
  if (const auto* multiple = std::get_if<quendrel::model::CryptographicMetadata::Multiple>(&file->value)) {
    FUZZ_CHECK(multiple->value.size() >= 2);
    for (const auto& item : multiple->value) FUZZ_CHECK(is_kind(item, kind));
  } else {
    FUZZ_CHECK(is_kind(*file, kind));
  }
  FUZZ_CHECK(!quendrel::common::to_json(*finding).empty());
}

struct Entry {
  const quendrel::engine::MatchAndExtract* extractor;
  Kind kind;
};

// The JSON of matches + extract, or nullopt when the file is not matched.
std::optional<std::string> run(const Entry& e, quendrel::engine::ContentReader& reader,
                               quendrel::engine::FileContext& context) {
  if (!e.extractor->matches("fuzz/input", reader, context)) return std::nullopt;
  auto result = e.extractor->extract("fuzz/input", reader, context);
  FUZZ_CHECK(result.has_value());
  check_finding(*result, e.kind);
  return *result ? quendrel::common::to_json(**result) : std::string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const quendrel::engine::extractors::X509MatchAndExtract x509;
  static const quendrel::engine::extractors::TrustedCertMatchAndExtract trusted;
  static const quendrel::engine::extractors::CsrMatchAndExtract csr;
  static const quendrel::engine::extractors::CrlMatchAndExtract crl;
  static const quendrel::engine::extractors::RsaMatchAndExtract rsa;
  static const quendrel::engine::extractors::EcMatchAndExtract ec;
  static const quendrel::engine::extractors::Ed25519MatchAndExtract ed25519;
  static const quendrel::engine::extractors::EncryptedMatchAndExtract encrypted;
  static const quendrel::engine::extractors::DhParamsMatchAndExtract dh_params;
  static const quendrel::engine::extractors::EcParamsMatchAndExtract ec_params;
  static const std::array<Entry, 10> entries = {{
      {&x509, Kind::Certificate},
      {&trusted, Kind::Trusted},
      {&csr, Kind::Request},
      {&crl, Kind::Revocation},
      {&rsa, Kind::Key},
      {&ec, Kind::Key},
      {&ed25519, Kind::Key},
      {&encrypted, Kind::Key},
      {&dh_params, Kind::Parameters},
      {&ec_params, Kind::Parameters},
  }};

  const auto bytes = std::make_shared<const quendrel::platform::ByteBuffer>(data, data + size);
  MemoryReader reader(bytes);
  quendrel::engine::FileContext shared;
  for (const Entry& e : entries) {
    const auto together = run(e, reader, shared);
    MemoryReader own_reader(bytes);
    quendrel::engine::FileContext own;
    FUZZ_CHECK(run(e, own_reader, own) == together);
  }
  return 0;
}
