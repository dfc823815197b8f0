/*
 * Renders network findings. A Zeek record becomes either a JSON object whose first member "$type"
 * carries its kind's tag, followed by the record's own fields, or a text tuple named after its
 * variant. The network finding writes its record list under "zeek" in JSON, or as a "Zeek" tuple
 * in text. Both names of a record come from one table indexed by the variant's alternative index.
 */
#include "model/network_findings.hpp"

namespace quendrel::model {

namespace {

struct ZeekNames {
  std::string_view variant;
  std::string_view tag;
};

// Indexed like ZeekMetadata::record.
constexpr ZeekNames kZeekNames[] = {
    {"ZeekHttp", "zeek_http"},
    {"ZeekDns", "zeek_dns"},
    {"ZeekTls", "zeek_tls"},
    {"ZeekX509", "zeek_x509"},
};
// Adding an alternative to the variant without adding a row here fails this check, so the table
// and the index lookups stay in step.
static_assert(std::size(kZeekNames) == std::variant_size_v<decltype(ZeekMetadata::record)>);

}  // namespace

// A variant left empty by a failed assignment has no names.
std::string_view ZeekMetadata::variant_name() const {
  return record.index() < std::size(kZeekNames) ? kZeekNames[record.index()].variant : std::string_view{};
}

std::string_view ZeekMetadata::type_tag() const {
  return record.index() < std::size(kZeekNames) ? kZeekNames[record.index()].tag : std::string_view{};
}

void ZeekMetadata::write_json(common::JsonWriter& w) const {
  auto obj = w.object();
  obj.field("$type", type_tag());
  common::JsonWriter::FieldVisitor members{obj};
  std::visit([&members](const auto& rec) { rec.fields(members); }, record);
  obj.finish();
}

void ZeekMetadata::write_text(common::TextWriter& w) const {
  std::visit([&](const auto& rec) { w.tuple(variant_name(), rec); }, record);
}

void CryptographicNetworkMetadata::write_json(common::JsonWriter& w) const {
  auto obj = w.object();
  obj.field("zeek", zeek);
  obj.finish();
}

void CryptographicNetworkMetadata::write_text(common::TextWriter& w) const { w.tuple("Zeek", zeek); }

}  // namespace quendrel::model
