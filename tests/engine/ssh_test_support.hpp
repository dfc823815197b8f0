#pragma once
// Helpers of the SSH and PuTTY extractor tests: fixtures, runs and the
// expected algorithm records. The bodies are in ssh_test_support.cpp.

#include <cstdint>
#include <optional>
#include <string>

#include "common/render.hpp"
#include "engine/contracts.hpp"
#include "engine/extractors/ssh.hpp"
#include "engine/extractors/ssh_putty.hpp"
#include "engine/file_data.hpp"
#include "model/fwd.hpp"
#include "support/extractor_run.hpp"

namespace quendrel::model {
class Curve;
struct EncryptionMetadata;
struct SshMetadata;
}  // namespace quendrel::model

namespace ssh_tests {

namespace core = quendrel::engine;
namespace m = quendrel::model;
using Alg = m::CryptographicAlgorithm;
using quendrel::engine::ByteView;
using quendrel::engine::extractors::PuttyKey;
using quendrel::engine::extractors::SshMatchAndExtract;

std::string fixture(const std::string& name);

ByteView bytes_of(const std::string& s);

quendrel::common::Bytes sha256(const quendrel::common::Bytes& data);

// The base64 field of a ".pub" line, decoded.
quendrel::common::Bytes pub_blob(const std::string& line);

// The SHA-256 of the base64 field of a ".pub" file.
quendrel::common::Bytes pub_fingerprint(const std::string& pub_file);

using Outcome = test_support::Extraction;

// matches, then extract whatever the match said.
Outcome run(const std::string& contents);

// The one Ssh finding of a file, or nullopt.
std::optional<quendrel::model::SshMetadata> ssh_of(const quendrel::engine::ExtractResult& r);

std::optional<quendrel::model::SshMetadata> ssh_file(const std::string& contents);

Alg ecdsa(std::optional<quendrel::model::Curve> curve);
Alg aes(std::uint32_t size);
quendrel::model::EncryptionMetadata unencrypted();
quendrel::model::EncryptionMetadata encrypted(Alg a);

std::string replace_line(std::string text, const std::string& from_prefix, const std::string& to);

std::string remove_line(std::string text, const std::string& prefix);

// The decoded body of the first PEM block of a fixture.
quendrel::common::Bytes pem_body(const std::string& name);

}  // namespace ssh_tests
