/*
 * Implements the finding for one on-premises target, which holds either a file finding or a
 * network finding in the variant finding_. Kind queries build an AnyRef from type_id and held,
 * then ask it to downcast to the requested type. The non-const accessors reuse the const ones
 * through std::as_const and cast the result back. Rendering passes the held finding straight to
 * the writer.
 */
#include "model/finding.hpp"

namespace quendrel::model {

OnPremCryptographicMetadata::OnPremCryptographicMetadata(CryptographicMetadata file) : finding_(std::move(file)) {}
OnPremCryptographicMetadata::OnPremCryptographicMetadata(CryptographicNetworkMetadata network)
    : finding_(std::move(network)) {}
OnPremCryptographicMetadata::OnPremCryptographicMetadata(const OnPremCryptographicMetadata&) = default;
OnPremCryptographicMetadata::OnPremCryptographicMetadata(OnPremCryptographicMetadata&&) noexcept = default;
OnPremCryptographicMetadata& OnPremCryptographicMetadata::operator=(const OnPremCryptographicMetadata&) = default;
OnPremCryptographicMetadata& OnPremCryptographicMetadata::operator=(OnPremCryptographicMetadata&&) noexcept = default;
OnPremCryptographicMetadata::~OnPremCryptographicMetadata() = default;

const std::type_info& OnPremCryptographicMetadata::type_id() const {
  // Treats index 1 as the network finding and any other index as the file one. This matches the
  // constructors only while finding_ lists the network finding second.
  return finding_.index() == 1 ? typeid(CryptographicNetworkMetadata) : typeid(CryptographicMetadata);
}

const void* OnPremCryptographicMetadata::held() const {
  // Returns the address of whichever alternative is active, with its type erased; type_id supplies
  // the matching type.
  return std::visit([](const auto& f) -> const void* { return &f; }, finding_);
}

AnyRef OnPremCryptographicMetadata::as_any() const { return AnyRef(type_id(), held()); }

const CryptographicMetadata* OnPremCryptographicMetadata::as_file_metadata() const {
  return as_any().downcast<CryptographicMetadata>();
}

const CryptographicNetworkMetadata* OnPremCryptographicMetadata::as_network_metadata() const {
  return as_any().downcast<CryptographicNetworkMetadata>();
}

CryptographicMetadata* OnPremCryptographicMetadata::as_file_metadata() {
  return const_cast<CryptographicMetadata*>(std::as_const(*this).as_file_metadata());
}

CryptographicNetworkMetadata* OnPremCryptographicMetadata::as_network_metadata() {
  return const_cast<CryptographicNetworkMetadata*>(std::as_const(*this).as_network_metadata());
}

void OnPremCryptographicMetadata::write_json(common::JsonWriter& w) const {
  std::visit([&](const auto& f) { w.value(f); }, finding_);
}

void OnPremCryptographicMetadata::write_text(common::TextWriter& w) const {
  std::visit([&](const auto& f) { w.value(f); }, finding_);
}

}  // namespace quendrel::model
