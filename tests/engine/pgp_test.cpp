// OpenPGP data through PgpMatchAndExtract, on keys, messages and signatures
// made by gpg (tests/fixtures/pgp/make_fixtures.sh), and the packet and
// armour readers under it on hand-made packets.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/base64.hpp"
#include "engine/extractors/pgp.hpp"
#include "engine/extractors/pgp_armor.hpp"
#include "engine/extractors/pgp_packets.hpp"
#include "engine/file_data.hpp"
#include "engine/split.hpp"
#include "model/finding.hpp"
#include "support/extractor_run.hpp"
#include "support/fake_reader.hpp"
#include "support/files.hpp"

namespace {

using quendrel::engine::ByteView;
using quendrel::engine::extractors::PgpMatchAndExtract;

std::string fixture(const std::string& name) { return test_support::read_fixture("pgp/" + name); }

ByteView bytes_of(const std::string& s) { return quendrel::engine::as_bytes(s); }

quendrel::model::CryptographicMetadata pgp(quendrel::model::PgpMetadata v) {
  return {quendrel::model::CryptographicMetadata::Pgp{std::move(v)}};
}
const quendrel::model::CryptographicMetadata kPublicKey = pgp({quendrel::model::PgpMetadata::PublicKey{}});
const quendrel::model::CryptographicMetadata kPrivateKey = pgp({quendrel::model::PgpMetadata::PrivateKey{}});
const quendrel::model::CryptographicMetadata kSignature = pgp({quendrel::model::PgpMetadata::Signature{}});
quendrel::model::CryptographicMetadata message(quendrel::model::PgpMessageMetadata kind) {
  return pgp({quendrel::model::PgpMetadata::Message{kind}});
}

struct Outcome {
  bool matched = false;
  std::optional<quendrel::model::CryptographicMetadata> finding;
};

// matches, then extract whatever the match said.
Outcome run(const std::string& contents) {
  const auto [matched, result] =
      test_support::run_extractor(PgpMatchAndExtract{}, contents, "some/file", test_support::Extract::Always);
  Outcome o;
  o.matched = matched;
  EXPECT_TRUE(result.has_value());
  if (result && *result) {
    const auto* file = (*result)->as_file_metadata();
    EXPECT_NE(file, nullptr);
    if (file) o.finding = *file;
  }
  return o;
}

std::optional<quendrel::model::CryptographicMetadata> from_bytes(const std::string& bytes) {
  auto f = PgpMatchAndExtract::extract_from_bytes(bytes_of(bytes));
  if (!f) return std::nullopt;
  return *f->as_file_metadata();
}

// The content item the split makes of a whole file.
quendrel::engine::FileContents split_of(const std::string& contents) {
  engine_test::FakeReader reader(engine_test::state(contents));
  quendrel::engine::FileContext context;
  const auto& data = quendrel::engine::populate_extract_data("f", reader, context);
  EXPECT_TRUE(data.contents.has_value());
  auto items = quendrel::engine::get_all_contents(*data.contents);
  EXPECT_EQ(items.size(), 1u);
  return *items.front();
}

// A new-format packet header and body.
std::string packet(std::uint8_t tag, const std::string& body) {
  std::string out(1, static_cast<char>(0xC0 | tag));
  const std::size_t n = body.size();
  if (n < 192) {
    out += static_cast<char>(n);
  } else if (n < 8384) {
    out += static_cast<char>(((n - 192) >> 8) + 192);
    out += static_cast<char>((n - 192) & 0xFF);
  } else {
    out += '\xFF';
    for (int s = 24; s >= 0; s -= 8) out += static_cast<char>(n >> s);
  }
  return out + body;
}

std::string unhex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// A literal-data body: binary, empty file name, zero date.
std::string literal_body(std::size_t payload) { return std::string("b\0\0\0\0\0", 6) + std::string(payload, 'x'); }

// ---------------------------------------------------------------- header list

TEST(PgpHeaderBytes, ListsEveryHeaderInItsOrder) {
  const auto list = quendrel::engine::extractors::get_possible_pgp_header_first_byte_values();
  ASSERT_TRUE(list.has_value());
  ASSERT_EQ(list->size(), 126u);
  struct Case {
    std::size_t index;
    quendrel::common::Bytes header;
  };
  // Tags in order: 1..14, 17, 18, 19, 21; six lengths of 18 headers each,
  // then the indeterminate ones.
  const std::vector<Case> cases = {
      {0, {0x84, 0xFF}},                               // old, 255, tag 1
      {17, {0xD4, 0xFF}},                              // old, 255, tag 21 reaches bit 6
      {18, {0x85, 0xFF, 0xFF}},                        // old, 65535, tag 1
      {18 + 5, {0x99, 0xFF, 0xFF}},                    // old, 65535, tag 6
      {36, {0x86, 0x00, 0x01, 0x00, 0x01}},            // old, 65537, tag 1
      {54, {0xC1, 0xBF}},                              // new, 191
      {72 + 17, {0xD5, 0xDF, 0xFF}},                   // new, 8383, tag 21
      {90 + 4, {0xC5, 0xFF, 0x00, 0x00, 0x20, 0xC1}},  // new, 8385, tag 5
      {108, {0x87}},                                   // indeterminate, tag 1
      {125, {0xD7}},                                   // indeterminate, tag 21
  };
  for (const auto& c : cases) EXPECT_EQ((*list)[c.index], c.header) << c.index;
}

std::set<int> accepted_first_octets() {
  std::set<int> s;
  for (int b = 0x84; b <= 0xBB; ++b) s.insert(b);
  for (int b = 0xC1; b <= 0xCF; ++b) s.insert(b);
  for (int b = 0xD1; b <= 0xD7; ++b) s.insert(b);
  return s;
}

TEST(PgpMatches, AcceptsExactlyTheFirstOctetsOfTheHeaders) {
  const std::set<int> expected = accepted_first_octets();
  ASSERT_EQ(expected.size(), 78u);
  const auto& built = quendrel::engine::extractors::PGP_HEADER_BYTES.get();
  ASSERT_TRUE(built.headers.has_value());
  std::set<int> listed;
  for (const auto& h : *built.headers) listed.insert(h.front());
  EXPECT_EQ(listed, expected);

  for (int b = 0; b < 256; ++b) {
    const std::string contents = std::string(1, static_cast<char>(b)) + std::string(40, '\x01');
    EXPECT_EQ(run(contents).matched, expected.contains(b)) << b;
  }
}

TEST(PgpMatches, PemTextMatchesWhateverItHolds) {
  EXPECT_TRUE(run("notes first\n-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n").matched);
  EXPECT_TRUE(run(fixture("pub_rsa.asc")).matched);
  EXPECT_FALSE(run("plain text without any header\n").matched);
  EXPECT_FALSE(run("").matched);
}

// ---------------------------------------------------------------- fixtures

TEST(PgpExtract, GpgOutputGivesItsKind) {
  using K = quendrel::model::PgpMessageMetadata;
  struct Case {
    std::string file;
    std::optional<quendrel::model::CryptographicMetadata> finding;
  };
  const std::vector<Case> cases = {
      {"pub_rsa.gpg", kPublicKey},
      {"pub_rsa.asc", kPublicKey},
      {"keyring.gpg", kPublicKey},
      {"sec_ed.gpg", kPrivateKey},
      {"sec_ed_new.gpg", kPrivateKey},
      {"sec_ed.asc", kPrivateKey},
      {"sec_locked.gpg", kPrivateKey},
      {"literal.gpg", message(K::Literal)},
      {"signed_compressed.gpg", message(K::Compressed)},
      {"signed_onepass.gpg", message(K::Signed)},
      {"signed_plain.gpg", message(K::Signed)},
      {"encrypted_pk.gpg", message(K::Encrypted)},
      {"encrypted_sym.gpg", message(K::Encrypted)},
      {"encrypted_sym.asc", message(K::Encrypted)},
      {"encrypted_stream.gpg", message(K::Encrypted)},
      {"detached_ed.sig", kSignature},
      {"detached_ed.asc", kSignature},
      {"detached_rsa.sig", kSignature},
      // Armour that only the armour reader takes, as raw text.
      {"pub_rsa_stray.asc", kPublicKey},
      // Not what they look like.
      {"encrypted_bare.gpg", std::nullopt},
      {"onepass_unclosed.gpg", std::nullopt},
      {"pub_truncated.gpg", std::nullopt},
      {"pub_trailing.gpg", std::nullopt},
      {"image.png", std::nullopt},
      {"one_byte_84.bin", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const Outcome o = run(fixture(c.file));
    EXPECT_TRUE(o.matched);
    EXPECT_EQ(o.finding, c.finding);
  }
}

TEST(PgpExtract, FirstOctetsOfTheSpecialFixtures) {
  EXPECT_EQ(static_cast<std::uint8_t>(fixture("pub_rsa.gpg")[0]), 0x99);
  EXPECT_EQ(static_cast<std::uint8_t>(fixture("sec_ed_new.gpg")[0]), 0xC5);
  EXPECT_EQ(static_cast<std::uint8_t>(fixture("image.png")[0]), 0x89);
}

TEST(PgpExtract, DetachedSignatureThatIsAlsoDerIsKept) {
  // The split takes this signature for one DER object ([8], primitive),
  // both as a file and as an armour body.
  const std::string sig = fixture("detached_ed.sig");
  EXPECT_TRUE(std::holds_alternative<quendrel::engine::CompleteDer>(split_of(sig)));
  const auto armoured = split_of(fixture("detached_ed.asc"));
  const auto* block = std::get_if<quendrel::engine::FileContentsPemBlock>(&armoured);
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(block->complete_der);
  EXPECT_EQ(run(sig).finding, kSignature);
}

TEST(PgpExtract, ArmourTheSplitterRefusesReachesTheReaderAsText) {
  const std::string text = fixture("pub_rsa_stray.asc");
  EXPECT_TRUE(std::holds_alternative<quendrel::engine::RawBytes>(split_of(text)));
  EXPECT_EQ(from_bytes(text), kPublicKey);
}

TEST(PgpExtract, SeveralBlocksGiveOneMultipleFinding) {
  const Outcome o = run(fixture("pub_and_sig.asc"));
  ASSERT_TRUE(o.finding.has_value());
  const quendrel::model::CryptographicMetadata both{
      quendrel::model::CryptographicMetadata::Multiple{{kPublicKey, kSignature}}};
  EXPECT_EQ(*o.finding, both);
}

TEST(PgpExtract, ArmourTypeMustFitTheObjectOnlyWhenReadAsText) {
  // A signature armoured as a public key block: the decoded body of a PEM
  // block is read whatever its label, the armour text is not.
  std::string text = fixture("detached_ed.asc");
  for (auto at = text.find("SIGNATURE"); at != std::string::npos; at = text.find("SIGNATURE"))
    text.replace(at, 9, "PUBLIC KEY BLOCK");
  EXPECT_EQ(from_bytes(text), std::nullopt);
  EXPECT_EQ(run(text).finding, kSignature);
}

TEST(PgpExtract, NetworkLogItemsGiveNothing) {
  const std::string sig = fixture("detached_rsa.sig");
  const quendrel::engine::FileContents item =
      quendrel::engine::NetworkLog{quendrel::engine::NetworkLogType{}, bytes_of(sig)};
  const auto r = PgpMatchAndExtract::operation("f", item);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, nullptr);
}

TEST(PgpExtract, RandomBytesThatPassThePrefilterGiveNothing) {
  const std::set<int> first = accepted_first_octets();
  const std::vector<int> firsts(first.begin(), first.end());
  std::mt19937 rng(4880);
  int passed = 0;
  for (int i = 0; i < 3000; ++i) {
    std::string bytes(64 + rng() % 512, '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    bytes[0] = static_cast<char>(firsts[rng() % firsts.size()]);
    if (from_bytes(bytes)) ++passed;
  }
  EXPECT_EQ(passed, 0);
}

// ---------------------------------------------------------------- messages

TEST(PgpMessage, GrammarOnHandMadePackets) {
  const std::string sig = fixture("detached_ed.sig");
  const std::string lit = packet(11, literal_body(10));
  const std::string onepass_body = fixture("signed_onepass.gpg").substr(2, 13);
  const std::string ops = packet(4, onepass_body);
  const std::string sym = fixture("encrypted_sym.gpg");
  const std::string skesk = sym.substr(0, 15);
  const std::string seipd = sym.substr(15);
  const std::string marker = packet(10, "PGP");
  // The start of a dynamic-code deflate block (zlib, level 9, of repetitive text).
  const std::string deflated = unhex("ed8dc10d00310cc26605da64");
  std::string too_many_codes = deflated;
  too_many_codes[0] = static_cast<char>(too_many_codes[0] | 0xF8);  // HLIT 31
  using K = quendrel::engine::extractors::openpgp::MessageKind;
  struct Case {
    std::string name;
    std::string bytes;
    std::optional<K> kind;
  };
  const std::vector<Case> cases = {
      {"literal", lit, K::Literal},
      {"signature then literal", sig + lit, K::Signed},
      {"two one-pass signatures", ops + ops + lit + sig + sig, K::Signed},
      {"one-pass around a signed message", ops + sig + lit + sig, K::Signed},
      {"signed encrypted message", sig + skesk + seipd, K::Signed},
      {"two session keys", skesk + skesk + seipd, K::Encrypted},
      {"marker first", marker + lit, K::Literal},
      {"lone signature", sig, std::nullopt},
      {"two signatures", sig + sig, std::nullopt},
      {"one-pass without its signature", ops + lit, std::nullopt},
      {"one-pass closed by a literal", ops + lit + lit, std::nullopt},
      {"encrypted data alone", seipd, std::nullopt},
      {"session key alone", skesk, std::nullopt},
      {"session key before literal data", skesk + lit, std::nullopt},
      {"two messages", lit + lit, std::nullopt},
      {"malformed marker", packet(10, "PGQ") + lit, std::nullopt},
      {"literal with an unknown format", packet(11, "z" + literal_body(3).substr(1)), std::nullopt},
      {"literal shorter than its header",
       packet(11, std::string("b\x05"
                              "ab",
                              4)),
       std::nullopt},
      // Compressed data is not inflated; its first block header is checked.
      {"compressed, zlib", packet(8, unhex("02789c030000000001")), K::Compressed},
      {"compressed, bad zlib check", packet(8, unhex("02789d030000000001")), std::nullopt},
      {"compressed, zlib with a dictionary", packet(8, unhex("0278bb030000000001")), std::nullopt},
      {"compressed, deflate stored block", packet(8, unhex("01010300fcff616263")), K::Compressed},
      {"compressed, deflate stored block with a bad complement", packet(8, unhex("01010300fdff616263")), std::nullopt},
      {"compressed, deflate reserved block type", packet(8, unhex("0107")), std::nullopt},
      {"compressed, deflate dynamic block", packet(8, unhex("01") + deflated), K::Compressed},
      {"compressed, deflate dynamic block with too many codes", packet(8, unhex("01") + too_many_codes), std::nullopt},
      {"compressed, bzip2", packet(8, unhex("03425a683917724538509000000000")), K::Compressed},
      {"compressed, bzip2 without a block", packet(8, unhex("03425a6839")), std::nullopt},
      {"compressed, stored message", packet(8, std::string(1, '\0') + lit), K::Compressed},
      {"compressed, stored garbage", packet(8, std::string(1, '\0') + "garbage"), std::nullopt},
      {"compressed, unknown method", packet(8, std::string("\x04\x00", 2)), std::nullopt},
      {"user ID", packet(13, "someone"), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = quendrel::engine::extractors::openpgp::read_message(bytes_of(c.bytes));
    if (c.kind) {
      ASSERT_TRUE(r.has_value()) << r.error().reason;
      EXPECT_EQ(*r, *c.kind);
    } else {
      EXPECT_FALSE(r.has_value());
    }
  }
}

TEST(PgpMessage, NestingStopsAtThirtyTwoLevels) {
  const std::string sig = fixture("detached_ed.sig");
  const std::string lit = fixture("literal.gpg");
  std::string deepest;
  for (std::size_t i = 1; i < quendrel::engine::extractors::openpgp::kMaxNesting; ++i) deepest += sig;
  EXPECT_EQ(from_bytes(deepest + lit), message(quendrel::model::PgpMessageMetadata::Signed));
  const auto too_deep = quendrel::engine::extractors::openpgp::read_message(bytes_of(sig + deepest + lit));
  ASSERT_FALSE(too_deep.has_value());
  EXPECT_EQ(too_deep.error().reason, "messages nested too deeply");
  EXPECT_EQ(from_bytes(sig + deepest + lit), std::nullopt);

  // One-pass signatures nest the same way; thousands of them only cost the
  // limit.
  const std::string ops = packet(4, fixture("signed_onepass.gpg").substr(2, 13));
  std::string many;
  for (int i = 0; i < 5000; ++i) many += ops;
  EXPECT_FALSE(quendrel::engine::extractors::openpgp::read_message(bytes_of(many + lit)).has_value());
}

TEST(PgpPackets, LengthsAreCheckedAgainstTheInput) {
  const std::string body512 = literal_body(506);
  struct Case {
    std::string name;
    std::string bytes;
    bool message;
  };
  const std::vector<Case> cases = {
      // Partial lengths: 512 octets, then a final chunk of 3.
      {"partial chunks",
       std::string("\xCB\xE9", 2) + body512 +
           "\x03"
           "abc",
       true},
      {"partial chunks ending in an empty chunk", std::string("\xCB\xE9", 2) + body512 + std::string(1, '\0'), true},
      {"two partial chunks",
       std::string("\xCB\xE9", 2) + body512 +
           "\xE0"
           "a"
           "\x01"
           "b",
       true},
      {"first partial chunk below 512", std::string("\xCB\xE8", 2) + body512.substr(0, 256) + std::string(1, '\0'),
       false},
      {"partial chunks without a final length", std::string("\xCB\xE9", 2) + body512, false},
      {"final chunk overruns",
       std::string("\xCB\xE9", 2) + body512 +
           "\x05"
           "abc",
       false},
      {"partial length on a signature", std::string("\xC2\xE9", 2) + std::string(512, '\x04') + std::string(1, '\0'),
       false},
      // Old format, indeterminate length: to the end of the input.
      {"indeterminate literal", "\xAF" + literal_body(20), true},
      {"indeterminate user ID",
       "\xB7"
       "someone",
       false},
      {"five-octet length", std::string("\xCB\xFF\x00\x00\x00\x0A", 6) + literal_body(4), true},
      {"five-octet length beyond the input", std::string("\xCB\xFF\xFF\xFF\xFF\xFF", 6) + literal_body(4), false},
      {"two-octet length beyond the input", std::string("\xCB\xC5\x00", 3) + literal_body(4), false},
      {"old four-octet length beyond the input", std::string("\xAE\x7F\xFF\xFF\xFF", 5) + literal_body(4), false},
      {"header cut short", "\xCB", false},
      {"old header cut short", "\xAD", false},
      {"one byte 0x84", "\x84", false},
      {"reserved tag", std::string("\xC0\x00", 2), false},
      {"not a header", std::string("\x30\x00", 2), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = quendrel::engine::extractors::openpgp::read_message(bytes_of(c.bytes));
    EXPECT_EQ(r.has_value(), c.message) << (r ? "" : r.error().reason);
  }
}

// ---------------------------------------------------------------- keys

TEST(PgpKeys, KeyringGrammar) {
  const std::string pub = fixture("pub_rsa.gpg");
  const std::string ring = fixture("keyring.gpg");
  const std::string trust = packet(12, std::string("\x00\x00", 2));
  const std::string uid = packet(13, "Someone <someone@example.org>");
  const std::string sig = fixture("detached_ed.sig");
  // pub_rsa.gpg: key, user ID, signature, subkey, signature.
  const std::string key_packet = pub.substr(0, 3 + 0x10D);
  struct Case {
    std::string name;
    std::string bytes;
    std::optional<std::size_t> keys;
  };
  const std::vector<Case> cases = {
      {"one key", pub, 1},
      {"keyring", ring, 2},
      {"with trust packets", key_packet + trust + uid + trust + sig + trust, 1},
      {"key and user ID only", key_packet + uid, 1},
      {"key without a user ID", key_packet, std::nullopt},
      {"key with only a signature", key_packet + sig, std::nullopt},
      {"subkey without a binding signature", key_packet + uid + packet(14, pub.substr(3, 0x10D)), std::nullopt},
      {"user ID first", uid + key_packet, std::nullopt},
      {"literal data after the key", pub + fixture("literal.gpg"), std::nullopt},
      {"key packet one octet short", packet(6, pub.substr(3, 0x10C)) + uid, std::nullopt},
      {"key packet one octet long", packet(6, pub.substr(3, 0x10D) + "x") + uid, std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = quendrel::engine::extractors::openpgp::read_transferable_public_keys(bytes_of(c.bytes));
    EXPECT_EQ(r ? std::optional<std::size_t>(*r) : std::nullopt, c.keys) << (r ? "" : r.error().reason);
  }
}

TEST(PgpKeys, SecretKeyChecksumAndProtectionAreChecked) {
  const std::string sec = fixture("sec_ed.gpg");
  ASSERT_TRUE(quendrel::engine::extractors::openpgp::read_transferable_secret_keys(bytes_of(sec)).has_value());
  EXPECT_FALSE(quendrel::engine::extractors::openpgp::read_transferable_public_keys(bytes_of(sec)).has_value());
  // The first packet's body (0x58 octets) ends in the sum of the secret
  // material; any change of the material or the sum is refused.
  ASSERT_EQ(static_cast<std::uint8_t>(sec[0]), 0x94);
  for (std::size_t at : {std::size_t{2 + 0x58 - 1}, std::size_t{2 + 0x58 - 10}}) {
    std::string bad = sec;
    bad[at] = static_cast<char>(bad[at] ^ 0x01);
    EXPECT_FALSE(quendrel::engine::extractors::openpgp::read_transferable_secret_keys(bytes_of(bad)).has_value()) << at;
  }

  // The passphrase-protected key: its S2K usage octet 254 is followed by a
  // cipher, the S2K and an IV; an unknown cipher is refused.
  const std::string locked = fixture("sec_locked.gpg");
  ASSERT_TRUE(quendrel::engine::extractors::openpgp::read_transferable_secret_keys(bytes_of(locked)).has_value());
  const std::size_t usage = locked.find('\xFE');
  ASSERT_NE(usage, std::string::npos);
  std::string bad = locked;
  bad[usage + 1] = '\x05';
  EXPECT_FALSE(quendrel::engine::extractors::openpgp::read_transferable_secret_keys(bytes_of(bad)).has_value());
}

// ---------------------------------------------------------------- signatures

TEST(PgpSignatures, SignaturePacketsAndNothingElse) {
  const std::string ed = fixture("detached_ed.sig");
  const std::string rsa = fixture("detached_rsa.sig");
  EXPECT_EQ(quendrel::engine::extractors::openpgp::read_signatures(bytes_of(ed)), std::size_t{1});
  EXPECT_EQ(quendrel::engine::extractors::openpgp::read_signatures(bytes_of(ed + rsa)), std::size_t{2});
  EXPECT_FALSE(
      quendrel::engine::extractors::openpgp::read_signatures(bytes_of(ed + fixture("literal.gpg"))).has_value());
  EXPECT_FALSE(
      quendrel::engine::extractors::openpgp::read_signatures(bytes_of(ed.substr(0, ed.size() - 1))).has_value());
  // An unknown signature type or subpacket lengths that overrun their area.
  std::string bad_type = ed;
  bad_type[3] = '\x03';
  EXPECT_FALSE(quendrel::engine::extractors::openpgp::read_signatures(bytes_of(bad_type)).has_value());
  std::string bad_subpacket = ed;
  bad_subpacket[8] = '\x7F';
  EXPECT_FALSE(quendrel::engine::extractors::openpgp::read_signatures(bytes_of(bad_subpacket)).has_value());
}

// ---------------------------------------------------------------- armour

TEST(PgpArmor, ReadsTheArmourShapes) {
  const std::string b64 = "iHUEABYIAB0=";
  const std::string body_line = b64 + "\n";
  struct Case {
    std::string name;
    std::string text;
    std::optional<quendrel::engine::extractors::openpgp::ArmorKind> kind;
    std::size_t headers = 0;
  };
  using A = quendrel::engine::extractors::openpgp::ArmorKind;
  const std::vector<Case> cases = {
      {"plain", "-----BEGIN PGP SIGNATURE-----\n\n" + body_line + "-----END PGP SIGNATURE-----\n", A::Signature},
      {"headers and checksum",
       "-----BEGIN PGP MESSAGE-----\nVersion: x 1\nComment: two words\n\n" + body_line +
           "=5T+L\n-----END PGP MESSAGE-----\n",
       A::Message, 2},
      {"CRLF and text around",
       "intro\r\n-----BEGIN PGP PUBLIC KEY BLOCK-----\r\n\r\n" + b64 +
           "\r\n-----END PGP PUBLIC KEY BLOCK-----\r\ntrailer\r\n",
       A::PublicKeyBlock},
      {"no blank line without headers",
       "-----BEGIN PGP PRIVATE KEY BLOCK-----\n" + body_line + "-----END PGP PRIVATE KEY BLOCK-----",
       A::PrivateKeyBlock},
      {"message part",
       "-----BEGIN PGP MESSAGE, PART 1/2-----\n\n" + body_line + "-----END PGP MESSAGE, PART 1/2-----\n",
       A::MessagePart},
      {"headers without the blank line",
       "-----BEGIN PGP MESSAGE-----\nVersion: x\n" + body_line + "-----END PGP MESSAGE-----\n", std::nullopt},
      {"other tail", "-----BEGIN PGP MESSAGE-----\n\n" + body_line + "-----END PGP SIGNATURE-----\n", std::nullopt},
      {"no tail", "-----BEGIN PGP MESSAGE-----\n\n" + body_line, std::nullopt},
      {"text after the checksum",
       "-----BEGIN PGP MESSAGE-----\n\n" + body_line + "=5T+L\nAAAA\n-----END PGP MESSAGE-----\n", std::nullopt},
      {"body not base64", "-----BEGIN PGP MESSAGE-----\n\n*bad*\n-----END PGP MESSAGE-----\n", std::nullopt},
      {"unknown type", "-----BEGIN PGP SIGNED MESSAGE-----\n\n" + body_line + "-----END PGP SIGNED MESSAGE-----\n",
       std::nullopt},
      {"not PGP", "-----BEGIN CERTIFICATE-----\n" + body_line + "-----END CERTIFICATE-----\n", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = quendrel::engine::extractors::openpgp::read_armor(c.text);
    ASSERT_EQ(r.has_value(), c.kind.has_value()) << (r ? "" : r.error());
    if (!r) continue;
    EXPECT_EQ(r->kind, *c.kind);
    EXPECT_EQ(r->headers.size(), c.headers);
    EXPECT_EQ(r->body, quendrel::common::base64_decode(b64, quendrel::common::Base64Alphabet::Standard,
                                                       quendrel::common::Base64Padding::Required));
  }
}

TEST(PgpArmor, EachKindFromArmourText) {
  // Every fixture armoured by hand, handed over as text.
  auto armour = [](const std::string& type, const std::string& binary) {
    return "-----BEGIN PGP " + type + "-----\nComment: made in a test\n\n" +
           quendrel::common::base64_encode(bytes_of(binary), quendrel::common::Base64Alphabet::Standard, true) +
           "\n-----END PGP " + type + "-----\n";
  };
  EXPECT_EQ(from_bytes(armour("PUBLIC KEY BLOCK", fixture("pub_rsa.gpg"))), kPublicKey);
  EXPECT_EQ(from_bytes(armour("PRIVATE KEY BLOCK", fixture("sec_ed.gpg"))), kPrivateKey);
  EXPECT_EQ(from_bytes(armour("MESSAGE", fixture("signed_onepass.gpg"))),
            message(quendrel::model::PgpMessageMetadata::Signed));
  EXPECT_EQ(from_bytes(armour("SIGNATURE", fixture("detached_rsa.sig"))), kSignature);
  // A part of a message is not a message.
  EXPECT_EQ(from_bytes(armour("MESSAGE, PART 1/1", fixture("literal.gpg"))), std::nullopt);
  // Armour text that is not UTF-8 is not read.
  EXPECT_EQ(from_bytes(armour("SIGNATURE", fixture("detached_rsa.sig")) + "x"), kSignature);
  EXPECT_EQ(from_bytes(armour("SIGNATURE", fixture("detached_rsa.sig")) + "\xFF"), std::nullopt);
}

}  // namespace
