/*
 * Declares the accumulator client, its error variant and the response type of its calls. Each call
 * returns either a client::Error or an FsAccumulatorClientResponse. The error covers local permit
 * checks and transport or parse failures; the response holds a parsed record or a non-2xx status
 * with its body. try_into_raw folds a non-2xx answer into a RequestError for callers that want
 * only the record.
 */
#pragma once
// The accumulator client: the three calls of a scan (register, one per
// object, report completed) and the scan permit that ties them together.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "common/any_error.hpp"
#include "common/error_types.hpp"
#include "common/render.hpp"
#include "common/result.hpp"
#include "sinks/api_models.hpp"
#include "sinks/http_client.hpp"

namespace quendrel::sinks::client {

using common::Uuid;

using HttpClientError = common::MessageCauseError<"HttpClientError", common::AnyError>;
using RequestError = common::MessageError<"RequestError">;

// Returned by register_new_scan when a permit is already held, carrying that permit.
struct ScanAlreadyRegistered {
  static constexpr std::string_view kName = "ScanAlreadyRegistered";
  Uuid previous_scan_permit;
  template <class V> void fields(V& v) const { v("previous_scan_permit", previous_scan_permit); }
  friend bool operator==(const ScanAlreadyRegistered&, const ScanAlreadyRegistered&) = default;
};

// Returned by accumulate_metadata and report_scan_completed when no permit is held; having no
// fields, its text is just its name.
struct ScanNotRegistered {
  static constexpr std::string_view kName = "ScanNotRegistered";
  friend bool operator==(const ScanNotRegistered&, const ScanNotRegistered&) = default;
};

// The held permit and the one in the request, in that order, as check_permit fills them.
struct ScanPermitMismatch {
  static constexpr std::string_view kName = "ScanPermitMismatch";
  Uuid previously_registered_permit;
  Uuid client_provided_permit;
  template <class V> void fields(V& v) const {
    v("previously_registered_permit", previously_registered_permit);
    v("client_provided_permit", client_provided_permit);
  }
  friend bool operator==(const ScanPermitMismatch&, const ScanPermitMismatch&) = default;
};

// Display text and text form are the same: `ScanNotRegistered`, or
// `RequestError { message: "..." }` and so on.
using Error =
    common::VariantError<HttpClientError, RequestError, ScanAlreadyRegistered, ScanNotRegistered, ScanPermitMismatch>;

}  // namespace quendrel::sinks::client

// Declared extern so that units including this header use the instantiation in
// accumulator_client.cpp.
extern template class quendrel::common::VariantError<
    quendrel::sinks::client::HttpClientError, quendrel::sinks::client::RequestError,
    quendrel::sinks::client::ScanAlreadyRegistered, quendrel::sinks::client::ScanNotRegistered,
    quendrel::sinks::client::ScanPermitMismatch>;

namespace quendrel::sinks::client {

// A non-2xx answer: its status and its body as text.
struct HttpErrorAnswer {
  std::uint16_t status = 0;
  // The answer body, decoded as text according to its content type.
  std::string body;
  friend bool operator==(const HttpErrorAnswer&, const HttpErrorAnswer&) = default;
};

// The outcome of a call that reached the service.
template <class R> class FsAccumulatorClientResponse {
 public:
  // With private constructors, these two factories are how a response is built, so exactly one of
  // record() and error_answer() is non-null.
  static FsAccumulatorClientResponse success(R record) { return FsAccumulatorClientResponse(std::move(record)); }
  static FsAccumulatorClientResponse http_error(std::uint16_t status, std::string body) {
    return FsAccumulatorClientResponse(HttpErrorAnswer{status, std::move(body)});
  }

  bool is_success() const { return std::holds_alternative<R>(v_); }
  const R* record() const { return std::get_if<R>(&v_); }
  const HttpErrorAnswer* error_answer() const { return std::get_if<HttpErrorAnswer>(&v_); }

  // The record, or a RequestError "HTTP Error (status N): <body>".
  common::Result<R, client::Error> try_into_raw() && {
    // The && qualifier consumes the response, as in std::move(r).try_into_raw(), so the record can
    // be moved out.
    if (auto* r = std::get_if<R>(&v_)) return std::move(*r);
    // For status 503 with the body "busy", the message is "HTTP Error (status 503): busy".
    const auto& e = std::get<HttpErrorAnswer>(v_);
    std::string message = "HTTP Error (status ";
    common::append_u64(message, e.status);
    message += "): ";
    message += e.body;
    return std::unexpected(client::Error(client::RequestError{std::move(message)}));
  }

 private:
  explicit FsAccumulatorClientResponse(R r) : v_(std::move(r)) {}
  explicit FsAccumulatorClientResponse(HttpErrorAnswer e) : v_(std::move(e)) {}
  std::variant<R, HttpErrorAnswer> v_;
};

// The two PEM file paths, for the CA and for the client identity; passing a TlsPaths selects
// HTTPS.
struct TlsPaths {
  std::string ca_pem_path;
  std::string client_identity_pem_path;
};

class FsAccumulatorClient {
 public:
  // Uses the process-wide HTTP client.
  static common::Result<FsAccumulatorClient, client::Error> create(std::string_view host, std::uint16_t port,
                                                                   std::optional<TlsPaths> tls);
  // With an HTTP client of its own, built with `options` (tests shorten the
  // time-outs this way).
  static common::Result<FsAccumulatorClient, client::Error> create_with_options(std::string_view host,
                                                                                std::uint16_t port,
                                                                                std::optional<TlsPaths> tls,
                                                                                const HttpClientOptions& options);

  common::Result<FsAccumulatorClientResponse<sinks::RegisterNewScanResponse>, client::Error> register_new_scan(
      sinks::RegisterNewScanRequest request) const;
  common::Result<FsAccumulatorClientResponse<sinks::AccumulateMetadataResponse>, client::Error> accumulate_metadata(
      sinks::AccumulateMetadataRequest request) const;
  common::Result<FsAccumulatorClientResponse<sinks::ReportScanCompletedResponse>, client::Error> report_scan_completed(
      sinks::ReportScanCompletedRequest request) const;

  const std::string& base_url() const { return base_url_; }
  std::optional<common::Uuid> scan_permit() const;

 private:
  // Kept behind a unique_ptr so that the client stays movable despite the mutex; a move transfers
  // the pointer and leaves the mutex in place.
  struct PermitSlot {
    std::mutex mu;
    std::optional<common::Uuid> permit;
  };
  FsAccumulatorClient(std::string base_url, std::shared_ptr<HttpClient> http);

  common::Result<void, client::Error> check_permit(const common::Uuid& requested) const;

  std::string base_url_;
  // Shared because create uses the process-wide client, while create_with_options builds a private
  // one.
  std::shared_ptr<HttpClient> http_;
  std::unique_ptr<PermitSlot> slot_;
};

}  // namespace quendrel::sinks::client
