#pragma once
// Whole-file reads and writes for tests, the committed fixtures, and the
// lines of a program's output. The bodies are in files.cpp.

#include <string>
#include <string_view>
#include <vector>

namespace test_support {

std::string read_file(const std::string& p);
void write_file(const std::string& p, const std::string& text);

// The bytes of a committed fixture, by its path under tests/fixtures.
std::string read_fixture(const std::string& relative);

std::vector<std::string> lines_of(const std::string& text);

// The bytes that a string of hexadecimal digit pairs spells.
std::string from_hex(std::string_view h);

void replace_all(std::string& s, const std::string& from, const std::string& to);

}  // namespace test_support
