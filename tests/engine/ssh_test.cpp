// OpenSSH public keys and certificates through SshMatchAndExtract, and what
// it matches, on keys made by ssh-keygen (tests/fixtures/ssh/make_fixtures.sh).
#include <gmock/gmock.h>
#include <gtest/gtest.h>


#include "common/base64.hpp"
#include "engine/extractors/ssh_openssh.hpp"
#include "model/finding.hpp"
#include "ssh_test_support.hpp"

namespace {

using namespace ssh_tests;

// ---------------------------------------------------------------- matches

TEST(SshMatches, AnswersFromThePemFlagAndTheKnownPrefixes) {
  struct Case {
    std::string contents;
    bool matched;
  };
  // Matching needs a recognised prefix at byte 0, compared case-sensitively, or a PEM file. A
  // leading space, upper case, a bare "ssh", empty input or a binary blob are all refused, and a
  // PuTTY header counts only on the first line.
  const std::vector<Case> cases = {
      {"ssh-ed25519 AAAA\n", true},
      {"ecdsa-sha2-nistp256 AAAA\n", true},
      {"sk-ssh-ed25519@openssh.com AAAA\n", true},
      {"PuTTY-User-Key-File-3: ssh-ed25519\n", true},
      {fixture("cert.pem"), true},
      {"# written by PuTTY-User-Key-File-3 tools\nPuTTY-User-Key-File-3: ssh-rsa\n", false},
      {" ssh-ed25519 AAAA\n", false},
      {"SSH-ED25519 AAAA\n", false},
      {"ssh", false},
      {fixture("ed25519.blob"), false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(c.contents).matched, c.matched) << c.contents;
  }
}

// ---------------------------------------------------------------- OpenSSH public keys

TEST(SshPublicKeyLine, EveryKeyTypeGivesItsAlgorithmCommentAndFingerprint) {
  struct Case {
    std::string file;
    Alg algorithm;
    std::string comment;
  };
  // The sk .pub fixtures carry their own comments, which differ from the ones inside the matching
  // private keys.
  const std::vector<Case> cases = {
      {"ed25519.key.pub", Alg::Ed25519{}, "alice@example"},
      {"ecdsa256.key.pub", ecdsa(m::Curve::P256), "ecdsa256-comment"},
      {"ecdsa384.key.pub", ecdsa(m::Curve::P384), "ecdsa384-comment"},
      {"ecdsa521.key.pub", ecdsa(m::Curve::P521), "ecdsa521-comment"},
      {"rsa.key.pub", Alg::Rsa{}, "rsa-comment"},
      {"dsa.key.pub", Alg::Dsa{}, "dsa-comment"},
      {"sk-ed25519.pub", Alg::Ed25519{}, "sk-ed-comment"},
      {"sk-ecdsa256.pub", ecdsa(m::Curve::P256), "sk-ec-comment"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto ssh = ssh_file(fixture(c.file));
    ASSERT_TRUE(ssh.has_value());
    const auto* pub = std::get_if<m::SshMetadata::OpenSshPublicKey>(&ssh->value);
    ASSERT_NE(pub, nullptr);
    EXPECT_EQ(pub->value.comment, c.comment);
    EXPECT_EQ(pub->value.public_key.algorithm, c.algorithm);
    // The expected fingerprint is the SHA-256 of the base64 field of the same file.
    EXPECT_EQ(pub->value.public_key.fingerprint, pub_fingerprint(c.file));
  }
}

TEST(SshPublicKeyLine, LineShapes) {
  const std::string pub = fixture("ed25519.key.pub");
  // Cutting at the last space removes the comment, which relies on the fixture's comment
  // "alice@example" having no space.
  const std::string id_and_key = pub.substr(0, pub.rfind(' '));
  struct Case {
    std::string text;
    std::optional<std::string> comment;  // nullopt: no finding
  };
  // Trailing spaces and CR are trimmed, and everything after the blob is one comment, spaces
  // included; a tab also works as the separator. Dropping the last four base64 characters keeps
  // the base64 well-formed but shortens the 51-byte blob to 48, so that line gives no finding.
  const std::vector<Case> cases = {
      {id_and_key, ""},
      {id_and_key + "\n", ""},
      {id_and_key + "   \r\n", ""},
      {id_and_key + " two words\n", "two words"},
      {id_and_key + "\tcomment\n", "comment"},
      // Identifier and blob disagree.
      {"ssh-rsa" + id_and_key.substr(id_and_key.find(' ')) + " c\n", std::nullopt},
      // A second line makes it something else.
      {pub + pub, std::nullopt},
      {id_and_key.substr(0, id_and_key.size() - 4) + " c\n", std::nullopt},
      {"ssh-ed25519\n", std::nullopt},
      {fixture("not-a-key.txt"), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto o = run(c.text);
    // Every shape starts with a known prefix, so it is matched even when no finding results.
    EXPECT_TRUE(o.matched);
    ASSERT_TRUE(o.result.has_value());
    const auto ssh = ssh_of(o.result);
    if (!c.comment) {
      EXPECT_FALSE(ssh.has_value());
      continue;
    }
    ASSERT_TRUE(ssh.has_value());
    const auto* key = std::get_if<m::SshMetadata::OpenSshPublicKey>(&ssh->value);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->value.comment, *c.comment);
  }
}

TEST(SshPublicKeyLine, UnknownIdentifierIsOtherWithItsName) {
  // Unlike the lambda in the private-key tests, this one writes the length in a single byte, so it
  // serves only strings under 256 bytes.
  auto s = [](const std::string& v) {
    std::string out = {static_cast<char>(0), 0, 0, static_cast<char>(v.size())};
    return out + v;
  };
  const std::string blob = s("ssh-foo@example.com") + s("opaque-key-bytes");
  // The line's identifier agrees with the one inside the blob, so only the unknown type is
  // exercised.
  const std::string line =
      "ssh-foo@example.com " +
      quendrel::common::base64_encode(bytes_of(blob), quendrel::common::Base64Alphabet::Standard, true) + " x\n";
  const auto ssh = SshMatchAndExtract::extract_from_bytes(bytes_of(line));
  ASSERT_TRUE(ssh.has_value());
  const auto found = ssh_of(ssh);
  ASSERT_TRUE(found.has_value());
  const auto& pub = std::get<m::SshMetadata::OpenSshPublicKey>(found->value).value;
  EXPECT_EQ(pub.public_key.algorithm, (Alg::Other{.size = 0, .name = "ssh-foo@example.com", .curve = std::nullopt}));
  // The fingerprint covers the whole blob, identifier included.
  EXPECT_EQ(pub.public_key.fingerprint, sha256(quendrel::common::Bytes(blob.begin(), blob.end())));
}

// ---------------------------------------------------------------- OpenSSH certificates

Alg other(const std::string& name) { return Alg::Other{.size = 0, .name = name, .curve = std::nullopt}; }


// Rebuilds a .pub line from an identifier, a binary blob and a comment, so edited blobs can be fed
// through run.
std::string pub_line(const std::string& id, const quendrel::common::Bytes& blob, const std::string& comment) {
  return id + " " + quendrel::common::base64_encode(blob, quendrel::common::Base64Alphabet::Standard, true) + " " +
         comment + "\n";
}

TEST(SshCertificate, EveryCertificateTypeIsOtherUnderItsIdentifier) {
  struct Case {
    std::string file;
    std::string identifier;
    std::string comment;
  };
  const std::vector<Case> cases = {
      {"rsa.key-cert.pub", "ssh-rsa-cert-v01@openssh.com", "rsa-comment"},
      {"dsa.key-cert.pub", "ssh-dss-cert-v01@openssh.com", "dsa-comment"},
      {"ecdsa256.key-cert.pub", "ecdsa-sha2-nistp256-cert-v01@openssh.com", "ecdsa256-comment"},
      {"ecdsa384.key-cert.pub", "ecdsa-sha2-nistp384-cert-v01@openssh.com", "ecdsa384-comment"},
      {"ecdsa521.key-cert.pub", "ecdsa-sha2-nistp521-cert-v01@openssh.com", "ecdsa521-comment"},
      {"ed25519.key-cert.pub", "ssh-ed25519-cert-v01@openssh.com", "alice@example"},
      {"sk-ecdsa256-cert.pub", "sk-ecdsa-sha2-nistp256-cert-v01@openssh.com", "sk-ec-comment"},
      {"sk-ed25519-cert.pub", "sk-ssh-ed25519-cert-v01@openssh.com", "sk-ed-comment"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto ssh = ssh_file(fixture(c.file));
    ASSERT_TRUE(ssh.has_value());
    const auto* pub = std::get_if<m::SshMetadata::OpenSshPublicKey>(&ssh->value);
    ASSERT_NE(pub, nullptr);
    EXPECT_EQ(pub->value.comment, c.comment);
    EXPECT_EQ(pub->value.public_key.algorithm, other(c.identifier));
    // The whole certificate's blob, not the certified key's.
    EXPECT_EQ(pub->value.public_key.fingerprint, pub_fingerprint(c.file));
    // Cutting at "-cert" and adding ".pub" names the certified key's file: "rsa.key-cert.pub"
    // gives "rsa.key.pub", and "sk-ecdsa256-cert.pub" gives "sk-ecdsa256.pub".
    EXPECT_NE(pub->value.public_key.fingerprint, pub_fingerprint(c.file.substr(0, c.file.find("-cert")) + ".pub"));
  }
  // The certified key's own line is unchanged: the ed25519 fixture keeps
  // its algorithm.
  const auto plain = ssh_file(fixture("ed25519.key.pub"));
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(std::get<m::SshMetadata::OpenSshPublicKey>(plain->value).value.public_key.algorithm, Alg::Ed25519{});
}

TEST(SshCertificate, DamagedCertificatesGiveNothing) {
  using quendrel::engine::extractors::openssh::read_binary_public_key;
  const std::string line = fixture("ed25519.key-cert.pub");
  const std::string id = "ssh-ed25519-cert-v01@openssh.com";
  const quendrel::common::Bytes blob = pub_blob(line);
  // The untouched certificate blob must parse before any of its edits are tried.
  ASSERT_TRUE(read_binary_public_key(blob).has_value());

  // Every truncation and one trailing byte: the layout must use the blob
  // exactly.
  for (std::size_t n = 0; n < blob.size(); ++n) {
    ASSERT_FALSE(read_binary_public_key(ByteView(blob).first(n)).has_value()) << n;
  }
  quendrel::common::Bytes longer = blob;
  longer.push_back(0);
  EXPECT_FALSE(read_binary_public_key(longer).has_value());

  // The certificate type word (after identifier, nonce, key and serial):
  // only user (1) and host (2) are certificates.
  const std::size_t type_at = 4 + id.size() + 4 + 32 + 4 + 32 + 8;
  // Confirms the offset: the fixture is a user certificate.
  ASSERT_EQ(blob[type_at + 3], 1);
  quendrel::common::Bytes bad_type = blob;
  bad_type[type_at + 3] = 3;

  // The identifier inside the blob names a different certificate type.
  quendrel::common::Bytes other_type = blob;
  const std::string rsa_id = "ssh-rsa-cert-v01@openssh.com";
  other_type.erase(other_type.begin() + 4, other_type.begin() + 4 + static_cast<std::ptrdiff_t>(id.size()));
  other_type.insert(other_type.begin() + 4, rsa_id.begin(), rsa_id.end());
  // Both identifiers are under 256 bytes, so only the low byte of the length word changes, from 32
  // to 28.
  other_type[3] = static_cast<std::uint8_t>(rsa_id.size());

  // A certificate type this reader cannot lay out falls under the
  // unknown-identifier rule, which the fixed-size fields of a certificate
  // break.
  const std::string unknown_id = "ssh-ed448-cert-v01@openssh.com";
  // Drops the original length word and identifier and keeps the remaining certificate fields.
  quendrel::common::Bytes unknown_type(blob.begin() + 4 + static_cast<std::ptrdiff_t>(id.size()), blob.end());
  const std::string unknown_prefix = std::string{0, 0, 0, static_cast<char>(unknown_id.size())} + unknown_id;
  unknown_type.insert(unknown_type.begin(), unknown_prefix.begin(), unknown_prefix.end());

  std::string broken_base64 = line;
  // '!' lies outside the base64 alphabet, and offset 40 past the first space falls inside the
  // base64 field.
  broken_base64[line.find(' ') + 40] = '!';

  struct Case {
    std::string name;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"type 3", pub_line(id, bad_type, "c")},
      {"unknown certificate type", pub_line(unknown_id, unknown_type, "c")},
      {"blob of another certificate type", pub_line(rsa_id, other_type, "c")},
      {"line names the plain key type", pub_line("ssh-ed25519", blob, "c")},
      {"line names another certificate type", pub_line(rsa_id, blob, "c")},
      {"plain key under a certificate identifier", pub_line(id, pub_blob(fixture("ed25519.key.pub")), "c")},
      {"base64 broken", broken_base64},
      {"blob cut short", pub_line(id, quendrel::common::Bytes(blob.begin(), blob.end() - 1), "c")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto o = run(c.text);
    // Each line begins with a known identifier, so it is matched, but none of them may give a
    // finding.
    EXPECT_TRUE(o.matched);
    ASSERT_TRUE(o.result.has_value());
    EXPECT_FALSE(ssh_of(o.result).has_value());
  }
}

TEST(SshBinaryPublicKey, MatchedOnlyAsAPemBodyWhateverTheLabel) {
  // The PEM fixture's body is the binary public blob, and with no line around it there is no
  // comment.
  const auto ssh = ssh_file(fixture("ed25519-blob.pem"));
  ASSERT_TRUE(ssh.has_value());
  const auto& pub = std::get<m::SshMetadata::OpenSshPublicKey>(ssh->value).value;
  EXPECT_EQ(pub.comment, "");
  EXPECT_EQ(pub.public_key.algorithm, Alg::Ed25519{});
  EXPECT_EQ(pub.public_key.fingerprint, pub_fingerprint("ed25519.key.pub"));

  // The bare blob is not offered; read directly, it is the same key.
  EXPECT_FALSE(run(fixture("ed25519.blob")).matched);
  const std::string blob = fixture("ed25519.blob");
  // The direct read must equal the PEM result exactly, comment included.
  EXPECT_EQ(ssh_of(SshMatchAndExtract::extract_from_bytes(bytes_of(blob))), ssh);
  // One byte more or less is not a key.
  using quendrel::engine::extractors::openssh::read_binary_public_key;
  // The blob must be used exactly, as with certificates.
  EXPECT_FALSE(read_binary_public_key(bytes_of(blob + "x")).has_value());
  EXPECT_FALSE(read_binary_public_key(bytes_of(blob.substr(0, blob.size() - 1))).has_value());
}

}  // namespace
