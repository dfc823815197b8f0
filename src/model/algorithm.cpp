/*
 * Defines the out-of-line special members and the equality of CryptographicAlgorithm, and the
 * naming functions of its enums. The static asserts ensure that the variant moves without
 * throwing, which the noexcept defaulted move members depend on. Each switch handles every
 * enumerator; the return after it gives the first enumerator's name for a value outside the enum.
 */
#include "model/algorithm.hpp"

#include <type_traits>

namespace quendrel::model {

static_assert(std::is_nothrow_move_constructible_v<algorithm_variants::Alternatives>);
static_assert(std::is_nothrow_move_assignable_v<algorithm_variants::Alternatives>);

// A default-constructed algorithm holds Unknown.
CryptographicAlgorithm::CryptographicAlgorithm() : Base(Unknown{}) {}
CryptographicAlgorithm::CryptographicAlgorithm(const CryptographicAlgorithm&) = default;
CryptographicAlgorithm::CryptographicAlgorithm(CryptographicAlgorithm&&) noexcept = default;
CryptographicAlgorithm& CryptographicAlgorithm::operator=(const CryptographicAlgorithm&) = default;
CryptographicAlgorithm& CryptographicAlgorithm::operator=(CryptographicAlgorithm&&) noexcept = default;
CryptographicAlgorithm::~CryptographicAlgorithm() = default;

// Equal only when both hold the same alternative with equal fields.
bool operator==(const CryptographicAlgorithm& a, const CryptographicAlgorithm& b) {
  return a.alternatives() == b.alternatives();
}

std::string_view text_name(AesMode m) {
  switch (m) {
    case AesMode::Gcm: return "Gcm";
    case AesMode::Cbc: return "Cbc";
    case AesMode::Ctr: return "Ctr";
    case AesMode::Ccm: return "Ccm";
  }
  return "Gcm";
}
std::string_view json_name(AesMode m) { return text_name(m); }

std::string_view text_name(MlDsaParameter p) {
  switch (p) {
    case MlDsaParameter::MlDsa44: return "MlDsa44";
    case MlDsaParameter::MlDsa65: return "MlDsa65";
    case MlDsaParameter::MlDsa87: return "MlDsa87";
  }
  return "MlDsa44";
}
std::string_view json_name(MlDsaParameter p) {
  switch (p) {
    case MlDsaParameter::MlDsa44: return "ml_dsa44";
    case MlDsaParameter::MlDsa65: return "ml_dsa65";
    case MlDsaParameter::MlDsa87: return "ml_dsa87";
  }
  return "ml_dsa44";
}
std::string spec(MlDsaParameter p) {
  switch (p) {
    case MlDsaParameter::MlDsa44: return "ML-DSA-44";
    case MlDsaParameter::MlDsa65: return "ML-DSA-65";
    case MlDsaParameter::MlDsa87: return "ML-DSA-87";
  }
  return "ML-DSA-44";
}

// Any value other than Shake is named as Sha2.
std::string_view text_name(SlhDsaHash h) { return h == SlhDsaHash::Shake ? "Shake" : "Sha2"; }
std::string_view json_name(SlhDsaHash h) { return h == SlhDsaHash::Shake ? "shake" : "sha2"; }
std::string spec(SlhDsaHash h) { return h == SlhDsaHash::Shake ? "SHAKE" : "SHA2"; }

}  // namespace quendrel::model
