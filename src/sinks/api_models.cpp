#include "sinks/api_models.hpp"

#include "common/json_reader.hpp"

namespace fs_accumulator_api_models {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_hyphen_position(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

// The reading failure as a quoted message naming the expected record.
common::AnyError parse_failure(std::string_view what, std::string_view record, std::size_t offset) {
  std::string msg(what);
  msg += ", expected ";
  msg += record;
  msg += " at offset ";
  common::append_u64(msg, offset);
  std::string text;
  common::append_text_string(text, msg);
  return common::AnyError::from_text(std::move(text));
}

common::AnyError json_failure(const common::JsonError& e, std::string_view record) {
  return parse_failure(common::json_error_kind_name(e.kind), record, e.offset);
}

// Unit records accept only the literal null, with blank space around it.
template <class R>
common::Result<R, common::AnyError> parse_unit(std::string_view body, std::string_view record) {
  common::JsonReader reader(body);
  auto ev = reader.next();
  if (!ev) return std::unexpected(json_failure(ev.error(), record));
  if (*ev != common::JsonEvent::Null) return std::unexpected(parse_failure("invalid type", record, 0));
  auto end = reader.next();
  if (!end) return std::unexpected(json_failure(end.error(), record));
  return R{};
}

}  // namespace

std::optional<Uuid> Uuid::parse(std::string_view s) {
  if (s.size() != 36) return std::nullopt;
  Uuid u;
  std::size_t out = 0;
  for (std::size_t i = 0; i < s.size();) {
    if (is_hyphen_position(i)) {
      if (s[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    const int hi = hex_value(s[i]);
    const int lo = hex_value(s[i + 1]);
    if (hi < 0 || lo < 0 || is_hyphen_position(i + 1)) return std::nullopt;
    u.bytes[out++] = static_cast<std::uint8_t>(hi * 16 + lo);
    i += 2;
  }
  return u;
}

std::string Uuid::to_string() const {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 0xF];
  }
  return out;
}

void Uuid::write_text(common::TextWriter& w) const { w.raw(to_string()); }
void Uuid::write_json(common::JsonWriter& w) const { w.string(to_string()); }

common::Result<RegisterNewScanResponse, common::AnyError> parse_register_new_scan_response(std::string_view body) {
  static constexpr std::string_view kRecord = "struct RegisterNewScanResponse";
  common::JsonReader reader(body);
  auto ev = reader.next();
  if (!ev) return std::unexpected(json_failure(ev.error(), kRecord));
  if (*ev != common::JsonEvent::BeginObject) return std::unexpected(parse_failure("invalid type", kRecord, 0));
  std::optional<Uuid> permit;
  for (;;) {
    ev = reader.next();
    if (!ev) return std::unexpected(json_failure(ev.error(), kRecord));
    if (*ev == common::JsonEvent::EndObject) break;
    // Only Key can follow inside an object.
    const std::size_t key_offset = reader.offset();
    if (reader.text() != "scan_permit") {
      if (auto skipped = reader.skip_value(); !skipped) return std::unexpected(json_failure(skipped.error(), kRecord));
      continue;
    }
    if (permit) return std::unexpected(parse_failure("duplicate field `scan_permit`", kRecord, key_offset));
    ev = reader.next();
    if (!ev) return std::unexpected(json_failure(ev.error(), kRecord));
    if (*ev != common::JsonEvent::String) {
      return std::unexpected(parse_failure("invalid type for `scan_permit`", kRecord, reader.offset()));
    }
    permit = Uuid::parse(reader.text());
    if (!permit) return std::unexpected(parse_failure("invalid UUID in `scan_permit`", kRecord, reader.offset()));
  }
  if (auto end = reader.next(); !end) return std::unexpected(json_failure(end.error(), kRecord));
  if (!permit) return std::unexpected(parse_failure("missing field `scan_permit`", kRecord, reader.offset()));
  return RegisterNewScanResponse{*permit};
}

common::Result<AccumulateMetadataResponse, common::AnyError> parse_accumulate_metadata_response(
    std::string_view body) {
  return parse_unit<AccumulateMetadataResponse>(body, "unit struct AccumulateMetadataResponse");
}

common::Result<ReportScanCompletedResponse, common::AnyError> parse_report_scan_completed_response(
    std::string_view body) {
  return parse_unit<ReportScanCompletedResponse>(body, "unit struct ReportScanCompletedResponse");
}

}  // namespace fs_accumulator_api_models
