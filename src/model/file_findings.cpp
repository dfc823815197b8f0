/*
 * Defines out of line the constructors, copy, move, destruction and equality of
 * CryptographicMetadata, whose `value` is a variant of its cases. Each converting constructor
 * moves its case into that variant. Because the defaulted members are defined here, the variant's
 * copy, move and destructor code is generated in this translation unit, where
 * model/file_findings.hpp makes every case complete.
 */
#include "model/file_findings.hpp"

#include <type_traits>
#include <utility>

namespace quendrel::model {

// The declared move members promise what the defaulted ones give.
static_assert(std::is_nothrow_move_constructible_v<CryptographicMetadata::Variant>);
// The move members below are declared noexcept. If a case's move could throw, they would still
// compile, and a throw would end in std::terminate.
static_assert(std::is_nothrow_move_assignable_v<CryptographicMetadata::Variant>);

CryptographicMetadata::CryptographicMetadata() = default;
// The case is taken by value, so a temporary argument is moved into value rather than copied.
CryptographicMetadata::CryptographicMetadata(SymmetricKey v) : value(std::move(v)) {}
CryptographicMetadata::CryptographicMetadata(PublicKey v) : value(std::move(v)) {}
CryptographicMetadata::CryptographicMetadata(PrivateKey v) : value(std::move(v)) {}
CryptographicMetadata::CryptographicMetadata(Certificate v) : value(std::move(v)) {}
CryptographicMetadata::CryptographicMetadata(TrustedCertificate v) : value(std::move(v)) {}
CryptographicMetadata::CryptographicMetadata(CertificateSigningRequest v) : value(std::move(v)) {}
CryptographicMetadata::CryptographicMetadata(CertificateRevocationList v) : value(std::move(v)) {}
CryptographicMetadata::CryptographicMetadata(Pkcs7 v) : value(std::move(v)) {}
CryptographicMetadata::CryptographicMetadata(Pkcs12 v) : value(std::move(v)) {}
CryptographicMetadata::CryptographicMetadata(Parameters v) : value(std::move(v)) {}
CryptographicMetadata::CryptographicMetadata(Jwt v) : value(std::move(v)) {}
CryptographicMetadata::CryptographicMetadata(Ssh v) : value(std::move(v)) {}
CryptographicMetadata::CryptographicMetadata(Pgp v) : value(std::move(v)) {}
CryptographicMetadata::CryptographicMetadata(Multiple v) : value(std::move(v)) {}

CryptographicMetadata::CryptographicMetadata(const CryptographicMetadata&) = default;
CryptographicMetadata::CryptographicMetadata(CryptographicMetadata&&) noexcept = default;
CryptographicMetadata& CryptographicMetadata::operator=(const CryptographicMetadata&) = default;
CryptographicMetadata& CryptographicMetadata::operator=(CryptographicMetadata&&) noexcept = default;
CryptographicMetadata::~CryptographicMetadata() = default;

// Findings holding different cases are unequal; findings holding the same case compare their
// payloads with that case's ==.
bool operator==(const CryptographicMetadata& a, const CryptographicMetadata& b) { return a.value == b.value; }
// Compares only the value member of Multiple.
bool operator==(const CryptographicMetadata::Multiple& a, const CryptographicMetadata::Multiple& b) {
  return a.value == b.value;
}

}  // namespace quendrel::model
