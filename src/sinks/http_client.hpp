#pragma once
// The process-wide HTTP(S) client of the accumulator calls: one libcurl easy
// handle, reused under a mutex so that the calls of a scan share one
// connection. With TLS, only the configured CA is trusted and the configured
// identity is presented as client certificate.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "common/any_error.hpp"
#include "common/result.hpp"

namespace quendrel::sinks::client {

struct HttpClientOptions {
  std::chrono::milliseconds connect_timeout = std::chrono::seconds(300);
  std::chrono::seconds tcp_keepalive = std::chrono::seconds(300);
  // A request fails when no response data arrives for this long; there is
  // no limit on a whole request.
  std::chrono::seconds read_timeout = std::chrono::seconds(300);
  std::chrono::seconds idle_connection_timeout = std::chrono::seconds(300);
};

struct HttpResponse {
  std::uint16_t status = 0;
  std::string content_type;
  std::string body;
};

struct HttpFailure {
  // Whether a complete response head arrived before the failure (the body
  // was then unreadable), and its status.
  bool head_received = false;
  std::uint16_t status = 0;
  common::AnyError cause;
};

class HttpClient {
 public:
  // Errors are the texts the accumulator client puts in its creation error.
  static common::Result<std::shared_ptr<HttpClient>, std::string> build(bool use_tls, std::string_view ca_pem_path,
                                                                        std::string_view client_identity_pem_path,
                                                                        const HttpClientOptions& options = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // POSTs `body` as application/json. One request at a time.
  common::Result<HttpResponse, HttpFailure> post_json(const std::string& url, std::string_view body);

  struct Impl;

 private:
  explicit HttpClient(std::unique_ptr<Impl> impl);
  std::mutex mu_;
  std::unique_ptr<Impl> impl_;
};

// The shared client, built on the first successful call; later calls get
// the same client whatever their arguments. A failed build leaves nothing
// behind, so a later call tries again.
common::Result<std::shared_ptr<HttpClient>, std::string> get_http_client(bool use_tls, std::string_view ca_pem_path,
                                                                         std::string_view client_identity_pem_path);

}  // namespace quendrel::sinks::client
