/*
 * Turns the accumulator's response bodies into records, reading them as a stream of events from
 * common::JsonReader. Every failure becomes an AnyError whose text is built by parse_failure: the
 * reader's or the check's reason, the record's name and a byte offset. The scan-registration
 * answer must be an object with exactly one `scan_permit` string that parses as a UUID, and other
 * keys are skipped. The two other answers carry no data and go through parse_unit.
 */
#include "sinks/api_models.hpp"

#include "common/json_reader.hpp"

namespace quendrel::sinks {

namespace {

// The reading failure as a quoted message naming the expected record.
common::AnyError parse_failure(std::string_view what, std::string_view record, std::size_t offset) {
  // The result reads like "invalid type, expected struct RegisterNewScanResponse at offset 0"
  // before append_text_string turns it into the error's text.
  std::string msg(what);
  msg += ", expected ";
  msg += record;
  msg += " at offset ";
  common::append_u64(msg, offset);
  std::string text;
  common::append_text_string(text, msg);
  return common::AnyError::from_text(std::move(text));
}

// A reader error keeps the reader's own offset; only the name of its kind becomes the message's
// reason.
common::AnyError json_failure(const common::JsonError& e, std::string_view record) {
  return parse_failure(common::json_error_kind_name(e.kind), record, e.offset);
}

// Unit records accept only the literal null, with blank space around it.
template <class R> common::Result<R, common::AnyError> parse_unit(std::string_view body, std::string_view record) {
  // The event read after the null is not examined: only a reader error from that second read fails
  // the parse.
  common::JsonReader reader(body);
  auto ev = reader.next();
  if (!ev) return std::unexpected(json_failure(ev.error(), record));
  if (*ev != common::JsonEvent::Null) return std::unexpected(parse_failure("invalid type", record, 0));
  auto end = reader.next();
  if (!end) return std::unexpected(json_failure(end.error(), record));
  return R{};
}

}  // namespace

// Key offsets are taken before the value is read, so a duplicate is reported where its second key
// begins.
common::Result<RegisterNewScanResponse, common::AnyError> parse_register_new_scan_response(std::string_view body) {
  static constexpr std::string_view kRecord = "struct RegisterNewScanResponse";
  common::JsonReader reader(body);
  auto ev = reader.next();
  if (!ev) return std::unexpected(json_failure(ev.error(), kRecord));
  if (*ev != common::JsonEvent::BeginObject) return std::unexpected(parse_failure("invalid type", kRecord, 0));
  std::optional<common::Uuid> permit;
  for (;;) {
    ev = reader.next();
    if (!ev) return std::unexpected(json_failure(ev.error(), kRecord));
    if (*ev == common::JsonEvent::EndObject) break;
    // Only Key can follow inside an object.
    const std::size_t key_offset = reader.offset();
    // At this point text() is the key just read; any other key's value is skipped whole, nested or
    // not.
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
    // An empty optional here means the string is not a UUID, which is reported at the offset of
    // that string.
    permit = common::Uuid::parse(reader.text());
    if (!permit) return std::unexpected(parse_failure("invalid UUID in `scan_permit`", kRecord, reader.offset()));
  }
  // The read after the closing brace runs before the missing-field check, so a reader error there
  // wins over a missing `scan_permit`.
  if (auto end = reader.next(); !end) return std::unexpected(json_failure(end.error(), kRecord));
  if (!permit) return std::unexpected(parse_failure("missing field `scan_permit`", kRecord, reader.offset()));
  return RegisterNewScanResponse{*permit};
}

common::Result<AccumulateMetadataResponse, common::AnyError> parse_accumulate_metadata_response(std::string_view body) {
  return parse_unit<AccumulateMetadataResponse>(body, "unit struct AccumulateMetadataResponse");
}

common::Result<ReportScanCompletedResponse, common::AnyError> parse_report_scan_completed_response(
    std::string_view body) {
  return parse_unit<ReportScanCompletedResponse>(body, "unit struct ReportScanCompletedResponse");
}

}  // namespace quendrel::sinks
