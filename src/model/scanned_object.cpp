/*
 * Supplies the names used to render permission flags and scanned-object envelopes. The envelope
 * writes its single alternative under the name Filesystem or Network, either as one JSON member or
 * as a text tuple.
 */
#include "model/scanned_object.hpp"

namespace quendrel::model {

std::string_view text_name(PermissionFlag flag) {
  switch (flag) {
    case PermissionFlag::Read: return "Read";
    case PermissionFlag::Write: return "Write";
    case PermissionFlag::Execute: return "Execute";
  }
  return "Read";
}

std::string_view json_name(PermissionFlag flag) { return text_name(flag); }

std::string_view OnPremAgentScannedObject::variant_name() const {
  // Index 1 is NetworkLogScannedObject; any other index, including that of a valueless variant, is
  // named Filesystem.
  return object.index() == 1 ? std::string_view("Network") : std::string_view("Filesystem");
}

void OnPremAgentScannedObject::write_json(common::JsonWriter& w) const {
  auto obj = w.object();
  std::visit([&](const auto& rec) { obj.field(variant_name(), rec); }, object);
  obj.finish();
}

void OnPremAgentScannedObject::write_text(common::TextWriter& w) const {
  std::visit([&](const auto& rec) { w.tuple(variant_name(), rec); }, object);
}

}  // namespace quendrel::model
