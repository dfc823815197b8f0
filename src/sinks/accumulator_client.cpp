/*
 * Implements the accumulator client. Each call turns its request into JSON, POSTs it under the
 * base URL and sorts the answer into a parsed record, a non-2xx HttpErrorAnswer, or a client
 * error. The scan permit lives in a mutex-guarded slot: register_new_scan refuses while one is
 * held and stores the permit from a successful reply, and the other two calls refuse unless the
 * request carries the held permit.
 */
#include "sinks/accumulator_client.hpp"

#include "sinks/response_text.hpp"

// Explicit instantiation of the error variant, matching the extern template declaration in the
// header.
template class quendrel::common::VariantError<
    quendrel::sinks::client::HttpClientError, quendrel::sinks::client::RequestError,
    quendrel::sinks::client::ScanAlreadyRegistered, quendrel::sinks::client::ScanNotRegistered,
    quendrel::sinks::client::ScanPermitMismatch>;

namespace quendrel::sinks::client {

namespace {

// For host "acc", port 443 and TLS, this gives "Error instantiating HTTPS client for 'acc':443,
// ca_pem_path: '...', client_identity_pem_path: '...'".
std::string creation_message(std::string_view host, std::uint16_t port, const std::optional<TlsPaths>& tls) {
  std::string m = tls ? "Error instantiating HTTPS client for '" : "Error instantiating HTTP client for '";
  m += host;
  m += "':";
  common::append_u64(m, port);
  if (tls) {
    m += ", ca_pem_path: '";
    m += tls->ca_pem_path;
    m += "', client_identity_pem_path: '";
    m += tls->client_identity_pem_path;
    m += "'";
  }
  return m;
}

// Wraps the HTTP client's construction message as an error, quoted by append_text_string.
common::AnyError text_as_error(const std::string& text) {
  std::string quoted;
  common::append_text_string(quoted, text);
  return common::AnyError::from_text(std::move(quoted));
}

std::string base_url_for(std::string_view host, std::uint16_t port, bool tls) {
  std::string url = tls ? "https://" : "http://";
  url += host;
  url += ':';
  common::append_u64(url, port);
  return url;
}

// One POST and the reading of its answer. `parse` reads a 2xx body.
template <class Resp, class Req, class Parse>
common::Result<FsAccumulatorClientResponse<Resp>, client::Error> call(HttpClient& http, const std::string& url,
                                                                      std::string_view prefix, const Req& request,
                                                                      Parse parse) {
  const std::string body = common::to_json(request);
  auto answer = http.post_json(url, body);
  if (!answer) {
    HttpFailure& f = answer.error();
    // The head arrived with a 2xx status, but the call still failed; it is reported with the same
    // message as a body that fails to parse, with the HTTP failure as the cause.
    if (f.head_received && f.status >= 200 && f.status <= 299) {
      return std::unexpected(
          client::Error(client::HttpClientError{"Error parsing the response from '" + url + "'", std::move(f.cause)}));
    }
    // A non-2xx head arrived but its body did not, giving for example "...after receiving HTTP
    // status 503 from '<url>'".
    if (f.head_received) {
      std::string m = "Error retrieving the error response after receiving HTTP status ";
      common::append_u64(m, f.status);
      m += " from '" + url + "'";
      return std::unexpected(client::Error(client::HttpClientError{std::move(m), std::move(f.cause)}));
    }
    // When no head arrived at all, the message carries the prefix, the request's text form and the
    // URL: "Error registering new scan: <request> ==> '<url>'".
    std::string m(prefix);
    common::append_text(m, request);
    m += " ==> '" + url + "'";
    return std::unexpected(client::Error(client::HttpClientError{std::move(m), std::move(f.cause)}));
  }
  // Any status from 200 to 299 is a success and its body goes to `parse`. Any other status is not
  // a client error but an http_error response, with the body decoded according to its content
  // type.
  if (answer->status >= 200 && answer->status <= 299) {
    auto record = parse(answer->body);
    if (!record) {
      return std::unexpected(client::Error(
          client::HttpClientError{"Error parsing the response from '" + url + "'", std::move(record.error())}));
    }
    return FsAccumulatorClientResponse<Resp>::success(std::move(*record));
  }
  return FsAccumulatorClientResponse<Resp>::http_error(answer->status,
                                                       decode_response_text(answer->body, answer->content_type));
}

}  // namespace

FsAccumulatorClient::FsAccumulatorClient(std::string base_url, std::shared_ptr<HttpClient> http)
    : base_url_(std::move(base_url)), http_(std::move(http)), slot_(std::make_unique<PermitSlot>()) {}

common::Result<FsAccumulatorClient, client::Error> FsAccumulatorClient::create(std::string_view host,
                                                                               std::uint16_t port,
                                                                               std::optional<TlsPaths> tls) {
  // With TLS, the shared client is looked up with both PEM paths; without it, with empty paths.
  auto http =
      tls ? get_http_client(true, tls->ca_pem_path, tls->client_identity_pem_path) : get_http_client(false, "", "");
  if (!http) {
    return std::unexpected(
        client::Error(client::HttpClientError{creation_message(host, port, tls), text_as_error(http.error())}));
  }
  return FsAccumulatorClient(base_url_for(host, port, tls.has_value()), std::move(*http));
}

common::Result<FsAccumulatorClient, client::Error> FsAccumulatorClient::create_with_options(
    std::string_view host, std::uint16_t port, std::optional<TlsPaths> tls, const HttpClientOptions& options) {
  auto http = tls ? HttpClient::build(true, tls->ca_pem_path, tls->client_identity_pem_path, options)
                  : HttpClient::build(false, "", "", options);
  if (!http) {
    return std::unexpected(
        client::Error(client::HttpClientError{creation_message(host, port, tls), text_as_error(http.error())}));
  }
  return FsAccumulatorClient(base_url_for(host, port, tls.has_value()), std::move(*http));
}

std::optional<common::Uuid> FsAccumulatorClient::scan_permit() const {
  // The mutex orders this read against the write in register_new_scan.
  std::lock_guard lock(slot_->mu);
  return slot_->permit;
}

common::Result<void, client::Error> FsAccumulatorClient::check_permit(const common::Uuid& requested) const {
  const auto held = scan_permit();
  // With no permit held the result is ScanNotRegistered; with a different one it is
  // ScanPermitMismatch, the held permit first.
  if (!held) return std::unexpected(client::Error(client::ScanNotRegistered{}));
  if (*held != requested) return std::unexpected(client::Error(client::ScanPermitMismatch{*held, requested}));
  return {};
}

common::Result<FsAccumulatorClientResponse<sinks::RegisterNewScanResponse>, client::Error>
FsAccumulatorClient::register_new_scan(sinks::RegisterNewScanRequest request) const {
  // A second registration is refused before any request is sent, naming the permit already held.
  if (const auto held = scan_permit()) return std::unexpected(client::Error(client::ScanAlreadyRegistered{*held}));
  auto r = call<sinks::RegisterNewScanResponse>(*http_, base_url_ + "/v1/register_new_scan",
                                                "Error registering new scan: ", request,
                                                sinks::parse_register_new_scan_response);
  // Only a 2xx reply with a parsed record stores the permit; an HTTP error answer leaves the slot
  // empty, so registering may be tried again.
  if (r && r->record()) {
    std::lock_guard lock(slot_->mu);
    slot_->permit = r->record()->scan_permit;
  }
  return r;
}

common::Result<FsAccumulatorClientResponse<sinks::AccumulateMetadataResponse>, client::Error>
FsAccumulatorClient::accumulate_metadata(sinks::AccumulateMetadataRequest request) const {
  // The permit is checked locally before the POST, so a wrong or missing permit never reaches the
  // service.
  if (auto ok = check_permit(request.scan_permit); !ok) return std::unexpected(std::move(ok.error()));
  return call<sinks::AccumulateMetadataResponse>(*http_, base_url_ + "/v1/accumulate_metadata",
                                                 "Error sending scanned object metadata: ", request,
                                                 sinks::parse_accumulate_metadata_response);
}

common::Result<FsAccumulatorClientResponse<sinks::ReportScanCompletedResponse>, client::Error>
FsAccumulatorClient::report_scan_completed(sinks::ReportScanCompletedRequest request) const {
  if (auto ok = check_permit(request.scan_permit); !ok) return std::unexpected(std::move(ok.error()));
  return call<sinks::ReportScanCompletedResponse>(*http_, base_url_ + "/v1/report_scan_completed",
                                                  "Error reporting scan as completed: ", request,
                                                  sinks::parse_report_scan_completed_response);
}

}  // namespace quendrel::sinks::client
