// The outer-shape tests that keep values from OpenSSL's decoders must never
// refuse a value a decoder accepts: every committed certificate, list,
// request, key and parameter file, and damaged copies of them, go through
// each decoder and its shape test.

// The low-level key decoders are deprecated but are the ones the extractors call.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#include <gtest/gtest.h>

#include <openssl/dh.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/decoding/openssl.hpp"
#include "engine/der/der.hpp"
#include "engine/pem.hpp"
#include "support/fake_reader.hpp"
#include "support/files.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

template <class T, void (*Free)(T*)>
bool d2i_accepts(T* (*d2i)(T**, const unsigned char**, long), quendrel::engine::der::ByteView bytes) {
  const unsigned char* p = bytes.data();
  T* out = d2i(nullptr, &p, static_cast<long>(bytes.size()));
  ERR_clear_error();
  if (out == nullptr) return false;
  Free(out);
  return true;
}

struct Decoder {
  const char* name;
  bool (*accepts)(quendrel::engine::der::ByteView);
  bool (*may_fit)(quendrel::engine::der::ByteView);
};

const Decoder kDecoders[] = {
    {"d2i_X509", [](quendrel::engine::der::ByteView b) { return d2i_accepts<X509, X509_free>(d2i_X509, b); },
     quendrel::engine::der::shapes::may_be_certificate},
    {"d2i_X509_CRL",
     [](quendrel::engine::der::ByteView b) { return d2i_accepts<X509_CRL, X509_CRL_free>(d2i_X509_CRL, b); },
     quendrel::engine::der::shapes::may_be_certificate_list},
    {"d2i_X509_REQ",
     [](quendrel::engine::der::ByteView b) { return d2i_accepts<X509_REQ, X509_REQ_free>(d2i_X509_REQ, b); },
     quendrel::engine::der::shapes::may_be_certification_request},
    {"d2i_RSA_PUBKEY", [](quendrel::engine::der::ByteView b) { return d2i_accepts<RSA, RSA_free>(d2i_RSA_PUBKEY, b); },
     quendrel::engine::der::shapes::may_be_subject_public_key_info},
    {"d2i_EC_PUBKEY",
     [](quendrel::engine::der::ByteView b) { return d2i_accepts<EC_KEY, EC_KEY_free>(d2i_EC_PUBKEY, b); },
     quendrel::engine::der::shapes::may_be_subject_public_key_info},
    {"d2i_RSAPrivateKey",
     [](quendrel::engine::der::ByteView b) { return d2i_accepts<RSA, RSA_free>(d2i_RSAPrivateKey, b); },
     quendrel::engine::der::shapes::may_be_rsa_private_key},
    {"d2i_ECPrivateKey",
     [](quendrel::engine::der::ByteView b) { return d2i_accepts<EC_KEY, EC_KEY_free>(d2i_ECPrivateKey, b); },
     quendrel::engine::der::shapes::may_be_ec_private_key},
    {"d2i_DHparams", [](quendrel::engine::der::ByteView b) { return d2i_accepts<DH, DH_free>(d2i_DHparams, b); },
     quendrel::engine::der::shapes::may_be_dh_parameters},
};

struct Sample {
  std::string name;
  Bytes bytes;
};

// Every fixture of the certificate and key folders: the bytes of a binary
// file, the body of each PEM block of a text one.
const std::vector<Sample>& samples() {
  static const std::vector<Sample> all = [] {
    std::vector<Sample> out;
    for (const char* folder : {"certs", "keys"}) {
      std::vector<std::filesystem::path> files;
      for (const auto& entry : std::filesystem::directory_iterator(std::string(QUENDREL_FIXTURES) + "/" + folder))
        files.push_back(entry.path());
      std::sort(files.begin(), files.end());
      for (const auto& path : files) {
        const std::string name = std::string(folder) + "/" + path.filename().string();
        const std::string text = test_support::read_fixture(name);
        const Bytes raw(text.begin(), text.end());
        auto blocks = quendrel::engine::split_pem_segments_raw(raw);
        if (blocks && !blocks->empty()) {
          for (std::size_t i = 0; i < blocks->size(); ++i)
            out.push_back({name + " block " + std::to_string(i), (*blocks)[i].contents});
        } else {
          out.push_back({name, raw});
        }
      }
    }
    return out;
  }();
  return all;
}

void expect_no_refusal_of_accepted(const Bytes& bytes, const std::string& what) {
  for (const Decoder& d : kDecoders) {
    if (d.accepts(bytes)) {
      EXPECT_TRUE(d.may_fit(bytes)) << d.name << " accepts " << what;
    }
  }
}

