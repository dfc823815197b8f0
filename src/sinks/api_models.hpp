/*
 * Declares one request and one response record for each of three accumulator calls, plus the
 * functions that read the responses. Each record names itself in kName, and each record that has
 * fields lists them through a fields template that calls its visitor with a field name and the
 * member. Responses compare with defaulted equality. The two unit responses have no members and no
 * fields template, since their body is only the JSON null.
 */
#pragma once
// The request and response records of the accumulator's three calls.
// Requests are written as compact JSON; their text form appears inside
// error messages.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/any_error.hpp"
#include "common/render.hpp"
#include "common/result.hpp"
#include "common/uuid.hpp"
#include "model/scanned_object.hpp"

namespace quendrel::sinks {

using common::Uuid;

struct RegisterNewScanRequest {
  static constexpr std::string_view kName = "RegisterNewScanRequest";
  Uuid agent_group_id;
  model::HostInfo agent_host_info;
  // The visitor gets each field as a (name, value) pair, in the order written here.
  template <class V> void fields(V& v) const {
    v("agent_group_id", agent_group_id);
    v("agent_host_info", agent_host_info);
  }
};

// The only response with a member, filled by parse_register_new_scan_response; its permit goes
// into the two later requests.
struct RegisterNewScanResponse {
  static constexpr std::string_view kName = "RegisterNewScanResponse";
  Uuid scan_permit;
  template <class V> void fields(V& v) const { v("scan_permit", scan_permit); }
  friend bool operator==(const RegisterNewScanResponse&, const RegisterNewScanResponse&) = default;
};

// Carries the permit from RegisterNewScanResponse together with one scanned object.
struct AccumulateMetadataRequest {
  static constexpr std::string_view kName = "AccumulateMetadataRequest";
  Uuid scan_permit;
  model::OnPremAgentScannedObject scanned_object;
  template <class V> void fields(V& v) const {
    v("scan_permit", scan_permit);
    v("scanned_object", scanned_object);
  }
};

// Read by parse_accumulate_metadata_response, which accepts only a null body.
struct AccumulateMetadataResponse {
  static constexpr std::string_view kName = "AccumulateMetadataResponse";
  friend bool operator==(const AccumulateMetadataResponse&, const AccumulateMetadataResponse&) = default;
};

struct ReportScanCompletedRequest {
  static constexpr std::string_view kName = "ReportScanCompletedRequest";
  Uuid scan_permit;
  template <class V> void fields(V& v) const { v("scan_permit", scan_permit); }
};

// Read by parse_report_scan_completed_response, which likewise accepts only a null body.
struct ReportScanCompletedResponse {
  static constexpr std::string_view kName = "ReportScanCompletedResponse";
  friend bool operator==(const ReportScanCompletedResponse&, const ReportScanCompletedResponse&) = default;
};

// Reading a response body. The failure is kept as its text, which names the
// record ("struct RegisterNewScanResponse", "unit struct ...").
common::Result<RegisterNewScanResponse, common::AnyError> parse_register_new_scan_response(std::string_view body);
common::Result<AccumulateMetadataResponse, common::AnyError> parse_accumulate_metadata_response(std::string_view body);
common::Result<ReportScanCompletedResponse, common::AnyError> parse_report_scan_completed_response(
    std::string_view body);

}  // namespace quendrel::sinks
