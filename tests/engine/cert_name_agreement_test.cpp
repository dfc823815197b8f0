// Names read from their DER must give exactly the map OpenSSL's reading of
// them gives, entry for entry and in order, and must be left to OpenSSL
// whenever that cannot be promised: names of the certificate fixtures, names
// built with every value type, and damaged copies of both.

#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/x509.h>

#include <random>
#include <string>
#include <vector>

#include "engine/decoding/helpers.hpp"
#include "engine/decoding/openssl.hpp"
#include "engine/extractors/cert_common.hpp"
#include "engine/pem.hpp"
#include "support/fake_reader.hpp"
#include "support/files.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The default false means the quick reader declined and the name is left to OpenSSL; tests that
// demand the fast path assert on this flag.
struct Outcome {
  bool quick = false;  // read from the DER
};

// The quick reading, when it answers, against OpenSSL's reading of the same
// bytes as one whole name.
Outcome expect_agreement(const Bytes& bytes, const std::string& what) {
  // The result has two layers: an empty outer value means the quick reader declines, while an
  // empty inner value means it read the name but gives no map; only the outer case skips the
  // comparison.
  const auto quick = quendrel::engine::decoding::der_x509_name_to_map(bytes);
  if (!quick) return {};
  // d2i_X509_NAME moves p past what it consumed, so comparing p with the end checks that OpenSSL
  // took every byte, since the quick reading may only answer for input that is exactly one name.
  const unsigned char* p = bytes.data();
  quendrel::engine::decoding::X509NamePtr name(d2i_X509_NAME(nullptr, &p, static_cast<long>(bytes.size())));
  // Empties OpenSSL's error queue after a parse that may have failed, so that error cannot show up
  // in a later check.
  ERR_clear_error();
  EXPECT_TRUE(name && p == bytes.data() + bytes.size()) << "OpenSSL cannot read " << what;
  // Once the quick reader has answered, OpenSSL failing to read the bytes is itself a
  // disagreement, and the flag still reports true.
  if (!name) return {true};
  const auto full = quendrel::engine::decoding::openssl_x509_name_to_map(name.get());
  EXPECT_EQ(quick->has_value(), full.has_value()) << what;
  if (*quick && full) {
    // entries is compared as a sequence, so the attributes must agree in order as well as in
    // content.
    EXPECT_EQ((*quick)->entries, full->entries) << what;
  }
  return {true};
}

// With der null, i2d_X509_NAME allocates the output buffer and points der at it, and wrapping it
// at once frees it on both return paths; a length of zero or below gives an empty vector.
Bytes der_of(const X509_NAME* name) {
  unsigned char* der = nullptr;
  const int len = i2d_X509_NAME(name, &der);
  quendrel::engine::decoding::OpensslBytesPtr owned(der);
  return len > 0 ? Bytes(der, der + len) : Bytes{};
}

// One attribute for built_name; the value is passed with its length, so embedded NUL bytes reach
// the name.
struct Entry {
  std::string type;
  int value_type;  // MBSTRING_UTF8, or a V_ASN1_* type for raw bytes
  std::string value;
  int set = 0;  // -1 joins the previous relative name
};

Bytes built_name(const std::vector<Entry>& entries) {
  quendrel::engine::decoding::X509NamePtr name(X509_NAME_new());
  // Each entry is appended at the end (loc -1). A failed add is reported with its type, but the
  // loop goes on, so the built name may lack that entry.
  for (const Entry& e : entries) {
    EXPECT_EQ(X509_NAME_add_entry_by_txt(name.get(), e.type.c_str(), e.value_type,
                                         reinterpret_cast<const unsigned char*>(e.value.data()),
                                         static_cast<int>(e.value.size()), -1, e.set),
              1)
        << e.type;
  }
  return der_of(name.get());
}

// Skips spaces, then reads two digits per byte: "ab 1" becomes the digits "ab1", which give the
// single byte 0xab, with the odd trailing digit dropped.
Bytes hex(std::string_view text) {
  Bytes out;
  std::string digits;
  for (char c : text)
    if (c != ' ') digits += c;
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  return out;
}

