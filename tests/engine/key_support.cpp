/*
 * Implements the helpers declared in key_support.hpp. They load fixtures from the keys directory,
 * run an extractor and render its result as JSON, pull PEM bodies out of fixtures, and build small
 * DER values for hand-made cases. run is the core helper. It hands matching and extraction to
 * test_support::run_extractor, turns the result into an Outcome, and records a test failure when
 * extraction returns an error.
 */
#include "key_support.hpp"

#include <gtest/gtest.h>

#include <span>

#include "common/base64.hpp"
#include "engine/contracts.hpp"
#include "engine/decoding/helpers.hpp"
#include "engine/pem.hpp"
#include "model/finding.hpp"
#include "support/extractor_run.hpp"
#include "support/files.hpp"

namespace key_test {

std::string fixture(const std::string& name) { return test_support::read_fixture("keys/" + name); }

Outcome run(const quendrel::engine::MatchAndExtract& extractor, const std::string& contents) {
  auto [matched, result] = test_support::run_extractor(extractor, contents);
  Outcome out;
  out.matched = matched;
  // On a non-match json stays empty rather than "none", which lets callers tell a non-match from
  // an empty finding.
  if (!out.matched) return out;
  // An extraction error fails the test, but the outcome is still filled in as "none", so the
  // calling test keeps running.
  EXPECT_TRUE(result.has_value()) << "extract must not fail";
  if (!result || !*result) {
    out.json = "none";
  } else {
    out.json = quendrel::common::to_json(**result);
  }
  return out;
}

std::string run_json(const quendrel::engine::MatchAndExtract& extractor, const std::string& name) {
  auto o = run(extractor, fixture(name));
  // A non-matching fixture fails the test, and the returned json is then empty.
  EXPECT_TRUE(o.matched) << name;
  return o.json;
}

quendrel::common::Bytes pem_body(const std::string& name, std::size_t index) {
  const std::string text = fixture(name);
  auto blocks = quendrel::engine::split_pem_segments_raw(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  EXPECT_TRUE(blocks && blocks->size() > index) << name;
  // When the block is missing, an empty body is returned after the expectation above has already
  // recorded the failure.
  if (!blocks || blocks->size() <= index) return {};
  return (*blocks)[index].contents;
}

quendrel::common::Bytes raw(const std::string& name) {
  const std::string text = fixture(name);
  return quendrel::common::Bytes(text.begin(), text.end());
}

std::string md5_json(const quendrel::common::Bytes& bytes) {
  auto d = quendrel::engine::decoding::md5_hash(bytes);
  EXPECT_TRUE(d.has_value());
  // Returns an empty string when hashing fails, after the expectation has recorded that failure.
  return d ? quendrel::common::to_json(*d) : std::string();
}

std::string pem(const std::string& label, const quendrel::common::Bytes& body) {
  // The body is base64-encoded with the standard alphabet between BEGIN and END lines, and every
  // line, including the END line, ends in a newline.
  return "-----BEGIN " + label + "-----\n" +
         quendrel::common::base64_encode(body, quendrel::common::Base64Alphabet::Standard, true) + "\n-----END " +
         label + "-----\n";
}

quendrel::common::Bytes tlv(std::uint8_t tag, const quendrel::common::Bytes& content) {
  quendrel::common::Bytes out{tag};
  const std::size_t n = content.size();
  // Contents must be shorter than 65536 bytes for the two-byte form to hold the length. For
  // example, a 300-byte body gets the length bytes 0x82 0x01 0x2C, and a 200-byte body gets 0x81
  // 0xC8.
  if (n < 0x80) {
    out.push_back(static_cast<std::uint8_t>(n));
  } else if (n < 0x100) {
    out.insert(out.end(), {0x81, static_cast<std::uint8_t>(n)});
  } else {
    out.insert(out.end(), {0x82, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
  }
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

quendrel::common::Bytes cat(std::initializer_list<quendrel::common::Bytes> parts) {
  quendrel::common::Bytes out;
  // Parts are joined in argument order, and an empty list gives empty bytes.
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Copies the bytes into a string unchanged, so DER can be passed where file contents are expected.
std::string text(const quendrel::common::Bytes& b) { return std::string(b.begin(), b.end()); }

}  // namespace key_test
