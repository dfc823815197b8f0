// OpenSSH private keys and PuTTY key files through SshMatchAndExtract, on
// keys made by ssh-keygen and puttygen (tests/fixtures/ssh/make_fixtures.sh),
// and content that is no key.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/extractors/ssh_openssh.hpp"
#include "engine/extractors/ssh_putty.hpp"
#include "model/finding.hpp"
#include "ssh_test_support.hpp"

namespace {

using namespace ssh_tests;

// ---------------------------------------------------------------- OpenSSH private keys

TEST(SshPrivateKey, UnencryptedAndEncryptedKeys) {
  // Each case pairs a fixture with what the OpenSSH reader must report. The private algorithm
  // differs from the public one where the key is encrypted (Hidden) or is plain ECDSA, whose
  // private half carries no curve (ecdsa(std::nullopt)).
  struct Case {
    std::string file;
    std::string comment;
    Alg public_algorithm;
    Alg private_algorithm;
    m::EncryptionMetadata encryption;
    std::string pub_file;  // empty when ssh-keygen kept none
  };
  const std::vector<Case> cases = {
      {"ed25519.key", "alice@example", Alg::Ed25519{}, Alg::Ed25519{}, unencrypted(), "ed25519.key.pub"},
      {"ecdsa256.key", "ecdsa256-comment", ecdsa(m::Curve::P256), ecdsa(std::nullopt), unencrypted(),
       "ecdsa256.key.pub"},
      {"ecdsa384.key", "ecdsa384-comment", ecdsa(m::Curve::P384), ecdsa(std::nullopt), unencrypted(),
       "ecdsa384.key.pub"},
      {"ecdsa521.key", "ecdsa521-comment", ecdsa(m::Curve::P521), ecdsa(std::nullopt), unencrypted(),
       "ecdsa521.key.pub"},
      {"rsa.key", "rsa-comment", Alg::Rsa{}, Alg::Rsa{}, unencrypted(), "rsa.key.pub"},
      {"dsa.key", "dsa-comment", Alg::Dsa{}, Alg::Dsa{}, unencrypted(), "dsa.key.pub"},
      // Encrypted: the comment is inside the enciphered section.
      {"ed25519-aes256-ctr.key", "", Alg::Ed25519{}, Alg::Hidden{}, encrypted(aes(256)), ""},
      {"ed25519-aes128-cbc.key", "", Alg::Ed25519{}, Alg::Hidden{}, encrypted(aes(128)), ""},
      {"ed25519-aes192-ctr.key", "", Alg::Ed25519{}, Alg::Hidden{}, encrypted(aes(192)), ""},
      {"ed25519-aes256-gcm.key", "", Alg::Ed25519{}, Alg::Hidden{}, encrypted(aes(256)), ""},
      {"ed25519-chacha20-poly1305.key", "", Alg::Ed25519{}, Alg::Hidden{}, encrypted(Alg::ChaCha20Poly1305{}), ""},
      {"ed25519-3des-cbc.key", "", Alg::Ed25519{}, Alg::Hidden{}, encrypted(Alg::TripleDes{.size = 112}), ""},
      {"rsa-aes256-ctr.key", "", Alg::Rsa{}, Alg::Hidden{}, encrypted(aes(256)), ""},
      // Security keys: the private half names its curve, unlike plain ECDSA.
      {"sk-ed25519.key", "sk-ed-private", Alg::Ed25519{}, Alg::Ed25519{}, unencrypted(), "sk-ed25519.pub"},
      {"sk-ecdsa256.key", "sk-ec-private", ecdsa(m::Curve::P256), ecdsa(m::Curve::P256), unencrypted(),
       "sk-ecdsa256.pub"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // ssh_file also expects the file to be matched and to give a result, so a failed match is
    // reported before the has_value check.
    const auto ssh = ssh_file(fixture(c.file));
    ASSERT_TRUE(ssh.has_value());
    // get_if yields null when the Ssh finding is another kind, such as a public key or a PuTTY
    // key, which the ASSERT_NE then reports instead of throwing.
    const auto* key = std::get_if<m::SshMetadata::OpenSshPrivateKey>(&ssh->value);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->value.comment, c.comment);
    EXPECT_EQ(key->value.public_key.algorithm, c.public_algorithm);
    EXPECT_EQ(key->value.private_key.algorithm, c.private_algorithm);
    EXPECT_EQ(key->value.private_key.encryption, c.encryption);
    ASSERT_TRUE(key->value.public_key.fingerprint.has_value());
    // Thirty-two bytes is a SHA-256 digest, and every case, encrypted ones included, must carry
    // one.
    EXPECT_EQ(key->value.public_key.fingerprint->size(), 32u);
    // Both halves must carry the same value, the digest checked below against the .pub file.
    EXPECT_EQ(key->value.private_key.fingerprint, key->value.public_key.fingerprint);
    // Encrypted fixtures have no .pub file, so their fingerprint is checked only for its size and
    // for agreement between the halves.
    if (!c.pub_file.empty()) {
      EXPECT_EQ(key->value.public_key.fingerprint, pub_fingerprint(c.pub_file));
    }
  }
}

TEST(SshPrivateKey, UnknownKeyTypeIsOtherWithUnknownPrivateHalf) {
  auto s = [](const std::string& v) {
    // s encodes an SSH string: a four-byte big-endian length, then the bytes. The top two length
    // bytes are always zero, so it serves only strings under 65536 bytes. For "none" it gives 00
    // 00 00 04 followed by n o n e.
    std::string out = {0, 0, static_cast<char>(v.size() >> 8), static_cast<char>(v.size() & 0xff)};
    return out + v;
  };
  const std::string blob = s("ssh-foo@example.com") + s("opaque");
  // The section opens with two equal four-byte check words, then the key type, an opaque secret
  // and a comment.
  const std::string section =
      std::string("\x01\x02\x03\x04\x01\x02\x03\x04", 8) + s("ssh-foo@example.com") + s("secret") + s("comment");
  // Container layout, in order: the 15-byte magic with its terminating zero, cipher "none", kdf
  // "none", empty kdf options, a key count of 1, the public blob and the private section. Each of
  // these except the magic and the count is an SSH string.
  const std::string body = std::string("openssh-key-v1\0", 15) + s("none") + s("none") + s("") +
                           std::string("\0\0\0\x01", 4) + s(blob) + s(section);
  // Called directly on the raw bytes rather than through run, so the outcome does not depend on
  // whether matching accepts a bare binary container.
  const auto ssh = ssh_of(SshMatchAndExtract::extract_from_bytes(bytes_of(body)));
  ASSERT_TRUE(ssh.has_value());
  const auto& key = std::get<m::SshMetadata::OpenSshPrivateKey>(ssh->value).value;
  // An unrecognised identifier becomes Other named after it, with size 0 and no curve.
  EXPECT_EQ(key.public_key.algorithm, (Alg::Other{.size = 0, .name = "ssh-foo@example.com", .curve = std::nullopt}));
  EXPECT_EQ(key.private_key.algorithm, Alg::Unknown{});
  EXPECT_EQ(key.private_key.encryption, unencrypted());
  // Where the comment lies is unknown for such a key.
  EXPECT_EQ(key.comment, "");
  // The fingerprint is still the SHA-256 of the whole public blob, identifier included, even
  // though the key type is unknown.
  EXPECT_EQ(key.private_key.fingerprint, sha256(quendrel::common::Bytes(blob.begin(), blob.end())));
}

// The fixture holds two private keys. Each becomes one Ssh entry inside a single Multiple finding
// rather than a finding of its own.
TEST(SshPrivateKey, TwoBlocksGiveOneMultipleFinding) {
  const auto o = run(fixture("two-private-keys.key"));
  ASSERT_TRUE(o.matched);
  ASSERT_TRUE(o.result.has_value() && *o.result);
  const auto* file = (*o.result)->as_file_metadata();
  ASSERT_NE(file, nullptr);
  const auto* multiple = std::get_if<m::CryptographicMetadata::Multiple>(&file->value);
  ASSERT_NE(multiple, nullptr);
  ASSERT_EQ(multiple->value.size(), 2u);
  // Expected comments in file order, since entry i must match the i-th key of the file.
  const std::vector<std::string> comments = {"alice@example", "ecdsa256-comment"};
  for (std::size_t i = 0; i < 2; ++i) {
    const auto& ssh = std::get<m::CryptographicMetadata::Ssh>(multiple->value[i].value).value;
    EXPECT_EQ(std::get<m::SshMetadata::OpenSshPrivateKey>(ssh.value).value.comment, comments[i]);
  }
}

TEST(SshPrivateKey, DamagedContainersGiveNothing) {
  for (const std::string name : {"ed25519.key", "ed25519-aes256-gcm.key", "rsa.key", "ed25519-chacha20-poly1305.key"}) {
    SCOPED_TRACE(name);
    // pem_body returns the decoded binary container of the fixture's first PEM block, which is the
    // input read_binary_private_key takes.
    const quendrel::common::Bytes body = pem_body(name);
    // The untouched body must parse, so each failure below comes from the edit alone.
    ASSERT_TRUE(quendrel::engine::extractors::openssh::read_binary_private_key(body).has_value());
    // Every truncation, and one trailing byte too many.
    for (std::size_t n = 0; n < body.size(); ++n) {
      ASSERT_FALSE(quendrel::engine::extractors::openssh::read_binary_private_key(ByteView(body).first(n)).has_value())
          << n;
    }
    quendrel::common::Bytes longer = body;
    longer.push_back(0);
    EXPECT_FALSE(quendrel::engine::extractors::openssh::read_binary_private_key(longer).has_value());
    // Every length word set to its largest value, one at a time.
    for (std::size_t at = 15; at + 4 <= body.size(); ++at) {
      quendrel::common::Bytes bad = body;
      for (std::size_t i = 0; i < 4; ++i) bad[at + i] = 0xff;
      (void)SshMatchAndExtract::extract_from_bytes(bad);  // must not crash or hang
    }
  }
}

TEST(SshPrivateKey, UnencryptedSectionMustBeConsistent) {
  // This key's section ends in padding (its field sizes are fixed).
  const quendrel::common::Bytes body = pem_body("sk-ed25519.key");
  ASSERT_TRUE(quendrel::engine::extractors::openssh::read_binary_private_key(body).has_value());
  // The last padding byte lies in 1 to 7, showing the section ends in padding that the edit at the
  // end can change without touching any key field.
  ASSERT_GE(body.back(), 1);
  ASSERT_LE(body.back(), 7);
  std::size_t section_at = body.size();
  {
    // Walk the container: magic, cipher, kdf, kdf options, count, public key.
    std::size_t p = 15;
    // skip_string reads a big-endian 32-bit length at p and moves p past the length word and the
    // string. It has no bounds check and relies on the body having parsed above.
    auto skip_string = [&] {
      const std::size_t len = (std::size_t{body[p]} << 24) | (std::size_t{body[p + 1]} << 16) |
                              (std::size_t{body[p + 2]} << 8) | body[p + 3];
      p += 4 + len;
    };
    skip_string();
    skip_string();
    skip_string();
    // Skips the four-byte key count that sits between the kdf options and the public key.
    p += 4;
    skip_string();
    // The extra 4 passes the section's own length word, so section_at is the first byte of the
    // first check word.
    section_at = p + 4;
  }
  // Both four-byte check words must lie inside the body before one of them is edited.
  ASSERT_LT(section_at + 8, body.size());
  quendrel::common::Bytes bad_check = body;
  // Flipping the low bit makes the two check words differ, which an unencrypted section must not
  // allow.
  bad_check[section_at] ^= 0x01;
  EXPECT_FALSE(quendrel::engine::extractors::openssh::read_binary_private_key(bad_check).has_value());
  quendrel::common::Bytes bad_padding = body;
  // Raising the last byte by one breaks the padding while leaving every length intact; for
  // example, a final 3 becomes 4.
  bad_padding.back() = static_cast<std::uint8_t>(bad_padding.back() + 1);
  EXPECT_FALSE(quendrel::engine::extractors::openssh::read_binary_private_key(bad_padding).has_value());
}

// ---------------------------------------------------------------- PuTTY

std::string mac_of(const std::string& ppk) {
  // 13 is the length of "Private-MAC: ". The value runs to the first CR or LF, so a CRLF file
  // gives the same MAC. The text must contain that line.
  const auto at = ppk.find("Private-MAC: ") + 13;
  return ppk.substr(at, ppk.find_first_of("\r\n", at) - at);
}

TEST(SshPutty, VersionsAlgorithmsAndEncryption) {
  struct Case {
    std::string file;
    std::uint32_t version;
    std::string comment;
    Alg public_algorithm;
    Alg private_algorithm;
    m::EncryptionMetadata encryption;
  };
  // Unlike OpenSSH, an encrypted PuTTY key still names its private algorithm, and the ECDSA
  // private half keeps its curve. ssh-ed448 is Other on the public side but EdDsa on Ed448 on the
  // private side.
  const std::vector<Case> cases = {
      {"rsa-v2-none.ppk", 2, "putty-rsa-v2", Alg::Rsa{}, Alg::Rsa{}, unencrypted()},
      {"dsa-v2-none.ppk", 2, "putty-dsa-v2", Alg::Dsa{}, Alg::Dsa{}, unencrypted()},
      {"ed25519-v3-none.ppk", 3, "putty-ed25519-v3", Alg::Ed25519{}, Alg::Ed25519{}, unencrypted()},
      {"ecdsa384-v3-none.ppk", 3, "putty-ecdsa384-v3", ecdsa(m::Curve::P384), ecdsa(m::Curve::P384), unencrypted()},
      {"ed448-v3-none.ppk", 3, "putty-ed448", Alg::Other{.size = 0, .name = "ssh-ed448", .curve = std::nullopt},
       Alg::EdDsa{.size = 0, .curve = m::Curve::Ed448}, unencrypted()},
      {"ed25519-v2-aes256.ppk", 2, "putty-ed25519-v2-aes", Alg::Ed25519{}, Alg::Ed25519{}, encrypted(aes(256))},
      {"ed25519-v3-aes256.ppk", 3, "putty ed25519 v3 aes", Alg::Ed25519{}, Alg::Ed25519{}, encrypted(aes(256))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string text = fixture(c.file);
    const auto ssh = ssh_file(text);
    ASSERT_TRUE(ssh.has_value());
    const auto* key = std::get_if<m::SshMetadata::PuttyKey>(&ssh->value);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->value.version, c.version);
    EXPECT_EQ(key->value.comment, c.comment);
    EXPECT_EQ(key->value.public_key.algorithm, c.public_algorithm);
    ASSERT_TRUE(key->value.public_key.fingerprint.has_value());
    EXPECT_EQ(key->value.public_key.fingerprint->size(), 32u);
    EXPECT_EQ(key->value.private_key.algorithm, c.private_algorithm);
    EXPECT_EQ(key->value.private_key.encryption, c.encryption);
    // PuTTY keys carry no private fingerprint, only the public one.
    EXPECT_FALSE(key->value.private_key.fingerprint.has_value());
    // The MAC is kept as the text of the Private-MAC line.
    EXPECT_EQ(key->value.private_mac, mac_of(text));
    // Counted in hex digits: 20 bytes give 40 and 32 bytes give 64.
    EXPECT_EQ(key->value.private_mac.size(), c.version == 2 ? 40u : 64u);  // HMAC-SHA-1 or -256
  }
}

TEST(SshPutty, CrlfFileReadsLikeTheLfFile) {
  const auto lf = ssh_file(fixture("rsa-v2-none.ppk"));
  ASSERT_TRUE(lf.has_value());
  // This compares whole SshMetadata values, so line endings must change neither the comment, the
  // MAC nor the fingerprint.
  EXPECT_EQ(ssh_file(fixture("rsa-v2-none-crlf.ppk")), lf);
}

TEST(SshPutty, PublicFingerprintMatchesTheSameKeyAsAnOpenSshLine) {
  // The ppk's public blob, written as a ".pub" line, must give the same
  // fingerprint.
  const std::string ppk = fixture("ed25519-v3-none.ppk");
  const auto key = PuttyKey::from_str(ppk);
  ASSERT_TRUE(key.has_value());
  // public_lines holds the base64 lines joined without newlines, which is exactly the second field
  // of a .pub line; "c" is an arbitrary comment.
  const std::string line = "ssh-ed25519 " + key->public_lines + " c\n";
  const auto from_line = ssh_of(SshMatchAndExtract::extract_from_bytes(bytes_of(line)));
  const auto from_ppk = ssh_file(ppk);
  ASSERT_TRUE(from_line && from_ppk);
  // Only public_key is compared, because the comments of the two sources differ.
  EXPECT_EQ(std::get<m::SshMetadata::PuttyKey>(from_ppk->value).value.public_key,
            std::get<m::SshMetadata::OpenSshPublicKey>(from_line->value).value.public_key);
}

TEST(SshPutty, ReaderKeepsTheNamedLines) {
  const auto key = PuttyKey::from_str(fixture("ed25519-v3-aes256.ppk"));
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(key->version, 3u);
  EXPECT_EQ(key->algorithm, "ssh-ed25519");
  EXPECT_EQ(key->encryption, "aes256-cbc");
  EXPECT_EQ(key->public_lines.find('\n'), std::string::npos);
  // An Ed25519 public blob is 4+11+4+32 = 51 bytes, which base64 turns into 51/3*4 = 68
  // characters.
  EXPECT_EQ(key->public_lines.size(), 68u);  // two lines, concatenated
  EXPECT_EQ(key->key_derivation, "Argon2id");
  EXPECT_EQ(key->argon2_memory, 64u);
  EXPECT_EQ(key->argon2_passes, 1u);
  EXPECT_EQ(key->argon2_parallelism, 1u);
  ASSERT_TRUE(key->argon2_salt.has_value());
  EXPECT_EQ(key->argon2_salt->size(), 32u);
  // The salt is kept as the text after "Argon2-Salt: ", not decoded, so its 32 counts characters
  // of that line.
  EXPECT_NE(fixture("ed25519-v3-aes256.ppk").find("\nArgon2-Salt: " + *key->argon2_salt + "\n"), std::string::npos);
}

TEST(SshPutty, EditedFiles) {
  const std::string v3 = fixture("ed25519-v3-aes256.ppk");
  const std::string v2 = fixture("rsa-v2-none.ppk");
  struct Case {
    std::string name;
    std::string text;
    // Exactly one of these: the item error's message, or the version of a
    // finding, or neither for no finding without error.
    std::optional<std::string> error;
    std::optional<std::uint32_t> version;
  };
  // These are edits of a v2 unencrypted RSA file and a v3 Argon2 file. An unknown or absent
  // Encryption line, or bad public base64, is an item error. Malformed numbers or headers give
  // neither a finding nor an error. The header version follows the parse_decimal_u32 rules, so +3
  // reads as 3 and 2^32 is refused, and unknown lines are skipped.
  const std::vector<Case> cases = {
      {"aes128-cbc", replace_line(v2, "Encryption:", "Encryption: aes128-cbc"),
       "Unknown Putty key encryption type: aes128-cbc", std::nullopt},
      {"no Encryption line", remove_line(v2, "Encryption:"), "Unknown Putty key encryption type: ", std::nullopt},
      {"bad public base64", replace_line(v2, "AAAA", "!!!!"), "Failed to parse public key", std::nullopt},
      {"Argon2-Passes not a number", replace_line(v3, "Argon2-Passes:", "Argon2-Passes: one"), std::nullopt,
       std::nullopt},
      {"Argon2-Memory over 32 bits", replace_line(v3, "Argon2-Memory:", "Argon2-Memory: 4294967296"), std::nullopt,
       std::nullopt},
      {"Public-Lines signed", replace_line(v2, "Public-Lines:", "Public-Lines: -4"), std::nullopt, std::nullopt},
      {"header without colon space", replace_line(v2, "PuTTY-User-Key-File-2", "PuTTY-User-Key-File-2:ssh-rsa"),
       std::nullopt, std::nullopt},
      {"header without version", replace_line(v2, "PuTTY-User-Key-File-2", "PuTTY-User-Key-File-: ssh-rsa"),
       std::nullopt, std::nullopt},
      {"header version 7", replace_line(v2, "PuTTY-User-Key-File-2", "PuTTY-User-Key-File-7: ssh-rsa"), std::nullopt,
       7u},
      {"header version +3", replace_line(v2, "PuTTY-User-Key-File-2", "PuTTY-User-Key-File-+3: ssh-rsa"), std::nullopt,
       3u},
      {"version over 32 bits", replace_line(v2, "PuTTY-User-Key-File-2", "PuTTY-User-Key-File-4294967296: ssh-rsa"),
       std::nullopt, std::nullopt},
      {"unknown and separator-less lines skipped",
       v2.substr(0, v2.find('\n') + 1) + "No separator here\nX-Extra: y\n" + v2.substr(v2.find('\n') + 1), std::nullopt,
       2u},
      {"header not on the first line", "Junk: 1\n" + v2, std::nullopt, std::nullopt},
      {"later line replaces", v2 + "Comment: second\n", std::nullopt, 2u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Calling extract_from_bytes directly exposes the item error that run hides.
    const auto direct = SshMatchAndExtract::extract_from_bytes(bytes_of(c.text));
    if (c.error) {
      ASSERT_FALSE(direct.has_value());
      EXPECT_EQ(direct.error(), core::misc_error(*c.error));
    } else {
      ASSERT_TRUE(direct.has_value());
      const auto ssh = ssh_of(direct);
      // A case without a version expects no finding; a case with one expects a PuTTY finding.
      EXPECT_EQ(ssh.has_value(), c.version.has_value());
      if (ssh && c.version) {
        EXPECT_EQ(std::get<m::SshMetadata::PuttyKey>(ssh->value).value.version, *c.version);
      }
    }
    // Through the extractor an item error is dropped: never an error result.
    const auto o = run(c.text);
    ASSERT_TRUE(o.result.has_value());
    // Through run every case yields a result, holding a finding exactly when a version is
    // expected.
    EXPECT_EQ(ssh_of(o.result).has_value(), c.version.has_value());
  }
  // A repeated key: the later line wins.
  const auto later = ssh_of(SshMatchAndExtract::extract_from_bytes(bytes_of(v2 + "Comment: second\n")));
  ASSERT_TRUE(later.has_value());
  EXPECT_EQ(std::get<m::SshMetadata::PuttyKey>(later->value).value.comment, "second");
}

TEST(SshPutty, LineCountLargerThanTheFileTakesWhatIsThere) {
  // 18446744073709551615 is 2^64 - 1 and is still accepted as a line count. Only the two lines
  // present are taken and joined, the last one ending without a newline.
  const std::string text = "PuTTY-User-Key-File-3: ssh-ed25519\nPublic-Lines: 18446744073709551615\nab\ncd";
  const auto key = PuttyKey::from_str(text);
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(key->public_lines, "abcd");
  // 2^64 overflows the count and the reader gives up. The missing Encryption line is not the
  // cause, since the text above has none either and still parses.
  EXPECT_FALSE(PuttyKey::from_str("PuTTY-User-Key-File-3: x\nPublic-Lines: 18446744073709551616\n").has_value());
}

TEST(SshPutty, DecimalNumbers) {
  using quendrel::engine::extractors::parse_decimal_u32;
  // Accepts one optional leading plus and any number of leading zeros, up to 4294967295 (2^32 -
  // 1).
  EXPECT_EQ(parse_decimal_u32("0"), 0u);
  EXPECT_EQ(parse_decimal_u32("+17"), 17u);
  EXPECT_EQ(parse_decimal_u32("0004294967295"), 4294967295u);
  // Rejected here: empty input, a bare or doubled plus, a minus, surrounding spaces, trailing
  // letters, 2^32 and hex.
  for (const char* bad : {"", "+", "++1", "-1", " 1", "1 ", "1a", "4294967296", "0x10"}) {
    EXPECT_FALSE(parse_decimal_u32(bad).has_value()) << bad;
  }
}

// ---------------------------------------------------------------- other content

TEST(SshOtherContent, GivesNothing) {
  struct Case {
    std::string name;
    std::string contents;
    bool matched;
  };
  // Each case starts with a recognised prefix or is a PEM file, so it is matched, yet it gives a
  // null finding and no error. The header-only PuTTY file raises the item error seen in
  // EditedFiles, which run drops.
  const std::vector<Case> cases = {
      {"shell script starting ssh-", fixture("not-a-key.txt"), true},
      {"PEM certificate", fixture("cert.pem"), true},
      {"binary junk after prefix", std::string("ssh-\xff\xfe\x00\x01", 8), true},
      {"PuTTY header only, no encryption line", "PuTTY-User-Key-File-3: ssh-ed25519\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto o = run(c.contents);
    EXPECT_EQ(o.matched, c.matched);
    ASSERT_TRUE(o.result.has_value());
    // A matched file with nothing found yields a successful result that holds a null pointer.
    EXPECT_EQ(*o.result, nullptr);
  }
}

}  // namespace
