/*
 * Exercises the OpenSSL-facing decoding helpers one at a time: X509 names to text maps, ASN.1
 * INTEGER serial text, EVP keys and algorithm identifiers to CryptographicAlgorithm, MD5 and
 * SHA-256 digests, error-queue text and path conversion. Inputs are built with OpenSSL itself and
 * often round-tripped through DER, so the helpers see both freshly built and parsed objects.
 * Several tests check ERR_peek_error afterwards, because the helpers must leave the thread's error
 * queue empty even when a conversion fails. A death test uses fresh processes to show that the
 * library's own set-up ignores OPENSSL_CONF.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include "common/render.hpp"
#include "engine/decoding/helpers.hpp"
#include "engine/decoding/openssl.hpp"
#include "engine/der/der.hpp"
#include "model/algorithm.hpp"

namespace {

using quendrel::model::CryptographicAlgorithm;
using quendrel::model::Curve;

// Views the characters as bytes without copying, so the span is valid only while s lives.
std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Lower-case hex, two digits per byte with the high nibble first, e.g. 0x0A gives "0a", matching
// the digest vectors below.
std::string hex(const quendrel::common::Bytes& b) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t x : b) {
    out += kDigits[x >> 4];
    out += kDigits[x & 0xF];
  }
  return out;
}

// ---------------------------------------------------------------- name map

struct Attr {
  std::string type;  // short name, long name or dotted OID
  int value_type;    // MBSTRING_UTF8, or a V_ASN1_* type for raw bytes
  std::string value;
};

// Appends each attribute at the end of the name, in a new RDN (location -1, set 0), in the order
// given. MBSTRING_UTF8 lets OpenSSL pick the string type, while a V_ASN1_* type stores the raw
// bytes as that type, which is how invalid contents are planted.
quendrel::engine::decoding::X509NamePtr make_name(const std::vector<Attr>& attrs) {
  quendrel::engine::decoding::ensure_openssl_initialised();
  quendrel::engine::decoding::X509NamePtr name(X509_NAME_new());
  for (const Attr& a : attrs) {
    int ok = X509_NAME_add_entry_by_txt(name.get(), a.type.c_str(), a.value_type,
                                        reinterpret_cast<const unsigned char*>(a.value.data()),
                                        static_cast<int>(a.value.size()), -1, 0);
    // EXPECT rather than ASSERT, because this helper returns a value and gtest's ASSERT macros
    // need a void function.
    EXPECT_EQ(ok, 1) << a.type;
  }
  return name;
}

// The name as it comes out of a decoded certificate: encoded, then read back.
quendrel::engine::decoding::X509NamePtr reparsed(const X509_NAME* name) {
  // With a null output pointer, i2d_X509_NAME allocates the buffer, which owned then frees. p is a
  // separate copy because d2i advances it.
  unsigned char* der = nullptr;
  int len = i2d_X509_NAME(name, &der);
  quendrel::engine::decoding::OpensslBytesPtr owned(der);
  const unsigned char* p = der;
  return quendrel::engine::decoding::X509NamePtr(d2i_X509_NAME(nullptr, &p, len));
}

// insert_or_assign means a repeated key keeps the later value, mirroring the behaviour under test.
quendrel::common::TextMap map_of(std::vector<std::pair<std::string, std::string>> entries) {
  quendrel::common::TextMap m;
  for (auto& [k, v] : entries) m.insert_or_assign(k, v);
  return m;
}

// Both an empty name and a null pointer give no map at all, unlike the empty map of the next test.
TEST(NameMap, EmptyNameGivesNoMap) {
  quendrel::engine::decoding::X509NamePtr name = make_name({});
  EXPECT_EQ(quendrel::engine::decoding::openssl_x509_name_to_map(name.get()), std::nullopt);
  EXPECT_EQ(quendrel::engine::decoding::openssl_x509_name_to_map(nullptr), std::nullopt);
}

TEST(NameMap, NameWhoseEntriesAllFailConversionGivesAnEmptyMap) {
  // A SEQUENCE value has no text form, and a UTF8String holding invalid
  // UTF-8 does not convert.
  quendrel::engine::decoding::X509NamePtr name =
      make_name({{"OU", V_ASN1_SEQUENCE, std::string("\x30\x00", 2)}, {"O", V_ASN1_UTF8STRING, "\xC3\x28"}});
  auto map = quendrel::engine::decoding::openssl_x509_name_to_map(name.get());
  ASSERT_TRUE(map.has_value());
  EXPECT_TRUE(map->empty());
  EXPECT_EQ(quendrel::common::to_json(*map), "{}");
  // Failed conversions must not leave errors queued for later callers to trip over.
  EXPECT_EQ(ERR_peek_error(), 0u);
}

// Runs against the name as built and as read back from DER, so the rule holds for decoded
// certificates too.
TEST(NameMap, RepeatedAttributesKeepTheLastValue) {
  quendrel::engine::decoding::X509NamePtr built =
      make_name({{"CN", MBSTRING_UTF8, "a"}, {"OU", MBSTRING_UTF8, "x"}, {"OU", MBSTRING_UTF8, "y"}});
  quendrel::engine::decoding::X509NamePtr decoded = reparsed(built.get());
  for (const X509_NAME* name : {built.get(), decoded.get()}) {
    auto map = quendrel::engine::decoding::openssl_x509_name_to_map(name);
    ASSERT_TRUE(map.has_value());
    // Both OU entries map to one key; "y" comes last and overwrites "x".
    EXPECT_EQ(*map, map_of({{"CommonName", "a"}, {"OrganizationalUnitName", "y"}}));
    EXPECT_EQ(map->size(), 2u);
  }
}

// Each key is OpenSSL's long name with its first letter upper-cased, e.g. "commonName" becomes
// "CommonName". The two DC entries collapse to the last, "example".
TEST(NameMap, KeysAreCapitalisedLongNames) {
  quendrel::engine::decoding::X509NamePtr name = make_name({
      {"C", MBSTRING_UTF8, "DE"},
      {"O", MBSTRING_UTF8, "Org"},
      {"OU", MBSTRING_UTF8, "Unit"},
      {"CN", MBSTRING_UTF8, "Name"},
      {"emailAddress", MBSTRING_UTF8, "a@b.example"},
      {"serialNumber", MBSTRING_UTF8, "42"},
      {"DC", MBSTRING_UTF8, "first"},
      {"DC", MBSTRING_UTF8, "example"},
      {"UID", MBSTRING_UTF8, "uid"},
      {"SN", MBSTRING_UTF8, "Doe"},
      {"L", MBSTRING_UTF8, "Town"},
      {"ST", MBSTRING_UTF8, "State"},
  });
  auto map = quendrel::engine::decoding::openssl_x509_name_to_map(name.get());
  ASSERT_TRUE(map.has_value());
  EXPECT_EQ(*map, map_of({{"CountryName", "DE"},
                          {"OrganizationName", "Org"},
                          {"OrganizationalUnitName", "Unit"},
                          {"CommonName", "Name"},
                          {"EmailAddress", "a@b.example"},
                          {"SerialNumber", "42"},
                          {"DomainComponent", "example"},
                          {"UserId", "uid"},
                          {"Surname", "Doe"},
                          {"LocalityName", "Town"},
                          {"StateOrProvinceName", "State"}}));
}

// Identifiers unknown to OpenSSL have no long name and all fall under "Undefined", so the later
// "second" replaces "first".
TEST(NameMap, UnknownAttributeTypesShareTheKeyUndefined) {
  quendrel::engine::decoding::X509NamePtr name = make_name(
      {{"1.2.3.4.5", MBSTRING_UTF8, "first"}, {"CN", MBSTRING_UTF8, "c"}, {"1.2.3.4.6", MBSTRING_UTF8, "second"}});
  auto map = quendrel::engine::decoding::openssl_x509_name_to_map(reparsed(name.get()).get());
  ASSERT_TRUE(map.has_value());
  EXPECT_EQ(*map, map_of({{"Undefined", "second"}, {"CommonName", "c"}}));
}

// Values stored in several raw ASN.1 string types must come out as UTF-8. Text stops at the first
// NUL character, even where NUL spans two bytes in the source encoding, as in the BMPString case.
TEST(NameMap, ValuesAreConvertedToUtf8AndCutAtNul) {
  struct Case {
    const char* what;
    int type;
    std::string raw;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"BMPString", V_ASN1_BMPSTRING, std::string("\x00\x41\x00\xE9\x20\xAC", 6), "A\xC3\xA9\xE2\x82\xAC"},
      {"TeletexString (Latin-1 bytes)", V_ASN1_T61STRING, "caf\xE9", "caf\xC3\xA9"},
      {"UniversalString", V_ASN1_UNIVERSALSTRING, std::string("\x00\x01\xF6\x00", 4), "\xF0\x9F\x98\x80"},
      {"UTF8String", V_ASN1_UTF8STRING, "\xE2\x9C\x93 ok", "\xE2\x9C\x93 ok"},
      {"PrintableString with NUL", V_ASN1_PRINTABLESTRING, std::string("ab\0cd", 5), "ab"},
      {"UTF8String with NUL", V_ASN1_UTF8STRING, std::string("x\0", 2), "x"},
      {"BMPString with NUL", V_ASN1_BMPSTRING, std::string("\x00\x61\x00\x00\x00\x62", 6), "a"},
      {"empty value", V_ASN1_UTF8STRING, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    quendrel::engine::decoding::X509NamePtr name = make_name({{"CN", c.type, c.raw}});
    auto map = quendrel::engine::decoding::openssl_x509_name_to_map(name.get());
    ASSERT_TRUE(map.has_value());
    // find returns a pointer to the value, or null when the key is absent.
    const std::string* cn = map->find("CommonName");
    ASSERT_NE(cn, nullptr);
    EXPECT_EQ(*cn, c.expected);
  }
}

TEST(NameMap, UnconvertibleEntryIsLeftOutAndTheOthersStay) {
  // A BMPString with a lone surrogate and a UniversalString beyond U+10FFFF
  // have no UTF-8 form.
  quendrel::engine::decoding::X509NamePtr name =
      make_name({{"CN", MBSTRING_UTF8, "kept"},
                 {"O", V_ASN1_BMPSTRING, std::string("\xD8\x00", 2)},
                 {"OU", V_ASN1_UNIVERSALSTRING, std::string("\x00\x11\x00\x00", 4)},
                 {"L", MBSTRING_UTF8, "also"}});
  auto map = quendrel::engine::decoding::openssl_x509_name_to_map(name.get());
  ASSERT_TRUE(map.has_value());
  EXPECT_EQ(*map, map_of({{"CommonName", "kept"}, {"LocalityName", "also"}}));
  EXPECT_EQ(ERR_peek_error(), 0u);
}

TEST(NameMap, FirstCharacterTakesItsFullUpperCaseForm) {
  // Long names registered at run time may start with any character: "ß"
  // upper-cases to two letters, and a letter outside the BMP passes through
  // ICU as a surrogate pair.
  struct Case {
    const char* oid;
    const char* short_name;
    const char* long_name;
    const char* shown;
  };
  const Case cases[] = {
      {"1.3.6.1.4.1.55555.77.1", "e2TestSharpS",
       "\xC3\x9F"
       "attr",
       "SSattr"},
      {"1.3.6.1.4.1.55555.77.2", "e2TestDeseret",
       "\xF0\x90\x90\xA8"
       "attr",
       "\xF0\x90\x90\x80"
       "attr"},
  };
  quendrel::engine::decoding::ensure_openssl_initialised();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.short_name);
    // OBJ_create registers the object for the whole process, so reusing an existing NID keeps the
    // test working when it runs more than once in one process.
    int nid = OBJ_txt2nid(c.oid);
    if (nid == NID_undef) nid = OBJ_create(c.oid, c.short_name, c.long_name);
    ASSERT_NE(nid, NID_undef);
    // Giving the dotted identifier as the type resolves to the object just registered, so the map
    // key is built from its long name.
    quendrel::engine::decoding::X509NamePtr name = make_name({{c.oid, MBSTRING_UTF8, "v"}});
    auto map = quendrel::engine::decoding::openssl_x509_name_to_map(name.get());
    ASSERT_TRUE(map.has_value());
    EXPECT_EQ(*map, map_of({{c.shown, "v"}}));
  }
}

// ---------------------------------------------------------------- serial text

quendrel::engine::decoding::Asn1IntegerPtr integer_from_der(const quendrel::common::Bytes& der) {
  quendrel::engine::decoding::ensure_openssl_initialised();
  const unsigned char* p = der.data();
  return quendrel::engine::decoding::Asn1IntegerPtr(d2i_ASN1_INTEGER(nullptr, &p, static_cast<long>(der.size())));
}

// Expected format: "0x", then a minus sign for negative values, then upper-case hex of the
// magnitude padded to an even digit count; zero is "0x0". For example, 0xFB is −5 in two's
// complement, giving "0x-05", and 0xFF01 is −255, giving "0x-FF".
TEST(SerialText, UpperCaseHexWithEvenDigitsAndSign) {
  struct Case {
    quendrel::common::Bytes der;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {{0x02, 0x01, 0x00}, "0x0"},
      {{0x02, 0x01, 0x01}, "0x01"},
      {{0x02, 0x01, 0x0A}, "0x0A"},
      {{0x02, 0x02, 0x00, 0xAB}, "0xAB"},  // 171 with its sign-padding byte
      {{0x02, 0x02, 0x00, 0xFF}, "0xFF"},
      {{0x02, 0x02, 0x01, 0x00}, "0x0100"},
      {{0x02, 0x01, 0xFB}, "0x-05"},
      {{0x02, 0x02, 0xFF, 0x01}, "0x-FF"},
      {{0x02, 0x09, 0x00, 0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x23, 0x45, 0x67}, "0xDEADBEEF01234567"},
      {{0x02, 0x14, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
       "0x7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    quendrel::engine::decoding::Asn1IntegerPtr integer = integer_from_der(c.der);
    ASSERT_TRUE(integer);
    auto text = quendrel::engine::decoding::openssl_asn1_integer_to_string(integer.get());
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, c.expected);
  }
}

TEST(SerialText, ValueThatIsNoIntegerFails) {
  quendrel::engine::decoding::ensure_openssl_initialised();
  // An OCTET STRING passed as an ASN1_INTEGER must be refused by type, just like a null pointer.
  // Both give the same error text and leave no queued OpenSSL error.
  quendrel::engine::decoding::Asn1StringPtr octets(ASN1_STRING_type_new(V_ASN1_OCTET_STRING));
  ASSERT_EQ(ASN1_STRING_set(octets.get(), "\x01", 1), 1);
  for (const ASN1_INTEGER* integer :
       {static_cast<const ASN1_INTEGER*>(octets.get()), static_cast<const ASN1_INTEGER*>(nullptr)}) {
    auto text = quendrel::engine::decoding::openssl_asn1_integer_to_string(integer);
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error(), quendrel::engine::misc_error("Failed to convert serial number to number"));
    EXPECT_EQ(ERR_peek_error(), 0u);
  }
}

// ---------------------------------------------------------------- key mapping

quendrel::engine::decoding::EvpPkeyPtr generate(const char* type, const std::function<void(EVP_PKEY_CTX*)>& configure,
                                                EVP_PKEY* params = nullptr) {
  // With params, the context is built from the parameter key, so the generated key inherits its
  // domain. Otherwise the type name picks the algorithm.
  quendrel::engine::decoding::ensure_openssl_initialised();
  quendrel::engine::decoding::EvpPkeyCtxPtr ctx(params ? EVP_PKEY_CTX_new_from_pkey(nullptr, params, nullptr)
                                                       : EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr));
  EXPECT_TRUE(ctx) << type;
  // Setup failures return null, which the caller's ASSERT_TRUE(c.key) reports per case.
  if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1) return nullptr;
  // Runs after keygen_init, because the parameter setters apply to an initialised context, and
  // before generation.
  if (configure) configure(ctx.get());
  EVP_PKEY* key = nullptr;
  EXPECT_EQ(EVP_PKEY_generate(ctx.get(), &key), 1) << type;
  return quendrel::engine::decoding::EvpPkeyPtr(key);
}

// DSA needs domain parameters generated first, here with a 1024-bit prime, which is the size the
// mapping must report. owned frees the parameter key once generate has returned.
quendrel::engine::decoding::EvpPkeyPtr generate_dsa() {
  quendrel::engine::decoding::EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "DSA", nullptr));
  EXPECT_EQ(EVP_PKEY_paramgen_init(ctx.get()), 1);
  EXPECT_EQ(EVP_PKEY_CTX_set_dsa_paramgen_bits(ctx.get(), 1024), 1);
  EVP_PKEY* params = nullptr;
  EXPECT_EQ(EVP_PKEY_paramgen(ctx.get(), &params), 1);
  quendrel::engine::decoding::EvpPkeyPtr owned(params);
  return generate("DSA", nullptr, owned.get());
}

// Round-trips the key through its SubjectPublicKeyInfo DER, which keeps only the public part,
// mirroring a key read from a certificate.
quendrel::engine::decoding::EvpPkeyPtr public_half(const EVP_PKEY* key) {
  unsigned char* der = nullptr;
  int len = i2d_PUBKEY(key, &der);
  quendrel::engine::decoding::OpensslBytesPtr owned(der);
  const unsigned char* p = der;
  return quendrel::engine::decoding::EvpPkeyPtr(d2i_PUBKEY(nullptr, &p, len));
}

TEST(KeyMapping, EachKeyTypeMapsToItsAlgorithm) {
  // rsa_bits and ec_curve build the configure callbacks that generate runs before key generation.
  auto rsa_bits = [](int bits) { return [bits](EVP_PKEY_CTX* ctx) { EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, bits); }; };
  auto ec_curve = [](const char* curve) {
    return [curve](EVP_PKEY_CTX* ctx) { EVP_PKEY_CTX_set_group_name(ctx, curve); };
  };
  struct Case {
    const char* what;
    quendrel::engine::decoding::EvpPkeyPtr key;
    CryptographicAlgorithm expected;
  };
  // RSA sizes are modulus bits, including an odd 1023, and RSA-PSS also maps to Rsa. EC keys map
  // to Ecdsa with the size in bits and no curve, while Ed25519 carries its curve. Ed448, X25519,
  // X448 and DH fall to Unknown.
  std::vector<Case> cases;
  cases.push_back({"RSA 1024", generate("RSA", rsa_bits(1024)), CryptographicAlgorithm::Rsa{.size = 1024}});
  cases.push_back({"RSA 1023", generate("RSA", rsa_bits(1023)), CryptographicAlgorithm::Rsa{.size = 1023}});
  cases.push_back({"RSA-PSS", generate("RSA-PSS", rsa_bits(1024)), CryptographicAlgorithm::Rsa{.size = 1024}});
  cases.push_back({"EC P-256", generate("EC", ec_curve("P-256")),
                   CryptographicAlgorithm::Ecdsa{.size = 256, .curve = std::nullopt}});
  cases.push_back({"EC P-384", generate("EC", ec_curve("P-384")),
                   CryptographicAlgorithm::Ecdsa{.size = 384, .curve = std::nullopt}});
  cases.push_back({"EC secp256k1", generate("EC", ec_curve("secp256k1")),
                   CryptographicAlgorithm::Ecdsa{.size = 256, .curve = std::nullopt}});
  cases.push_back(
      {"Ed25519", generate("ED25519", nullptr), CryptographicAlgorithm::EdDsa{.size = 256, .curve = Curve::Ed25519}});
  cases.push_back({"DSA", generate_dsa(), CryptographicAlgorithm::Dsa{.size = 1024}});
  cases.push_back({"Ed448", generate("ED448", nullptr), CryptographicAlgorithm::Unknown{}});
  cases.push_back({"X25519", generate("X25519", nullptr), CryptographicAlgorithm::Unknown{}});
  cases.push_back({"X448", generate("X448", nullptr), CryptographicAlgorithm::Unknown{}});
  cases.push_back({"DH ffdhe2048",
                   generate("DH", [](EVP_PKEY_CTX* ctx) { EVP_PKEY_CTX_set_group_name(ctx, "ffdhe2048"); }),
                   CryptographicAlgorithm::Unknown{}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.key);
    EXPECT_EQ(quendrel::engine::decoding::openssl_pkey_to_crypto_alg(c.key.get()), c.expected);
    // A public key read from its SubjectPublicKeyInfo maps alike.
    quendrel::engine::decoding::EvpPkeyPtr pub = public_half(c.key.get());
    ASSERT_TRUE(pub);
    EXPECT_EQ(quendrel::engine::decoding::openssl_pkey_to_crypto_alg(pub.get()), c.expected);
  }
  // A null key maps to Unknown instead of failing.
  EXPECT_EQ(quendrel::engine::decoding::openssl_pkey_to_crypto_alg(nullptr), CryptographicAlgorithm::Unknown{});
}

// ---------------------------------------------------------------- algorithm identifiers

quendrel::common::Bytes oid_bytes(const char* dotted) {
  // Same conversion as in the curve table test: OpenSSL's numeric parse, keeping only the content
  // octets.
  quendrel::engine::decoding::ensure_openssl_initialised();
  quendrel::engine::decoding::Asn1ObjectPtr obj(OBJ_txt2obj(dotted, 1));
  EXPECT_TRUE(obj) << dotted;
  if (!obj) return {};
  const unsigned char* data = OBJ_get0_data(obj.get());
  return quendrel::common::Bytes(data, data + OBJ_length(obj.get()));
}

// Only five identifiers are recognised, matched over the whole content. sha256WithRSAEncryption
// maps to its digest, Sha 256, not to RSA.
TEST(AlgorithmIdentifier, FiveIdentifiersAreToldApartAndTheRestIsUnknown) {
  struct Case {
    const char* oid;
    CryptographicAlgorithm expected;
  };
  const std::vector<Case> cases = {
      {"2.16.840.1.101.3.4.2.1", CryptographicAlgorithm::Sha{.size = 256}},
      {"1.3.14.3.2.26", CryptographicAlgorithm::Sha{.size = 160}},
      {"2.16.840.1.101.3.4.1.2", CryptographicAlgorithm::Aes{.size = 128, .mode = std::nullopt}},
      {"1.2.840.113549.1.1.8", CryptographicAlgorithm::Mgf1{}},
      {"1.2.840.113549.1.1.11", CryptographicAlgorithm::Sha{.size = 256}},
      // Everything else, near neighbours included.
      {"1.2.840.10045.4.3.2", CryptographicAlgorithm::Unknown{}},       // ecdsa-with-SHA256
      {"1.2.840.113549.1.1.12", CryptographicAlgorithm::Unknown{}},     // sha384WithRSAEncryption
      {"1.2.840.113549.1.1.5", CryptographicAlgorithm::Unknown{}},      // sha1WithRSAEncryption
      {"1.2.840.113549.1.1.1", CryptographicAlgorithm::Unknown{}},      // rsaEncryption
      {"2.16.840.1.101.3.4.2.2", CryptographicAlgorithm::Unknown{}},    // sha384
      {"2.16.840.1.101.3.4.1.42", CryptographicAlgorithm::Unknown{}},   // aes256-CBC
      {"2.16.840.1.101.3.4.1.6", CryptographicAlgorithm::Unknown{}},    // aes128-GCM
      {"2.16.840.1.101.3.4.2", CryptographicAlgorithm::Unknown{}},      // a prefix
      {"2.16.840.1.101.3.4.2.1.0", CryptographicAlgorithm::Unknown{}},  // an extension
      {"1.3.14.3.2", CryptographicAlgorithm::Unknown{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.oid);
    EXPECT_EQ(quendrel::engine::decoding::alg_id_to_crypt_alg(oid_bytes(c.oid)), c.expected);
  }
  // Empty identifier bytes map to Unknown.
  EXPECT_EQ(quendrel::engine::decoding::alg_id_to_crypt_alg(quendrel::common::Bytes{}),
            CryptographicAlgorithm::Unknown{});
}

// The DER of SEQUENCE { OBJECT IDENTIFIER, parameters } (short lengths).
quendrel::common::Bytes algorithm_identifier_der(const char* dotted, const quendrel::common::Bytes& parameters) {
  // All lengths use the one-byte short form, so the whole value must stay under 128 octets. The
  // outer length is 2 (OID tag and length) plus both contents: for aes128-CBC, 9 OID octets and 18
  // parameter octets give 29.
  const quendrel::common::Bytes oid = oid_bytes(dotted);
  quendrel::common::Bytes out = {0x30, static_cast<std::uint8_t>(2 + oid.size() + parameters.size()), 0x06,
                                 static_cast<std::uint8_t>(oid.size())};
  out.insert(out.end(), oid.begin(), oid.end());
  out.insert(out.end(), parameters.begin(), parameters.end());
  return out;
}

// The reader records whether parameters were present, but the mapping never looks at them. The
// JSON shows a variant as a single-key object and Unknown as a bare string.
TEST(AlgorithmIdentifier, ParametersAreIgnored) {
  struct Case {
    const char* oid;
    quendrel::common::Bytes parameters;
    CryptographicAlgorithm expected;
    const char* json;
  };
  const std::vector<Case> cases = {
      // aes128-CBC with its IV still has no mode.
      {"2.16.840.1.101.3.4.1.2",
       {0x04, 0x10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
       CryptographicAlgorithm::Aes{.size = 128, .mode = std::nullopt},
       R"({"aes":{"size":128,"mode":null}})"},
      {"1.2.840.113549.1.1.11", {0x05, 0x00}, CryptographicAlgorithm::Sha{.size = 256}, R"({"sha":{"size":256}})"},
      {"1.2.840.113549.1.1.11", {}, CryptographicAlgorithm::Sha{.size = 256}, R"({"sha":{"size":256}})"},
      {"1.2.840.113549.1.1.1", {0x05, 0x00}, CryptographicAlgorithm::Unknown{}, R"("unknown")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.oid);
    const quendrel::common::Bytes der = algorithm_identifier_der(c.oid, c.parameters);
    auto reader = quendrel::engine::der::Reader::open(der);
    ASSERT_TRUE(reader);
    auto id = quendrel::engine::der::read_algorithm_identifier(*reader);
    ASSERT_TRUE(id) << id.error().text();
    EXPECT_EQ(id->parameters.has_value(), !c.parameters.empty());
    const CryptographicAlgorithm alg = quendrel::engine::decoding::alg_id_to_crypt_alg(*id);
    EXPECT_EQ(alg, c.expected);
    EXPECT_EQ(quendrel::common::to_json(alg), c.json);
  }
}

// ---------------------------------------------------------------- digests

TEST(Digests, KnownVectors) {
  // One million 'a' characters is a standard long digest test vector, large enough to need many
  // input blocks.
  const std::string million_a(1'000'000, 'a');
  struct Case {
    std::string input;
    const char* md5;
    const char* sha256;
  };
  const std::vector<Case> cases = {
      {"", "d41d8cd98f00b204e9800998ecf8427e", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0",
       "f7846f55cf23e14eebeab5b4e1550cad5b509e3348fbc4efa3a1413d393cb650"},
      {million_a, "7707d6ae4e027c70eea2a935c2296f21",
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    // Only the first 20 characters go into the trace, keeping the million-byte input out of
    // failure messages.
    SCOPED_TRACE(c.input.substr(0, 20));
    auto md5 = quendrel::engine::decoding::md5_hash(bytes_of(c.input));
    ASSERT_TRUE(md5.has_value());
    EXPECT_EQ(md5->size(), 16u);
    EXPECT_EQ(hex(*md5), c.md5);
    auto sha = quendrel::engine::decoding::sha256_hash(bytes_of(c.input));
    ASSERT_TRUE(sha.has_value());
    EXPECT_EQ(sha->size(), 32u);
    EXPECT_EQ(hex(*sha), c.sha256);
  }
}

// A configuration that leaves only OpenSSL's null provider: once read, no
// digest can be had.
std::string write_crippling_config() {
  // The file lives in gtest's temp directory and is removed at the end of the test.
  std::string path = ::testing::TempDir() + "e2_crippling_openssl.cnf";
  std::ofstream(path) << "openssl_conf = openssl_init\n"
                         "[openssl_init]\n"
                         "providers = provider_sect\n"
                         "[provider_sect]\n"
                         "null = null_sect\n"
                         "[null_sect]\n"
                         "activate = 1\n";
  return path;
}

// Probes whether any digest is still available in the current process.
bool md5_works() { return quendrel::engine::decoding::md5_hash(bytes_of("abc")).has_value(); }

TEST(OpensslSetUpDeathTest, HostConfigurationIsNeverRead) {
  // The threadsafe style re-runs the test binary for each death statement, so every child starts
  // with OpenSSL untouched by the parent.
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, OpenSSL untouched
  // The first child loads the configuration explicitly and must lose MD5, which proves the file
  // really disables digests. The second relies only on the library's own initialisation, reached
  // through md5_hash, and must keep MD5. std::_Exit skips destructors and atexit handlers, so only
  // the exit code speaks.
  const std::string conf = write_crippling_config();
  // The fixture bites: a process that reads the file loses its digests.
  EXPECT_EXIT(
      {
        setenv("OPENSSL_CONF", conf.c_str(), 1);
        OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, nullptr);
        std::_Exit(md5_works() ? 0 : 3);
      },
      ::testing::ExitedWithCode(3), "");
  // Our set-up never reads it.
  EXPECT_EXIT(
      {
        setenv("OPENSSL_CONF", conf.c_str(), 1);
        std::_Exit(md5_works() ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
  std::remove(conf.c_str());
}

// ---------------------------------------------------------------- error queue and paths

TEST(OpensslErrors, ErrorStackTextDrainsTheQueue) {
  quendrel::engine::decoding::ensure_openssl_initialised();
  // Clears leftovers from earlier tests, so the first call sees an empty queue.
  ERR_clear_error();
  EXPECT_EQ(quendrel::engine::decoding::openssl_error_stack_text(), "ErrorStack([])");
  // The SEQUENCE header claims three content bytes but only two follow, so d2i_X509 fails and
  // queues at least one error.
  const unsigned char junk[] = {0x30, 0x03, 0x02, 0x01};
  const unsigned char* p = junk;
  quendrel::engine::decoding::X509Ptr cert(d2i_X509(nullptr, &p, sizeof junk));
  ASSERT_FALSE(cert);
  ASSERT_NE(ERR_peek_error(), 0u);
  std::string text = quendrel::engine::decoding::openssl_error_stack_text();
  // Each queued error is rendered as "Error { code: …, library: "…", reason: "…" }" inside
  // "ErrorStack([…])".
  EXPECT_EQ(text.rfind("ErrorStack([Error { code: ", 0), 0u) << text;
  EXPECT_NE(text.find(", library: \""), std::string::npos) << text;
  EXPECT_NE(text.find(", reason: \""), std::string::npos) << text;
  EXPECT_EQ(text.substr(text.size() - 4), " }])") << text;
  // Rendering the text also drains the queue.
  EXPECT_EQ(ERR_peek_error(), 0u);
}

TEST(PathText, ValidUtf8IsKeptAndAnythingElseFails) {
  // path_to_string returns valid UTF-8 unchanged, including an empty path. A stray 0xFF, a lead
  // byte with no continuation and a UTF-8-encoded surrogate are all rejected with the same error.
  EXPECT_EQ(quendrel::engine::decoding::path_to_string("/tmp/caf\xC3\xA9.pem").value(), "/tmp/caf\xC3\xA9.pem");
  EXPECT_EQ(quendrel::engine::decoding::path_to_string("").value(), "");
  for (std::string_view bad :
       {std::string_view("/tmp/\xFF"), std::string_view("\xC3"), std::string_view("/\xED\xA0\x80")}) {
    auto r = quendrel::engine::decoding::path_to_string(bad);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), quendrel::engine::misc_error("path is not a string"));
  }
}

}  // namespace
