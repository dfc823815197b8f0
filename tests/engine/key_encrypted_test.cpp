/*
 * Checks that the encrypted-key extractor reports an encrypted private key whose cipher and key
 * size come from the encryption scheme, while the key's own algorithm stays "hidden". The fixture
 * cases cover PBES2 and PBES1 schemes, IV length limits, unknown schemes and unencrypted files.
 * Hand-built DER cases check the two-element outer structure, both bare and under a PEM label.
 * Every expected string is built by encrypted() from a cipher fragment, so all findings share one
 * envelope.
 */
#include "engine/extractors/encrypted.hpp"

#include <gtest/gtest.h>

#include "key_support.hpp"

namespace {

using quendrel::engine::extractors::EncryptedMatchAndExtract;
using namespace key_test;

// Wraps a cipher JSON fragment in the fixed private-key envelope; only the inner algorithm part
// differs between the expected findings.
std::string encrypted(const std::string& cipher) {
  return R"({"private_key":{"algorithm":"hidden","encryption":{"encrypted":{"algorithm":)" + cipher + "}}}}";
}
// AES findings carry the key size and a null mode, while the DES family and RC2 carry a size
// alone: 168 for triple DES, 56 for DES and 64 for RC2.
const std::string kAes128 = encrypted(R"({"aes":{"size":128,"mode":null}})");
const std::string kAes192 = encrypted(R"({"aes":{"size":192,"mode":null}})");
const std::string kAes256 = encrypted(R"({"aes":{"size":256,"mode":null}})");
const std::string kTripleDes = encrypted(R"({"triple_des":{"size":168}})");
const std::string kDes = encrypted(R"({"des":{"size":56}})");
const std::string kRc2 = encrypted(R"({"rc2":{"size":64}})");

TEST(EncryptedKeys, SchemesOverFixtures) {
  struct Case {
    std::string file;
    std::string expected;
  };
  // run_json requires every row to match, so the "none" rows mean the file was recognised but gave
  // no finding. Unencrypted keys and a PKCS#12 file fall in that group.
  const std::vector<Case> cases = {
      // PBES2 with PBKDF2 and each PRF.
      {"enc_aes-128-cbc_hmacWithSHA1.pem", kAes128},
      {"enc_aes-128-cbc_hmacWithSHA224.pem", kAes128},
      {"enc_aes-128-cbc_hmacWithSHA256.pem", kAes128},
      {"enc_aes-128-cbc_hmacWithSHA384.pem", kAes128},
      {"enc_aes-128-cbc_hmacWithSHA512.pem", kAes128},
      {"enc_aes-256-cbc_hmacWithSHA1.pem", kAes256},
      {"enc_aes-256-cbc_hmacWithSHA224.pem", kAes256},
      {"enc_aes-256-cbc_hmacWithSHA256.pem", kAes256},
      {"enc_aes-256-cbc_hmacWithSHA384.pem", kAes256},
      {"enc_aes-256-cbc_hmacWithSHA512.pem", kAes256},
      {"enc_prf_sha1_explicit.pem", kAes128},
      {"enc_aes-192-cbc.der", kAes192},
      {"enc_des3.pem", kTripleDes},
      {"enc_des-cbc.pem", kDes},
      {"enc_scrypt.pem", kAes256},
      // PBES1.
      {"enc_pbe-md2-des.pem", kDes},
      {"enc_pbe-md2-rc2.pem", kRc2},
      {"enc_pbe-md5-des.pem", kDes},
      {"enc_pbe-md5-rc2.pem", kRc2},
      {"enc_pbe-sha1-des.pem", kDes},
      {"enc_pbe-sha1-rc2.pem", kRc2},
      // Schemes outside the tables.
      {"enc_pbe-sha1-3des.pem", "none"},  // a PKCS#12 PBE scheme
      {"enc_aes-256-gcm.pem", "none"},
      {"enc_kdf_unknown.pem", "none"},
      {"enc_prf_md5.pem", "none"},
      {"enc_prf_no_null.pem", "none"},
      {"enc_pbe_short_salt.pem", "none"},
      // IVs: exactly 16 octets for AES, at least 8 for DES and DES-EDE3.
      {"enc_iv_aes_15.pem", "none"},
      {"enc_iv_aes_17.pem", "none"},
      {"enc_iv_aes_null.pem", "none"},
      {"enc_iv_des3_7.pem", "none"},
      {"enc_iv_des_7.pem", "none"},
      {"enc_iv_des3_9.pem", kTripleDes},
      // Unencrypted material.
      {"ec_p256_pkcs8.pem", "none"},
      {"rsa2048_pub.pem", "none"},
      {"p12_default.p12", "none"},
  };
  EncryptedMatchAndExtract enc;
  // The file name goes into the failure message so a failing row can be identified.
  for (const auto& c : cases) EXPECT_EQ(run_json(enc, c.file), c.expected) << c.file;
}

// The PEM label is not what decides: an EncryptedPrivateKeyInfo under any
// label, or as bare DER, is reported.
TEST(EncryptedKeys, LabelDoesNotMatter) {
  // The DER comes from an existing fixture, so only the wrapping changes: first under an unrelated
  // label, then as raw bytes with no PEM at all.
  const quendrel::common::Bytes der = pem_body("enc_aes-256-cbc_hmacWithSHA256.pem");
  EncryptedMatchAndExtract enc;
  EXPECT_EQ(run(enc, pem("SOMETHING ELSE", der)).json, kAes256);
  EXPECT_EQ(run(enc, text(der)).json, kAes256);
}

TEST(EncryptedKeys, OuterStructureIsExact) {
  // Builds an OBJECT IDENTIFIER value from its contents octets.
  auto oid = [](std::initializer_list<std::uint8_t> c) { return tlv(0x06, quendrel::common::Bytes(c)); };
  // An empty NULL. It serves as the PRF parameters and, in the failing cases, as an element of the
  // wrong type.
  const quendrel::common::Bytes null = tlv(0x05, {});
  // PBES2 { PBKDF2 { salt, 2048, hmacWithSHA256 }, des-ede3-cbc IV }
  const quendrel::common::Bytes kdf =
      tlv(0x30, cat({oid({0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x05, 0x0C}),
                     tlv(0x30, cat({tlv(0x04, quendrel::common::Bytes(8, 1)), tlv(0x02, {0x08, 0x00}),
                                    tlv(0x30, cat({oid({0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x02, 0x09}), null}))}))}));
  // The scheme carries an 8-octet IV, which meets the minimum of 8 for DES-EDE3, so the complete
  // case gives kTripleDes.
  const quendrel::common::Bytes scheme =
      tlv(0x30, cat({oid({0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x03, 0x07}), tlv(0x04, quendrel::common::Bytes(8, 2))}));
  const quendrel::common::Bytes alg =
      tlv(0x30, cat({oid({0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x05, 0x0D}), tlv(0x30, cat({kdf, scheme}))}));
  // encryptedData is an OCTET STRING of 48 bytes.
  const quendrel::common::Bytes data = tlv(0x04, quendrel::common::Bytes(48, 3));
  struct Case {
    const char* what;
    quendrel::common::Bytes der;
    std::string expected;
  };
  // Each failing case breaks one rule of the outer form: encryptedData missing, encryptedData of
  // the wrong type, an extra third element, or PBES2 parameters holding the KDF with no scheme
  // after it.
  const Case cases[] = {
      {"complete", tlv(0x30, cat({alg, data})), kTripleDes},
      {"no encryptedData", tlv(0x30, alg), "none"},
      {"encryptedData not an OCTET STRING", tlv(0x30, cat({alg, null})), "none"},
      {"a third element", tlv(0x30, cat({alg, data, null})), "none"},
      {"no scheme",
       tlv(0x30,
           cat({tlv(0x30, cat({oid({0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x05, 0x0D}), tlv(0x30, kdf)})), data})),
       "none"},
  };
  EncryptedMatchAndExtract enc;
  // Each case runs twice, as bare DER and under the ENCRYPTED PRIVATE KEY label, and must give the
  // same result both times.
  for (const auto& c : cases) {
    EXPECT_EQ(run(enc, text(c.der)).json, c.expected) << c.what;
    EXPECT_EQ(run(enc, pem("ENCRYPTED PRIVATE KEY", c.der)).json, c.expected) << c.what;
  }
}

}  // namespace