TEST(DerShape, AcceptedFixturesFitAndOtherKindsAreRefused) {
  quendrel::engine::decoding::ensure_openssl_initialised();
  ASSERT_GT(samples().size(), 50u);
  // Each decoder accepts some fixture, and each shape refuses some fixture,
  // or the test would show nothing.
  for (const Decoder& d : kDecoders) {
    bool accepted = false, refused = false;
    for (const Sample& s : samples()) {
      const bool accepts = d.accepts(s.bytes);
      accepted = accepted || accepts;
      refused = refused || !d.may_fit(s.bytes);
      if (accepts) {
        EXPECT_TRUE(d.may_fit(s.bytes)) << d.name << " accepts " << s.name;
      }
    }
    EXPECT_TRUE(accepted) << d.name;
    EXPECT_TRUE(refused) << d.name;
  }
}

TEST(DerShape, DamagedCopies) {
  quendrel::engine::decoding::ensure_openssl_initialised();
  std::mt19937 rng(11);
  for (const Sample& s : samples()) {
    const Bytes& original = s.bytes;
    if (original.empty()) continue;
    // The structure's identifiers and lengths sit mostly near the start.
    const std::size_t head = std::min<std::size_t>(original.size(), 48);
    for (std::size_t i = 0; i < head; ++i) {
      for (std::uint8_t flip : {std::uint8_t{0x01}, std::uint8_t{0x20}, std::uint8_t{0x80}}) {
        Bytes bytes = original;
        bytes[i] ^= flip;
        expect_no_refusal_of_accepted(bytes, s.name + " byte " + std::to_string(i) + " ^ " + std::to_string(flip));
      }
    }
    for (int round = 0; round < 40; ++round) {
      Bytes bytes = original;
      const int changes = 1 + static_cast<int>(rng() % 3);
      for (int c = 0; c < changes; ++c) bytes[rng() % bytes.size()] = static_cast<std::uint8_t>(rng());
      if (rng() % 3 == 0) bytes.resize(rng() % bytes.size());
      // Trailing bytes: a decoder reads one value from the start.
      if (rng() % 5 == 0) bytes.push_back(static_cast<std::uint8_t>(rng()));
      expect_no_refusal_of_accepted(bytes, s.name + " round " + std::to_string(round));
    }
  }
}

// The shapes themselves, on small hand-made values.
TEST(DerShape, FieldsInOrder) {
  const quendrel::engine::der::ShapeField inner_fields[] = {{quendrel::engine::der::tags::kObjectIdentifier}};
  const quendrel::engine::der::Shape inner{inner_fields};
  const quendrel::engine::der::ShapeField fields[] = {
      {quendrel::engine::der::Tag::context(0, true), true},
      {quendrel::engine::der::tags::kInteger},
      {quendrel::engine::der::tags::kSequence, false, false, &inner},
      {quendrel::engine::der::tags::kUtcTime, true, true},
  };
  const quendrel::engine::der::Shape open{fields};
  const quendrel::engine::der::Shape closed{fields, true};
  const struct {
    std::string hex;
    bool open_fits;
    bool closed_fits;
  } cases[] = {
      {"30 07 02 01 01 30 02 06 00", true, true},                 // optional fields left out
      {"30 0c a0 03 02 01 02 02 01 01 30 02 06 00", true, true},  // [0] present
      {"30 16 02 01 01 30 02 06 00 17 0d 32 33 30 31 30 31 30 30 30 30 30 30 5a", true, true},
      {"30 09 02 01 01 30 02 06 00 05 00", true, false},  // a value past the last field
      {"30 08 02 01 01 30 02 06 00 05", true, true},      // an unreadable rest
      {"30 05 02 01 01 30 00", false, false},             // inner OID missing
      {"30 07 02 01 01 30 02 04 00", false, false},       // inner field of another tag
      {"30 07 04 01 01 30 02 06 00", false, false},       // required INTEGER of another tag
      {"30 03 02 01 01", false, false},                   // required SEQUENCE missing
      {"31 07 02 01 01 30 02 06 00", false, false},       // outer SET
      {"30 80 02 01 01 30 02 06 00 00 00", true, true},   // BER: left to the decoder
      {"30 08 02 81 01 01 30 02 06 00", true, true},      // non-minimal length
      {"30 07 02 01 01 30 02 06 00 ff ff", true, true},   // bytes after the value
      {"", true, true},
  };
  for (const auto& c : cases) {
    std::string compact;
    for (char ch : c.hex)
      if (ch != ' ') compact += ch;
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < compact.size(); i += 2)
      bytes.push_back(static_cast<std::uint8_t>(std::stoi(compact.substr(i, 2), nullptr, 16)));
    EXPECT_EQ(quendrel::engine::der::may_have_shape(bytes, quendrel::engine::der::tags::kSequence, open), c.open_fits)
        << c.hex;
    EXPECT_EQ(quendrel::engine::der::may_have_shape(bytes, quendrel::engine::der::tags::kSequence, closed),
              c.closed_fits)
        << c.hex;
  }
}

}  // namespace
