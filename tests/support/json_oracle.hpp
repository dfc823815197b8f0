#pragma once
// Checks a JSON text our writers produced against an independent JSON
// library. The library is compiled once, in json_oracle.cpp: instantiating
// its parser in every test file cost more than the tests themselves.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace test_support {

// The text is valid JSON and survives a parse and re-dump byte for byte
// (member order kept).
::testing::AssertionResult json_round_trips(const std::string& text);

// The members of a JSON object, in order, each with its value dumped again
// as compact JSON. Throws when the text is not a JSON object.
std::vector<std::pair<std::string, std::string>> json_members(const std::string& object_text);

}  // namespace test_support
