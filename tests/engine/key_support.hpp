#pragma once
// Runs one extractor the way the pipeline does (matches, then extract) over
// the bytes of a committed fixture, and renders what it found as JSON. The
// bodies are in key_support.cpp.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "common/render.hpp"

namespace quendrel::engine {
class MatchAndExtract;
}

namespace key_test {

std::string fixture(const std::string& name);

// What one extractor made of a file: whether it matched, and the finding's
// JSON ("none" when it found nothing).
struct Outcome {
  bool matched = false;
  std::string json;
};

Outcome run(const quendrel::engine::MatchAndExtract& extractor, const std::string& contents);

std::string run_json(const quendrel::engine::MatchAndExtract& extractor, const std::string& name);

// The body of the only (or the index-th) PEM block of a fixture.
quendrel::common::Bytes pem_body(const std::string& name, std::size_t index = 0);

quendrel::common::Bytes raw(const std::string& name);

// The fingerprint as the JSON writer renders it.
std::string md5_json(const quendrel::common::Bytes& bytes);

// A PEM text with one block.
std::string pem(const std::string& label, const quendrel::common::Bytes& body);

// One DER value with a definite length.
quendrel::common::Bytes tlv(std::uint8_t tag, const quendrel::common::Bytes& content);

quendrel::common::Bytes cat(std::initializer_list<quendrel::common::Bytes> parts);

std::string text(const quendrel::common::Bytes& b);

}  // namespace key_test
