/*
 * Pins the text forms of the HTTP client's error types, including how they nest, and checks that
 * AnyError reproduces the text of the error it wraps.
 */
#include "sinks/http_errors.hpp"

#include <gtest/gtest.h>

#include <string>

#include "common/any_error.hpp"

namespace {

// These texts reach users as the cause of an HttpClientError.
TEST(HttpClientErrors, TextForms) {
  // The detail contains quotes, which the text form escapes inside its own quoted field.
  const quendrel::sinks::client::CurlError refused{7, "Couldn't connect to server",
                                                   "Failed to connect to 127.0.0.1 port 1: \"x\""};
  // Pairs of actual and expected text. ClientOptionError prints under the name ClientBuildError
  // with an error field, and the ResponseTooLarge limit of 64 << 20 prints in decimal as 67108864.
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {quendrel::common::to_text(refused), R"(CurlError { code: 7, message: "Couldn't connect to server", )"
                                           R"(detail: "Failed to connect to 127.0.0.1 port 1: \"x\"" })"},
      {quendrel::common::to_text(
           quendrel::sinks::client::CurlError{43, "A libcurl function was given a bad argument", ""}),
       R"(CurlError { code: 43, message: "A libcurl function was given a bad argument", detail: "" })"},
      {quendrel::common::to_text(quendrel::sinks::client::ClientBuildError{"curl_easy_init failed"}),
       R"(ClientBuildError { message: "curl_easy_init failed" })"},
      {quendrel::common::to_text(
           quendrel::sinks::client::ClientOptionError{quendrel::sinks::client::CurlError{4, "Unsupported", ""}}),
       R"(ClientBuildError { error: CurlError { code: 4, message: "Unsupported", detail: "" } })"},
      {quendrel::common::to_text(quendrel::sinks::client::ResponseTooLarge{std::uint64_t{64} << 20}),
       "ResponseTooLarge { limit: 67108864 }"},
      {quendrel::common::AnyError::of(refused).text(), quendrel::common::to_text(refused)},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, c.expected);
}

}  // namespace
