/*
 * Whole-file helpers for tests: raw reads and writes, fixtures under QUENDREL_FIXTURES, splitting
 * into lines, hex decoding, and in-place replacement.
 */
#include "support/files.hpp"

#include <fstream>
#include <iterator>
#include <sstream>

#include <gtest/gtest.h>

namespace test_support {

std::string read_file(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  // A file that cannot be opened yields an empty string, with no error reported.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::string& p, const std::string& text) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

std::string read_fixture(const std::string& relative) {
  const std::string path = std::string(QUENDREL_FIXTURES) + "/" + relative;
  std::ifstream in(path, std::ios::binary);
  // A missing fixture records a failure but returns an empty string, so the test keeps running.
  EXPECT_TRUE(in.good()) << "missing fixture " << path;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  // getline drops the newlines, and a trailing newline adds no empty line: "a\nb\n" gives {"a",
  // "b"}.
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::string from_hex(std::string_view h) {
  std::string out;
  // Each pair becomes one byte, so "414" gives "A" and the odd last digit is ignored. std::stoi
  // throws on a pair that is not hex.
  for (std::size_t i = 0; i + 1 < h.size(); i += 2)
    out += static_cast<char>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16));
  return out;
}

void replace_all(std::string& s, const std::string& from, const std::string& to) {
  // The next search starts after the inserted text, so a replacement that contains `from` is not
  // scanned again. Replacing "a" with "aa" in "aa" gives "aaaa".
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
}

}  // namespace test_support
