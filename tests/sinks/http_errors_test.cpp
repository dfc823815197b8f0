#include "sinks/http_errors.hpp"

#include <gtest/gtest.h>

#include <string>

#include "common/any_error.hpp"

namespace {

namespace client = fs_accumulator_client_lib;

// These texts reach users as the cause of an HttpClientError.
TEST(HttpClientErrors, TextForms) {
  const client::CurlError refused{7, "Couldn't connect to server", "Failed to connect to 127.0.0.1 port 1: \"x\""};
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {common::to_text(refused),
       R"(CurlError { code: 7, message: "Couldn't connect to server", )"
       R"(detail: "Failed to connect to 127.0.0.1 port 1: \"x\"" })"},
      {common::to_text(client::CurlError{43, "A libcurl function was given a bad argument", ""}),
       R"(CurlError { code: 43, message: "A libcurl function was given a bad argument", detail: "" })"},
      {common::to_text(client::ClientBuildError{"curl_easy_init failed"}),
       R"(ClientBuildError { message: "curl_easy_init failed" })"},
      {common::to_text(client::ClientOptionError{client::CurlError{4, "Unsupported", ""}}),
       R"(ClientBuildError { error: CurlError { code: 4, message: "Unsupported", detail: "" } })"},
      {common::to_text(client::ResponseTooLarge{std::uint64_t{64} << 20}), "ResponseTooLarge { limit: 67108864 }"},
      {common::AnyError::of(refused).text(), common::to_text(refused)},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, c.expected);
}

}  // namespace
