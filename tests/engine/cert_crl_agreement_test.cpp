// The serials and times of revocation lists are written without OpenSSL's
// BIGNUM and BIO round trips; they must read exactly as BN_bn2hex and
// ASN1_TIME_print write them, on the list fixtures, on damaged copies of
// them and on hand-made values.

#include <gtest/gtest.h>

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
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

// The readings through OpenSSL's own printers, as the lists were read before.
std::string reference_serial(const ASN1_INTEGER* integer) {
  // A null integer skips conversion; the error queue is cleared so that later OpenSSL calls start
  // clean. "no number" is also what serial_text returns when the helper gives nothing, so a
  // failure on both sides counts as agreement.
  quendrel::engine::decoding::BignumPtr number(integer != nullptr ? ASN1_INTEGER_to_BN(integer, nullptr) : nullptr);
  ERR_clear_error();
  if (!number) return "no number";
  quendrel::engine::decoding::OpensslCharPtr hex(BN_bn2hex(number.get()));
  // BN_bn2hex output gets a "0x" prefix, so the helper's text must carry the same prefix to match.
  return hex ? std::string("0x") + hex.get() : "no text";
}

std::string reference_time(const ASN1_TIME* time) {
  // A null time, as from a list without nextUpdate, gives "error", and asn1_time_text must give
  // the same.
  if (time == nullptr) return "error";
  quendrel::engine::decoding::BioPtr bio(BIO_new(BIO_s_mem()));
  // ASN1_TIME_print refuses malformed times; the queued error is cleared and the shared text
  // "error" is returned.
  if (!bio || ASN1_TIME_print(bio.get(), time) != 1) {
    ERR_clear_error();
    return "error";
  }
  char* data = nullptr;
  // The memory BIO's buffer is not NUL-terminated, so len bounds the copy, which must happen
  // before bio is freed on return.
  const long len = BIO_get_mem_data(bio.get(), &data);
  if (len <= 0 || data == nullptr) return "error";
  return std::string(data, static_cast<std::size_t>(len));
}

std::string serial_text(const ASN1_INTEGER* integer) {
  auto text = quendrel::engine::decoding::openssl_asn1_integer_to_string(integer);
  return text ? *text : "no number";
}

void expect_time_agreement(const ASN1_TIME* time, const std::string& what) {
  EXPECT_EQ(quendrel::engine::extractors::cert_common::asn1_time_text(time), reference_time(time)) << what;
}

// Every serial and time of the list, if OpenSSL reads one.
void expect_list_agreement(const Bytes& bytes, const std::string& what) {
  const unsigned char* p = bytes.data();
  // d2i_X509_CRL advances p. Bytes that OpenSSL can't parse as a list are skipped silently, so
  // only parses that OpenSSL accepts are compared.
  quendrel::engine::decoding::X509CrlPtr list(d2i_X509_CRL(nullptr, &p, static_cast<long>(bytes.size())));
  ERR_clear_error();
  if (!list) return;
  expect_time_agreement(X509_CRL_get0_lastUpdate(list.get()), what + " last update");
  expect_time_agreement(X509_CRL_get0_nextUpdate(list.get()), what + " next update");
  STACK_OF(X509_REVOKED)* revoked = X509_CRL_get_REVOKED(list.get());
  // A list with no revoked entries has a null stack, which the loop condition allows for.
  for (int i = 0; revoked != nullptr && i < sk_X509_REVOKED_num(revoked); ++i) {
    const X509_REVOKED* entry = sk_X509_REVOKED_value(revoked, i);
    const std::string at = what + " entry " + std::to_string(i);
    EXPECT_EQ(serial_text(X509_REVOKED_get0_serialNumber(entry)),
              reference_serial(X509_REVOKED_get0_serialNumber(entry)))
        << at;
    expect_time_agreement(X509_REVOKED_get0_revocationDate(entry), at);
  }
}

