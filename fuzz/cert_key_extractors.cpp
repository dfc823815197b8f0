// Runs arbitrary bytes, as one in-memory file, through the certificate,
// trusted-certificate, request, revocation-list, key and parameter
// extractors, each asked `matches` and then `extract` as the pipeline asks
// them, all sharing one file context. Nothing may crash or hang; extract
// always succeeds; a finding is one of the kinds that extractor makes (or a
// Multiple of them) and renders as JSON; and the shared context gives the
// same answers as a fresh one, so no extractor disturbs the per-file state
// the others read.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <array>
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
#include "model/finding.hpp"
#include "model/scanned_object.hpp"
#include "fuzz_check.hpp"
#include "model/finding.hpp"

namespace core = scanner_core_traits;
namespace impls = scanner_core_common_impls;
namespace m = fs_scan_models;

namespace {

// The file's bytes, served whole or as a prefix, as the caching reader does.
class MemoryReader final : public core::ContentReader {
 public:
  explicit MemoryReader(core::ByteChunk bytes) : bytes_(std::move(bytes)) {}

  common::Result<core::ByteChunk, common::IoError> read() override { return bytes_; }
  common::Result<common::Bytes, common::IoError> read_prefix(std::size_t n) override {
    const auto len = static_cast<std::ptrdiff_t>(std::min(n, bytes_->size()));
    return common::Bytes(bytes_->begin(), bytes_->begin() + len);
  }
  common::Result<std::optional<std::uint64_t>, common::IoError> size() override {
    return std::optional<std::uint64_t>(bytes_->size());
  }
  common::Result<m::Permissions, common::IoError> permissions() override { return m::Permissions{}; }
  common::Result<core::FileTime, common::IoError> modification_date_time() override { return core::FileTime{}; }

 private:
  core::ByteChunk bytes_;
};

enum class Kind : std::uint8_t { Certificate, Trusted, Request, Revocation, Key, Parameters };

bool is_kind(const m::CryptographicMetadata& finding, Kind kind) {
  using C = m::CryptographicMetadata;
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

void check_finding(const core::Finding& finding, Kind kind) {
  if (!finding) return;
  const m::CryptographicMetadata* file = finding->as_file_metadata();
  FUZZ_CHECK(file != nullptr);
  if (const auto* multiple = std::get_if<m::CryptographicMetadata::Multiple>(&file->value)) {
    FUZZ_CHECK(multiple->value.size() >= 2);
    for (const auto& item : multiple->value) FUZZ_CHECK(is_kind(item, kind));
  } else {
    FUZZ_CHECK(is_kind(*file, kind));
  }
  FUZZ_CHECK(!common::to_json(*finding).empty());
}

struct Entry {
  const core::MatchAndExtract* extractor;
  Kind kind;
};

// The JSON of matches + extract, or nullopt when the file is not matched.
std::optional<std::string> run(const Entry& e, core::ContentReader& reader, core::FileContext& context) {
  if (!e.extractor->matches("fuzz/input", reader, context)) return std::nullopt;
  auto result = e.extractor->extract("fuzz/input", reader, context);
  FUZZ_CHECK(result.has_value());
  check_finding(*result, e.kind);
  return *result ? common::to_json(**result) : std::string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const impls::X509MatchAndExtract x509;
  static const impls::TrustedCertMatchAndExtract trusted;
  static const impls::CsrMatchAndExtract csr;
  static const impls::CrlMatchAndExtract crl;
  static const impls::RsaMatchAndExtract rsa;
  static const impls::EcMatchAndExtract ec;
  static const impls::Ed25519MatchAndExtract ed25519;
  static const impls::EncryptedMatchAndExtract encrypted;
  static const impls::DhParamsMatchAndExtract dh_params;
  static const impls::EcParamsMatchAndExtract ec_params;
  static const std::array<Entry, 10> entries = {{
      {&x509, Kind::Certificate}, {&trusted, Kind::Trusted},   {&csr, Kind::Request},
      {&crl, Kind::Revocation},   {&rsa, Kind::Key},           {&ec, Kind::Key},
      {&ed25519, Kind::Key},      {&encrypted, Kind::Key},     {&dh_params, Kind::Parameters},
      {&ec_params, Kind::Parameters},
  }};

  const auto bytes = std::make_shared<const platform::ByteBuffer>(data, data + size);
  MemoryReader reader(bytes);
  core::FileContext shared;
  for (const Entry& e : entries) {
    const auto together = run(e, reader, shared);
    MemoryReader own_reader(bytes);
    core::FileContext own;
    FUZZ_CHECK(run(e, own_reader, own) == together);
  }
  return 0;
}
