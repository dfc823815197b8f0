/*
 * Implements parsing and printing of extended key usages, plus the renderers of the four records
 * that hold a variant. Parsing runs through a constexpr table that pairs each named usage's
 * kJsonName with a capture-free factory, so to_string and from_str draw on the same names. Each
 * renderer hands its whole variant to the writer.
 */
#include "model/file_records.hpp"

#include <array>
#include <utility>

namespace quendrel::model {

namespace {

// The lambda captures nothing, so it converts to the plain function pointer stored in the pair.
template <class Alt> constexpr std::pair<std::string_view, ExtendedKeyUsage (*)()> named_usage() {
  return {Alt::kJsonName, [] { return ExtendedKeyUsage{Alt{}}; }};
}

// The usages that parse by name; "unknown" is handled on its own.
constexpr std::array kNamedUsages = {
    named_usage<ExtendedKeyUsage::ServerAuth>(),   named_usage<ExtendedKeyUsage::ClientAuth>(),
    named_usage<ExtendedKeyUsage::CodeSigning>(),  named_usage<ExtendedKeyUsage::EmailProtection>(),
    named_usage<ExtendedKeyUsage::TimeStamping>(), named_usage<ExtendedKeyUsage::OcspSigning>(),
};

}  // namespace

std::string ExtendedKeyUsage::to_string() const {
  return std::visit(
      [](const auto& alt) -> std::string {
        using Alt = std::decay_t<decltype(alt)>;
        // Unknown{"1.2.3"} gives "unknown:1.2.3", while ClientAuth gives "client_auth".
        if constexpr (std::is_same_v<Alt, Unknown>) {
          std::string out = "unknown:";
          out += alt.value;
          return out;
        } else {
          return std::string(Alt::kJsonName);
        }
      },
      value);
}

std::expected<ExtendedKeyUsage, ParseExtendedKeyUsageError> ExtendedKeyUsage::from_str(std::string_view text) {
  // A linear scan over the six names: "server_auth" yields ServerAuth, while "Server_Auth" or
  // "unknown:1.2.3" fall through to the error.
  for (const auto& [name, make] : kNamedUsages)
    if (text == name) return make();
  if (text == Unknown::kJsonName) return ExtendedKeyUsage{Unknown{}};
  return std::unexpected(ParseExtendedKeyUsageError{});
}

void EncryptionMetadata::write_json(common::JsonWriter& w) const { w.value(value); }
void EncryptionMetadata::write_text(common::TextWriter& w) const { w.value(value); }
void ExtendedKeyUsage::write_json(common::JsonWriter& w) const { w.value(value); }
void ExtendedKeyUsage::write_text(common::TextWriter& w) const { w.value(value); }
void EllipticCurveParamsMetadata::write_json(common::JsonWriter& w) const { w.value(value); }
void EllipticCurveParamsMetadata::write_text(common::TextWriter& w) const { w.value(value); }
void ParametersMetadata::write_json(common::JsonWriter& w) const { w.value(value); }
void ParametersMetadata::write_text(common::TextWriter& w) const { w.value(value); }

}  // namespace quendrel::model
