#pragma once
// Checks that a JSON text our writers produced is valid JSON and survives a
// parse and re-dump byte for byte (member order kept).
#include <gtest/gtest.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <nlohmann/json.hpp>
#pragma GCC diagnostic pop
#include <string>

namespace test_support {

inline ::testing::AssertionResult json_round_trips(const std::string& text) {
  nlohmann::ordered_json parsed;
  try {
    parsed = nlohmann::ordered_json::parse(text);
  } catch (const std::exception& e) {
    return ::testing::AssertionFailure() << "not JSON: " << e.what() << "\n" << text;
  }
  // Our writer emits non-ASCII unescaped and "/" unescaped, like dump().
  const std::string again = parsed.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::strict);
  if (again != text) return ::testing::AssertionFailure() << "re-dump differs:\n" << text << "\n" << again;
  return ::testing::AssertionSuccess();
}

}  // namespace test_support