std::vector<std::pair<std::string, Bytes>> list_fixtures() {
  std::vector<std::pair<std::string, Bytes>> out;
  for (const char* name : {"crl_no_next.der", "crl_fraction.der", "crl_bad_time.der", "crl_ecdsa.pem"}) {
    const std::string text = test_support::read_fixture(std::string("certs/") + name);
    const Bytes raw(text.begin(), text.end());
    auto blocks = quendrel::engine::split_pem_segments_raw(raw);
    // PEM text is split into its blocks, named "name block i"; input with no blocks, such as DER,
    // is used whole.
    if (blocks && !blocks->empty()) {
      for (std::size_t i = 0; i < blocks->size(); ++i)
        out.emplace_back(name + std::string(" block ") + std::to_string(i), (*blocks)[i].contents);
    } else {
      out.emplace_back(name, raw);
    }
  }
  return out;
}

// Every byte of every list changed in turn (digits of the times, serial
// octets, tags and lengths), then random damage and truncation.
TEST(CrlAgreement, SerialsAndTimesOfListsAndDamagedCopies) {
  // OpenSSL is set up before any parsing.
  quendrel::engine::decoding::ensure_openssl_initialised();
  // The fixed seed makes the random rounds the same on every run, so a failing round number can be
  // replayed.
  std::mt19937 rng(5);
  for (const auto& [name, original] : list_fixtures()) {
    expect_list_agreement(original, name);
    for (std::size_t i = 0; i < original.size(); ++i) {
      // Each flip is applied to a fresh copy of the original, so damage never builds up across
      // iterations.
      for (std::uint8_t flip : {std::uint8_t{0x01}, std::uint8_t{0x02}, std::uint8_t{0x08}, std::uint8_t{0x80}}) {
        Bytes bytes = original;
        bytes[i] ^= flip;
        expect_list_agreement(bytes, name + " byte " + std::to_string(i) + " ^ " + std::to_string(flip));
      }
    }
    for (int round = 0; round < 200; ++round) {
      Bytes bytes = original;
      const int changes = 1 + static_cast<int>(rng() % 3);
      // One to three random bytes are overwritten; the modulo needs a non-empty fixture, and an
      // empty one would divide by zero.
      for (int c = 0; c < changes; ++c) bytes[rng() % bytes.size()] = static_cast<std::uint8_t>(rng());
      // One round in four also truncates the copy to a random shorter length, possibly zero.
      if (rng() % 4 == 0) bytes.resize(rng() % bytes.size());
      expect_list_agreement(bytes, name + " round " + std::to_string(round));
    }
  }
}

