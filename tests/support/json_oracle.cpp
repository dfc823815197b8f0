/*
 * Uses nlohmann ordered_json as an independent check. json_round_trips parses the text, dumps it
 * compactly and compares the result byte for byte. json_members lists an object's members, with
 * each value re-dumped.
 */
#include "support/json_oracle.hpp"

#include <stdexcept>

#pragma GCC diagnostic push
#if !defined(__clang__)  // a g++ warning only
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <nlohmann/json.hpp>
#pragma GCC diagnostic pop

namespace test_support {

::testing::AssertionResult json_round_trips(const std::string& text) {
  // ordered_json keeps members in insertion order, so the re-dump keeps the writer's order.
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

std::vector<std::pair<std::string, std::string>> json_members(const std::string& object_text) {
  // parse throws on text that is not JSON. Only valid JSON that is not an object reaches the
  // invalid_argument.
  const auto parsed = nlohmann::ordered_json::parse(object_text);
  if (!parsed.is_object()) throw std::invalid_argument("not a JSON object: " + object_text);
  std::vector<std::pair<std::string, std::string>> members;
  for (const auto& [k, v] : parsed.items()) members.emplace_back(k, v.dump());
  return members;
}

}  // namespace test_support