// Issuer and subject of every certificate fixture the strict decoding reads.
std::vector<std::pair<std::string, Bytes>> fixture_names() {
  std::vector<std::pair<std::string, Bytes>> out;
  for (const char* name : {"rsa.der", "ec_p256.der", "ed25519.der", "dsa.der", "mldsa44.der", "rsa_1960.der",
                           "three.pem", "rsa.pem", "trusted_alias.pem"}) {
    const std::string text = test_support::read_fixture(std::string("certs/") + name);
    const Bytes raw(text.begin(), text.end());
    std::vector<Bytes> bodies;
    // A file with PEM blocks contributes the decoded contents of each block; a file with none, or
    // one the splitter rejects, is taken whole as raw DER.
    auto blocks = quendrel::engine::split_pem_segments_raw(raw);
    if (blocks && !blocks->empty()) {
      for (const auto& block : *blocks) bodies.push_back(block.contents);
    } else {
      bodies.push_back(raw);
    }
    for (const Bytes& body : bodies) {
      auto reader = quendrel::engine::der::Reader::open(body);
      // Bodies the reader cannot open, or that read_certificate rejects, are skipped, so only
      // certificates the strict decoding accepts contribute their two names.
      if (!reader) continue;
      auto view = quendrel::engine::extractors::cert_common::read_certificate(*reader);
      if (!view) continue;
      // issuer.encoding is the name's complete DER, which is what expect_agreement hands to both
      // readers.
      out.emplace_back(std::string(name) + " issuer",
                       Bytes(view->issuer.encoding.begin(), view->issuer.encoding.end()));
      out.emplace_back(std::string(name) + " subject",
                       Bytes(view->subject.encoding.begin(), view->subject.encoding.end()));
    }
  }
  return out;
}

std::vector<std::pair<std::string, Bytes>> made_names() {
  // The byte \xE9 is é in Latin-1 and is not valid UTF-8 on its own, so it puts bytes outside
  // plain ASCII into the PrintableString and teletex values.
  const std::string latin1 = "caf\xE9";
  // Names built through OpenSSL have well-formed DER and cover each string type, invalid UTF-8,
  // embedded NUL, repeated and multi-valued attributes, and empty names.
  return {
      {"plain",
       built_name({{"C", MBSTRING_UTF8, "DE"}, {"O", MBSTRING_UTF8, "Org"}, {"CN", MBSTRING_UTF8, "a.example"}})},
      {"repeated types",
       built_name({{"OU", MBSTRING_UTF8, "x"}, {"CN", MBSTRING_UTF8, "c"}, {"OU", MBSTRING_UTF8, "y"}})},
      {"multi-valued", built_name({{"CN", MBSTRING_UTF8, "b"},
                                   {"OU", MBSTRING_UTF8, "a", -1},
                                   {"O", MBSTRING_UTF8, "o"},
                                   {"OU", MBSTRING_UTF8, "z", -1}})},
      {"unknown types", built_name({{"1.2.3.4.5", MBSTRING_UTF8, "first"}, {"1.2.3.4.6", MBSTRING_UTF8, "second"}})},
      {"known but uncommon type", built_name({{"pseudonym", MBSTRING_UTF8, "p"}, {"dnQualifier", MBSTRING_ASC, "q"}})},
      {"printable", built_name({{"CN", V_ASN1_PRINTABLESTRING, "A b'()+,-./:=?"}})},
      {"printable, other bytes", built_name({{"CN", V_ASN1_PRINTABLESTRING, latin1 + "*@"}})},
      {"teletex", built_name({{"CN", V_ASN1_T61STRING, latin1}})},
      {"ia5", built_name({{"emailAddress", V_ASN1_IA5STRING, "a@b.example"}})},
      {"ia5, high bytes", built_name({{"CN", V_ASN1_IA5STRING, "\xFF\x80"}})},
      {"utf8", built_name({{"CN", V_ASN1_UTF8STRING, "\xE2\x9C\x93 \xF0\x9F\x98\x80 \xEF\xBF\xBE"}})},
      {"utf8 with NUL", built_name({{"CN", V_ASN1_UTF8STRING, std::string("x\0y", 3)}})},
      {"printable with NUL", built_name({{"CN", V_ASN1_PRINTABLESTRING, std::string("ab\0cd", 5)}})},
      {"empty value", built_name({{"CN", V_ASN1_UTF8STRING, ""}})},
      {"utf8 overlong", built_name({{"CN", V_ASN1_UTF8STRING, "\xC0\xAF"}})},
      {"utf8 surrogate", built_name({{"CN", V_ASN1_UTF8STRING, "\xED\xA0\x80"}})},
      {"utf8 beyond U+10FFFF", built_name({{"CN", V_ASN1_UTF8STRING, "\xF4\x90\x80\x80"}})},
      {"utf8 truncated", built_name({{"CN", V_ASN1_UTF8STRING, "\xE2\x9C"}})},
      {"bmp", built_name({{"CN", V_ASN1_BMPSTRING, std::string("\x00\x41\x00\xE9", 4)}})},
      {"universal", built_name({{"CN", V_ASN1_UNIVERSALSTRING, std::string("\x00\x01\xF6\x00", 4)}})},
      {"sequence value", built_name({{"OU", V_ASN1_SEQUENCE, std::string("\x30\x00", 2)}})},
      {"empty name", built_name({})},
      // By hand: an empty relative name, an empty SET, a constructed string,
      // a context-tagged value, a NumericString, trailing bytes.
      {"empty relative name", hex("30 0d 31 00 31 09 30 07 06 03 55 04 03 0c 00")},
      {"constructed UTF8String", hex("30 10 31 0e 30 0c 06 03 55 04 03 2c 05 0c 03 61 62 63")},
      {"context-tagged value", hex("30 0e 31 0c 30 0a 06 03 55 04 03 80 03 61 62 63")},
      {"numeric string", hex("30 0e 31 0c 30 0a 06 03 55 04 03 12 03 31 32 33")},
      {"trailing byte", hex("30 0e 31 0c 30 0a 06 03 55 04 03 0c 03 61 62 63 00")},
      {"three fields in an entry", hex("30 10 31 0e 30 0c 06 03 55 04 03 0c 03 61 62 63 05 00")},
      {"OID with a padded arc", hex("30 0f 31 0d 30 0b 06 04 55 80 04 03 0c 03 61 62 63")},
  };
}

