#pragma once
// The common face of both finding families: a file finding or a network
// finding, as it leaves an extractor. Callers tell the two apart with
// as_file_metadata() / as_network_metadata(), or recover the concrete type
// from as_any() by comparing type identities.

#include <typeinfo>
#include <utility>
#include <variant>

#include "common/render.hpp"
#include "model/file_findings.hpp"
#include "model/network_findings.hpp"

namespace quendrel::model {

// A read-only view of a value of any type, with the identity of that type.
class AnyRef {
 public:
  AnyRef(const std::type_info& type, const void* value) : type_(&type), value_(value) {}

  const std::type_info& type() const { return *type_; }
  // The value as T when T is exactly its concrete type, otherwise nullptr.
  template <class T> const T* downcast() const { return *type_ == typeid(T) ? static_cast<const T*>(value_) : nullptr; }

 private:
  const std::type_info* type_;
  const void* value_;
};

class OnPremCryptographicMetadata {
 public:
  explicit OnPremCryptographicMetadata(CryptographicMetadata file);
  explicit OnPremCryptographicMetadata(CryptographicNetworkMetadata network);

  // Copies are deep: the held finding is a plain value.
  OnPremCryptographicMetadata(const OnPremCryptographicMetadata&);
  OnPremCryptographicMetadata(OnPremCryptographicMetadata&&) noexcept;
  OnPremCryptographicMetadata& operator=(const OnPremCryptographicMetadata&);
  OnPremCryptographicMetadata& operator=(OnPremCryptographicMetadata&&) noexcept;
  ~OnPremCryptographicMetadata();

  // Identity of the concrete finding type behind this object.
  const std::type_info& type_id() const;
  AnyRef as_any() const;

  // Both answer through the type identity, so they agree with as_any().
  const CryptographicMetadata* as_file_metadata() const;
  const CryptographicNetworkMetadata* as_network_metadata() const;
  // Mutable access, so a caller can move the finding out.
  CryptographicMetadata* as_file_metadata();
  CryptographicNetworkMetadata* as_network_metadata();

  // Rendered as the held finding.
  void write_json(common::JsonWriter& w) const;
  void write_text(common::TextWriter& w) const;

 private:
  const void* held() const;

  std::variant<CryptographicMetadata, CryptographicNetworkMetadata> finding_;
};

}  // namespace quendrel::model