// Values no list fixture holds: every form of time OpenSSL may be handed,
// and integers of every sign and length.
TEST(CrlAgreement, HandMadeTimesAndSerials) {
  quendrel::engine::decoding::ensure_openssl_initialised();
  const struct {
    int type;
    const char* text;
  } times[] = {
      {V_ASN1_UTCTIME, "230102150405Z"},
      {V_ASN1_UTCTIME, "491231235959Z"},
      {V_ASN1_UTCTIME, "500101000000Z"},
      {V_ASN1_UTCTIME, "000229000000Z"},
      {V_ASN1_UTCTIME, "010229000000Z"},
      {V_ASN1_UTCTIME, "230132000000Z"},
      {V_ASN1_UTCTIME, "231301000000Z"},
      {V_ASN1_UTCTIME, "230101240000Z"},
      {V_ASN1_UTCTIME, "230101006000Z"},
      {V_ASN1_UTCTIME, "230101000060Z"},
      {V_ASN1_UTCTIME, "2301010000Z"},
      {V_ASN1_UTCTIME, "230101000000+0100"},
      {V_ASN1_UTCTIME, "230101000000"},
      {V_ASN1_UTCTIME, "23010100000aZ"},
      {V_ASN1_UTCTIME, ""},
      {V_ASN1_GENERALIZEDTIME, "20231231235959Z"},
      {V_ASN1_GENERALIZEDTIME, "20231231235959.25Z"},
      {V_ASN1_GENERALIZEDTIME, "20231231235959.250Z"},
      {V_ASN1_GENERALIZEDTIME, "20231231235959.Z"},
      {V_ASN1_GENERALIZEDTIME, "20231231235959.123456789Z"},
      {V_ASN1_GENERALIZEDTIME, "00000101000000Z"},
      {V_ASN1_GENERALIZEDTIME, "00010101000000Z"},
      {V_ASN1_GENERALIZEDTIME, "09991231235959Z"},
      {V_ASN1_GENERALIZEDTIME, "99991231235959Z"},
      {V_ASN1_GENERALIZEDTIME, "19000229000000Z"},
      {V_ASN1_GENERALIZEDTIME, "20000229000000Z"},
      {V_ASN1_GENERALIZEDTIME, "21000229000000Z"},
      {V_ASN1_GENERALIZEDTIME, "20230101000000+0130"},
      {V_ASN1_GENERALIZEDTIME, "202301010000Z"},
      {V_ASN1_GENERALIZEDTIME, "20230101000000"},
      {V_ASN1_GENERALIZEDTIME, "20230101000000.5+0100"},
      {V_ASN1_OCTET_STRING, "230102150405Z"},
  };
  // The times include out-of-range fields (day 32, month 13, hour 24, minute or second 60) and 29
  // February in leap and non-leap years. They include missing seconds, offsets, a missing Z, a
  // non-digit, an empty string and fractional seconds of several lengths. They also include years
  // 0000 and 9999 and an octet string that is no time type.
  for (const auto& t : times) {
    quendrel::engine::decoding::Asn1StringPtr time(ASN1_STRING_type_new(t.type));
    // Length -1 makes ASN1_STRING_set use strlen, so "" gives a time of zero length.
    ASSERT_EQ(ASN1_STRING_set(time.get(), t.text, -1), 1);
    expect_time_agreement(time.get(), t.text);
  }

  // Contents octets of INTEGERs; OpenSSL keeps the sign apart from the
  // magnitude, so negative ones and padding bytes matter.
  const std::vector<Bytes> integers = {
      {0x00},
      {0x01},
      {0x7F},
      {0x00, 0x80},
      {0x00, 0xFF},
      {0x01, 0x00},
      {0xFB},
      {0x80},
      {0xFF},
      {0xFF, 0x7F},
      {0xFF, 0x00},
      {0xFF, 0x01},
      {0x80, 0x00, 0x00},
      {0x00, 0x80, 0x00, 0x00, 0x00},
      {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99},
  };
  for (const Bytes& content : integers) {
    // Builds a DER INTEGER by hand: tag 0x02, then a short-form length (every content here is
    // under 128 bytes), then the contents. A leading 0xFF or 0x80 makes the value negative, so
    // {0xFF} reads as -1.
    Bytes der = {0x02, static_cast<std::uint8_t>(content.size())};
    der.insert(der.end(), content.begin(), content.end());
    const unsigned char* p = der.data();
    quendrel::engine::decoding::Asn1IntegerPtr integer(d2i_ASN1_INTEGER(nullptr, &p, static_cast<long>(der.size())));
    ERR_clear_error();
    ASSERT_TRUE(integer) << der.size();
    EXPECT_EQ(serial_text(integer.get()), reference_serial(integer.get())) << der.size();
  }
  // A magnitude of zero bytes with either sign, as OpenSSL may hold one.
  for (int type : {V_ASN1_INTEGER, V_ASN1_NEG_INTEGER}) {
    quendrel::engine::decoding::Asn1StringPtr integer(ASN1_STRING_type_new(type));
    // First a magnitude of two zero bytes, then one of no bytes; with V_ASN1_NEG_INTEGER each is a
    // negative zero.
    ASSERT_EQ(ASN1_STRING_set(integer.get(), "\0\0", 2), 1);
    EXPECT_EQ(serial_text(integer.get()), reference_serial(integer.get())) << type;
    ASSERT_EQ(ASN1_STRING_set(integer.get(), "", 0), 1);
    EXPECT_EQ(serial_text(integer.get()), reference_serial(integer.get())) << type;
  }
}

}  // namespace