// Names from fixtures must all be answered by the quick reader. Made names need only agree when
// answered, except for the common cases listed below, which must also be answered.
TEST(NameAgreement, FixtureAndMadeNames) {
  quendrel::engine::decoding::ensure_openssl_initialised();
  const auto fixtures = fixture_names();
  // More than ten names guards against fixtures dropping out, since fixture_names skips any body
  // it cannot read.
  ASSERT_GT(fixtures.size(), 10u);
  for (const auto& [what, bytes] : fixtures) {
    // The names certificates carry are read from their DER.
    EXPECT_TRUE(expect_agreement(bytes, what).quick) << what;
  }
  // Here every made name is only checked for agreement, without requiring that the quick reader
  // answers.
  for (const auto& [what, bytes] : made_names()) expect_agreement(bytes, what);
  // Text values of the common types stay quick.
  for (const char* what : {"plain", "repeated types", "multi-valued", "unknown types", "teletex", "utf8 with NUL",
                           "empty name", "printable, other bytes"}) {
    // Finds each listed case by scanning a freshly built made_names.
    for (const auto& [name, bytes] : made_names()) {
      if (name == what) {
        EXPECT_TRUE(expect_agreement(bytes, what).quick) << what;
      }
    }
  }
}

// Damages every name in two ways: each byte with each of four single-bit flips, and 60 random
// rounds of overwrites. Whatever the damage, the quick reader must either decline or agree with
// OpenSSL.
TEST(NameAgreement, DamagedNames) {
  quendrel::engine::decoding::ensure_openssl_initialised();
  auto names = fixture_names();
  for (auto& made : made_names()) names.push_back(std::move(made));
  // The fixed seed keeps the random damage the same on every run, so a failure can be reproduced.
  std::mt19937 rng(3);
  for (const auto& [what, original] : names) {
    // An empty name is skipped because it has no bytes to flip, and rng() % bytes.size() would
    // divide by zero.
    if (original.empty()) continue;
    for (std::size_t i = 0; i < original.size(); ++i) {
      for (std::uint8_t flip : {std::uint8_t{0x01}, std::uint8_t{0x04}, std::uint8_t{0x20}, std::uint8_t{0x80}}) {
        Bytes bytes = original;
        bytes[i] ^= flip;
        expect_agreement(bytes, what + " byte " + std::to_string(i) + " ^ " + std::to_string(flip));
      }
    }
    for (int round = 0; round < 60; ++round) {
      Bytes bytes = original;
      // rng() % 3 lies in 0..2, so each round overwrites one to three positions, which may
      // coincide.
      const int changes = 1 + static_cast<int>(rng() % 3);
      for (int c = 0; c < changes; ++c) bytes[rng() % bytes.size()] = static_cast<std::uint8_t>(rng());
      // In about one round in four the name is cut to a shorter length, possibly zero, which tries
      // empty and truncated input too.
      if (rng() % 4 == 0) bytes.resize(rng() % bytes.size());
      expect_agreement(bytes, what + " round " + std::to_string(round));
    }
  }
}

}  // namespace
