// JSON web keys and compact tokens through JoseMatchAndExtract, on keys and
// tokens made by joserfc (tests/fixtures/jose/make_fixtures.py), and the
// hand-matched first-bytes patterns.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "common/base64.hpp"
#include "engine/extractors/jose.hpp"
#include "engine/extractors/jose_patterns.hpp"
#include "model/finding.hpp"
#include "support/extractor_run.hpp"
#include "support/fake_reader.hpp"
#include "support/files.hpp"

namespace {

using Alg = quendrel::model::CryptographicAlgorithm;
using quendrel::engine::as_bytes;
using quendrel::engine::extractors::JoseMatchAndExtract;
using quendrel::engine::extractors::kJsonObjectPattern;
using quendrel::engine::extractors::kJwtPattern;

std::string fixture(const std::string& name) { return test_support::read_fixture("jose/" + name); }

quendrel::common::Bytes bytes(std::string_view s) { return quendrel::common::Bytes(s.begin(), s.end()); }

std::string b64url(std::string_view s) {
  return quendrel::common::base64_encode(as_bytes(s), quendrel::common::Base64Alphabet::UrlSafe, false);
}

// A compact token whose first segment is `header_json`, then `rest`.
std::string token(std::string_view header_json, std::string_view rest = "e30.c2ln") {
  return b64url(header_json) + "." + std::string(rest);
}
std::string jwe(std::string_view header_json) { return token(header_json, "a2V5.aXY.Y3Q.dGFn"); }

using Outcome = test_support::Extraction;

// matches, then extract whatever the match said.
Outcome run(const std::string& contents) {
  return test_support::run_extractor(JoseMatchAndExtract{}, contents, "some/file", test_support::Extract::Always);
}

const quendrel::model::CryptographicMetadata* finding_of(const quendrel::engine::ExtractResult& r) {
  EXPECT_TRUE(r.has_value()) << "the extractor never fails";
  if (!r || !*r) return nullptr;
  return (*r)->as_file_metadata();
}

quendrel::model::CryptographicMetadata key_finding(Alg algorithm) {
  return quendrel::model::CryptographicMetadata{
      quendrel::model::CryptographicMetadata::SymmetricKey{quendrel::model::SymmetricKeyMetadata{
          std::move(algorithm), quendrel::model::EncryptionMetadata{quendrel::model::EncryptionMetadata::Unencrypted{}},
          std::nullopt}}};
}

// The algorithm of a symmetric-key finding (checking the rest of the
// record), or nullopt when there is none.
std::optional<Alg> key_alg_of(const quendrel::engine::ExtractResult& r) {
  const auto* f = finding_of(r);
  if (f == nullptr) return std::nullopt;
  const auto* key = std::get_if<quendrel::model::CryptographicMetadata::SymmetricKey>(&f->value);
  if (key == nullptr) return std::nullopt;
  EXPECT_EQ(*f, key_finding(key->value.algorithm));
  return key->value.algorithm;
}

std::optional<quendrel::model::JwtMetadata> jwt_of(const quendrel::engine::ExtractResult& r) {
  const auto* f = finding_of(r);
  if (f == nullptr) return std::nullopt;
  const auto* jwt = std::get_if<quendrel::model::CryptographicMetadata::Jwt>(&f->value);
  if (jwt == nullptr) return std::nullopt;
  return jwt->value;
}

const quendrel::model::JwsHeaderMetadata* jws_header(const std::optional<quendrel::model::JwtMetadata>& jwt) {
  if (!jwt) return nullptr;
  const auto* h = std::get_if<quendrel::model::JwtHeader::JwsHeader>(&jwt->header.value);
  return h == nullptr ? nullptr : &h->value;
}
const quendrel::model::JweHeaderMetadata* jwe_header(const std::optional<quendrel::model::JwtMetadata>& jwt) {
  if (!jwt) return nullptr;
  const auto* h = std::get_if<quendrel::model::JwtHeader::JweHeader>(&jwt->header.value);
  return h == nullptr ? nullptr : &h->value;
}

// The last dot-separated segment of a token, as it stands.
quendrel::common::Bytes last_segment(const std::string& t) {
  return bytes(std::string_view(t).substr(t.rfind('.') + 1));
}

Alg other(std::string name) { return Alg::Other{.size = 0, .name = std::move(name), .curve = std::nullopt}; }

TEST(JosePatterns, JsonObject) {
  const struct {
    std::string text;
    bool matches;
  } cases[] = {
      {R"({"kty":"oct"})", true},
      {"{\n  \"kty\"\n  :\n  \"oct\"", true},  // line breaks count as ordinary characters
      {"{a:b", true},
      {"{{a:b", true},
      {"{a{b:c", true},     // the run stops at the second brace, which starts again
      {"{a:}{b:c}", true},  // the first brace fails, the second matches
      {"x = {a: 1", true},
      {"{:a}", false},  // nothing before the colon
      {"{a:}", false},  // nothing usable after it
      {"{a::", false},
      {"{a:", false},
      {"{abc", false},
      {"[1, 2]", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(kJsonObjectPattern.is_match(c.text), c.matches) << c.text;
}

TEST(JosePatterns, CompactToken) {
  const struct {
    std::string text;
    bool matches;
  } cases[] = {
      {"eyJ..ab", true},                                       // empty second segment
      {"ewJ..ab", true},           {"eyJ.eyK.ab", true},       // second segment starts like an object
      {"eyJ.ewK.ab.cd.ef", true},  {"label: eyJ..ab", true},   // unanchored
      {"xxeyJ..ab", true},                                     // a first segment may start inside a run
      {"eyJ.AAAA.BB.CC.DD", true},                             // five segments with an encrypted key
      {"eyJ.A.BB.C-.D_", true},    {"eyJ.AAAA.BB.CC", false},  // four: the second segment alone does not qualify
      {"eyJ.AAAA.BB.CC.D", false}, {"eyJ.AAAA.BB", false},    {"eyJ..a", false},  // last segment too short
      {"eyJ.eyK.a", false},        {"ey..ab", false},  // first segment needs a character after "ey"
      {"eyJ=..ab", false},         {"eJy..ab", false},        {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(kJwtPattern.is_match(c.text), c.matches) << c.text;
}

TEST(JoseExtractor, KeysBecomeSymmetricKeyFindingsByAlg) {
  const struct {
    std::string file;
    Alg expected;
  } cases[] = {
      {"oct_noalg.jwk", Alg::Unknown{}},
      {"oct_hs256.jwk", Alg::HmacSha{.size = 256}},
      {"oct_a256kw.jwk", other("A256KW")},
      // Key type and material play no part.
      {"rsa_private.jwk", other("RS256")},
      {"ec_private.jwk", other("ES256")},
      {"ec_public_noalg.jwk", Alg::Unknown{}},
  };
  for (const auto& c : cases) {
    const Outcome o = run(fixture(c.file));
    EXPECT_TRUE(o.matched) << c.file;
    EXPECT_EQ(key_alg_of(o.result), c.expected) << c.file;
  }
}

TEST(JoseExtractor, KeyChecks) {
  const std::string k = R"("k":"AAECAwQFBgcICQoLDA0ODw")";
  const struct {
    std::string json;
    std::optional<Alg> expected;
  } cases[] = {
      {R"({"kty":"anything"})", Alg::Unknown{}},
      {R"({"kty":"oct","alg":"hs256",)" + k + "}", other("hs256")},
      {R"({"kty":"oct","alg":"HS256 "})", other("HS256 ")},
      {R"({"kty":"RSA","n":"not base64 at all!","e":7})", Alg::Unknown{}},  // unregistered forms are not checked
      {R"({"k\u0074y":"oct","alg":"HS256"})", Alg::HmacSha{.size = 256}},   // names are compared unescaped
      {R"({"kty":"oct","x5c":["MAA="],"key_ops":[],"use":"enc","kid":"1","x5u":"u","crv":"c"})", Alg::Unknown{}},
      {R"({"kty":"oct","extra":{"nested":[1,2,{"a":null}]}})", Alg::Unknown{}},
      // Not keys:
      {R"({"alg":"HS256",)" + k + "}", std::nullopt},
      {R"({"kty":1})", std::nullopt},
      {R"({"kty":"oct","alg":256})", std::nullopt},
      {R"({"kty":"oct","k":"AAECAwQFBgcICQoLDA0ODw=="})", std::nullopt},  // padded base64url
      {R"({"kty":"oct","k":"AAECAwQFBgcICQoLDA0ODw+/"})", std::nullopt},  // standard alphabet
      {R"({"kty":"EC","d":5})", std::nullopt},
      {R"({"kty":"oct","x5c":["MAA"]})", std::nullopt},  // standard base64 keeps its padding
      {R"({"kty":"oct","x5c":"MAA="})", std::nullopt},
      {R"({"kty":"oct","key_ops":["sign",1]})", std::nullopt},
      {R"({"kty":"oct","use":true})", std::nullopt},
      {R"({"kty":"oct","kty":"EC"})", std::nullopt},  // duplicate member
      {R"({"kty":"oct"} {})", std::nullopt},
      {R"({"kty":"oct")", std::nullopt},
      {R"({"keys":[{"kty":"oct"}]})", std::nullopt},  // a key set is not a key
      {R"([{"kty":"oct"}])", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(key_alg_of(JoseMatchAndExtract::extract_from_bytes(as_bytes(c.json))), c.expected) << c.json;
  }
}

TEST(JoseExtractor, KeySetFileMatchesButGivesNothing) {
  const Outcome o = run(fixture("jwks.json"));
  EXPECT_TRUE(o.matched);
  EXPECT_EQ(finding_of(o.result), nullptr);
}

TEST(JoseExtractor, JwsHeadersFromFixtures) {
  {
    const std::string t = fixture("jws_hs256.jwt");
    const Outcome o = run(t);
    EXPECT_TRUE(o.matched);
    quendrel::model::JwsHeaderMetadata expected;
    expected.algorithm = "HS256";  // a header's "alg" stays text
    expected.token_type = "JWT";
    expected.key_id = "k1";
    EXPECT_EQ(jwt_of(o.result),
              (quendrel::model::JwtMetadata{quendrel::model::JwtHeader{quendrel::model::JwtHeader::JwsHeader{expected}},
                                            last_segment(t)}));
  }
  {
    const std::string t = fixture("jws_es256_jwk.jwt");
    const Outcome o = run(t);
    EXPECT_TRUE(o.matched);
    quendrel::model::JwsHeaderMetadata expected;
    expected.algorithm = "ES256";
    expected.jwk = quendrel::model::Box<quendrel::model::CryptographicMetadata>(key_finding(other("ES256")));
    EXPECT_EQ(jwt_of(o.result),
              (quendrel::model::JwtMetadata{quendrel::model::JwtHeader{quendrel::model::JwtHeader::JwsHeader{expected}},
                                            last_segment(t)}));
  }
  {
    const std::string t = fixture("jws_all_params.jwt");
    const Outcome o = run(t);
    EXPECT_TRUE(o.matched);
    quendrel::model::JwsHeaderMetadata expected;
    expected.algorithm = "RS256";
    expected.content_type = "text/plain";
    expected.token_type = "JOSE";
    expected.url = "https://example.invalid/acme";
    expected.jwk_set_url = "https://example.invalid/jwks";
    expected.key_id = "all";
    expected.critical = std::vector<std::string>{"exp"};
    expected.x509_url = "https://example.invalid/cert";
    expected.nonce = bytes("nonce-1");
    quendrel::common::Bytes first_cert;
    for (std::uint8_t i = 0; i < 40; ++i) first_cert.push_back(i);
    expected.x509_certificate_chain =
        std::vector<quendrel::common::Bytes>{first_cert, quendrel::common::Bytes{0x30, 0x00}};
    expected.x509_certificate_sha1_thumbprint = quendrel::common::Bytes(20, 0);
    expected.x509_certificate_sha256_thumbprint = quendrel::common::Bytes(first_cert.begin(), first_cert.begin() + 32);
    EXPECT_EQ(jwt_of(o.result),
              (quendrel::model::JwtMetadata{quendrel::model::JwtHeader{quendrel::model::JwtHeader::JwsHeader{expected}},
                                            last_segment(t)}));
  }
}

TEST(JoseExtractor, JweHeadersFromFixtures) {
  const struct {
    std::string file;
    std::function<void(quendrel::model::JweHeaderMetadata&)> fill;
  } cases[] = {
      {"jwe_dir.jwe",
       [](auto& h) {
         h.algorithm = "dir";
         h.content_encryption = "A256GCM";
       }},
      // An encrypted key in the second segment: matched all the same.
      {"jwe_rsa_oaep.jwe",
       [](auto& h) {
         h.algorithm = "RSA-OAEP-256";
         h.content_type = "JWT";
         h.key_id = "rsa-1";
         h.content_encryption = "A128CBC-HS256";
       }},
      {"jwe_a128kw.jwe",
       [](auto& h) {
         h.algorithm = "A128KW";
         h.compression = "DEF";
         h.content_encryption = "A128GCM";
       }},
      {"jwe_all_params.jwe",
       [](auto& h) {
         h.algorithm = "ECDH-ES+A128KW";
         h.subject = "subject";
         h.key_id = "ecdh";
         h.agreement_partyuinfo = bytes("Alice");
         h.agreement_partyvinfo = bytes("Bob");
         h.audience = "aud-1aud-2";  // the values run together
         h.compression = "DEF";
         h.issuer = "issuer";
         h.content_encryption = "A128GCM";
       }},
  };
  for (const auto& c : cases) {
    const std::string t = fixture(c.file);
    const Outcome o = run(t);
    EXPECT_TRUE(o.matched) << c.file;
    quendrel::model::JweHeaderMetadata expected;
    c.fill(expected);
    EXPECT_EQ(jwt_of(o.result),
              (quendrel::model::JwtMetadata{quendrel::model::JwtHeader{quendrel::model::JwtHeader::JweHeader{expected}},
                                            last_segment(t)}))
        << c.file;
  }
}

TEST(JoseExtractor, SignatureIsTheLastSegmentThroughTheEnd) {
  const std::string t = fixture("jws_hs256.jwt") + "\n";
  const auto jwt = jwt_of(run(t).result);
  ASSERT_TRUE(jwt.has_value());
  ASSERT_FALSE(jwt->signature.empty());
  EXPECT_EQ(jwt->signature.back(), '\n');
  EXPECT_EQ(jwt->signature, last_segment(t));

  // Text after the token is not part of it and is never reported: a secret
  // on the next line, or a key block, would otherwise leak into the finding.
  const std::string token_text = fixture("jws_hs256.jwt");
  const std::string bare = token_text.substr(0, token_text.find_last_not_of("\r\n") + 1);
  const std::string sig = bare.substr(bare.rfind('.') + 1);
  const struct {
    std::string after;
    std::string kept;
  } trailers[] = {
      {"", ""},
      {"\r\n", "\r\n"},
      {"\nDB_PASSWORD=hunter2\nAWS_SECRET_ACCESS_KEY=abc\n", "\n"},
      {"\n-----BEGIN PRIVATE KEY-----\nMIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQg\n", "\n"},
      {" trailing words", ""},
  };
  for (const auto& trailer : trailers) {
    const auto got = jwt_of(JoseMatchAndExtract::extract_from_bytes(as_bytes(bare + trailer.after)));
    ASSERT_TRUE(got.has_value()) << trailer.after;
    EXPECT_EQ(got->signature, bytes(sig + trailer.kept)) << trailer.after;
  }

  // Empty later segments are accepted; the signature is then empty.
  const auto empty = jwt_of(JoseMatchAndExtract::extract_from_bytes(as_bytes(token(R"({"alg":"none"})", "."))));
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->signature.empty());
  ASSERT_NE(jws_header(empty), nullptr);
  EXPECT_EQ(jws_header(empty)->algorithm, "none");
}

TEST(JoseExtractor, HeaderChecks) {
  const std::string alg = R"("alg":"HS256")";
  std::string deep_ok = "[";
  std::string deep_bad = "[";
  for (int i = 0; i < 100; ++i) deep_ok = "[" + deep_ok + "]";
  for (int i = 0; i < 200; ++i) deep_bad = "[" + deep_bad + "]";
  deep_ok += "]";
  deep_bad += "]";
  const struct {
    std::string input;
    bool jws;  // otherwise JWE
    bool finding;
  } cases[] = {
      {token("{" + alg + "}"), true, true},
      {jwe("{" + alg + R"(,"enc":"A128GCM"})"), false, true},
      // Part counts other than three and five.
      {b64url("{" + alg + "}") + ".e30", true, false},
      {b64url("{" + alg + "}") + ".a.b.c", true, false},
      {b64url("{" + alg + "}") + ".a.b.c.d.e", true, false},
      {b64url("{" + alg + "}") + ".a.b.c.d.e.f", true, false},
      {jwe("{" + alg + R"(,"enc":"A128GCM"})") + std::string(5000, '.'), false, false},
      // The header must be unpadded base64url of one JSON object.
      {quendrel::common::base64_encode(as_bytes(R"({"alg":"HS2"})"), quendrel::common::Base64Alphabet::UrlSafe, true) +
           ".e30.c2ln",
       true, false},
      {"label: " + token("{" + alg + "}"), true, false},
      {token(R"(["alg"])"), true, false},
      {token("{" + alg + "} x"), true, false},
      {token("{" + alg + "," + alg + "}"), true, false},
      // Registered parameters of the wrong form.
      {token(R"({"kid":7})"), true, false},
      {token(R"({"crit":"exp"})"), true, false},
      {token(R"({"x5c":["MAA"]})"), true, false},
      {token(R"({"x5t":"AAAA="})"), true, false},
      {token(R"({"jwk":"key"})"), true, false},
      {token(R"({"jwk":{"alg":"HS256"}})"), true, false},  // embedded key without "kty"
      {token(R"({"jwk":{"kty":"oct","k":"AA=="}})"), true, false},
      // JWE-only parameters are checked in a JWE only.
      {token(R"({"enc":5,"aud":5,"apu":"=="})"), true, true},
      {jwe(R"({"enc":5})"), false, false},
      {jwe(R"({"aud":5})"), false, false},
      {jwe(R"({"aud":["a",1]})"), false, false},
      {jwe(R"({"apv":"AA=="})"), false, false},
      // An unencoded payload must be declared critical.
      {token(R"({"b64":false,"crit":["exp"]})"), true, false},
      {token(R"({"b64":false,"crit":["b64"]})"), true, true},
      {token(R"({"b64":false})"), true, true},
      {token(R"({"b64":true,"crit":[]})"), true, true},
      {jwe(R"({"b64":false,"crit":["exp"]})"), false, true},
      // Unregistered parameters may hold anything within the depth limit.
      {token(R"({"x":)" + deep_ok + "}"), true, true},
      {token(R"({"x":)" + deep_bad + "}"), true, false},
  };
  for (const auto& c : cases) {
    const auto jwt = jwt_of(JoseMatchAndExtract::extract_from_bytes(as_bytes(c.input)));
    EXPECT_EQ(jwt.has_value(), c.finding) << c.input;
    if (jwt) {
      EXPECT_EQ(jws_header(jwt) != nullptr, c.jws) << c.input;
    }
  }
}

TEST(JoseExtractor, AudienceForms) {
  const struct {
    std::string aud;
    std::string expected;
  } cases[] = {
      {R"("one")", "one"},
      {R"(["a","b","c"])", "abc"},
      {R"([])", ""},
  };
  for (const auto& c : cases) {
    const auto jwt = jwt_of(JoseMatchAndExtract::extract_from_bytes(as_bytes(jwe(R"({"aud":)" + c.aud + "}"))));
    ASSERT_NE(jwe_header(jwt), nullptr) << c.aud;
    EXPECT_EQ(jwe_header(jwt)->audience, c.expected) << c.aud;
  }
  // Absent stays absent.
  const auto none = jwt_of(JoseMatchAndExtract::extract_from_bytes(as_bytes(jwe(R"({"alg":"dir"})"))));
  ASSERT_NE(jwe_header(none), nullptr);
  EXPECT_FALSE(jwe_header(none)->audience.has_value());
}

TEST(JoseExtractor, MatchesNeedsUtf8FirstBytes) {
  EXPECT_FALSE(run("").matched);
  EXPECT_FALSE(run("no object and no token here").matched);
  EXPECT_FALSE(run("\xff" + fixture("oct_hs256.jwk")).matched);

  // A key whose 1024-byte window ends inside a two-byte character.
  std::string key = R"({"kty":"oct","kid":")";
  key.append(1023 - key.size(), 'a');
  key += "\xc3\xa9\"}";
  const Outcome cut = run(key);
  EXPECT_FALSE(cut.matched);
  EXPECT_EQ(key_alg_of(JoseMatchAndExtract::extract_from_bytes(as_bytes(key))), Alg::Unknown{});
  // One byte less and the window holds the whole character.
  key.erase(30, 1);
  EXPECT_TRUE(run(key).matched);
}

TEST(JoseExtractor, OnlyRawBytesAndNonDerPemBlocksAreRead) {
  // A PEM block whose body is a key, not DER, is read by extract. Its base64
  // body looks like neither pattern, so matches alone does not pick it.
  const Outcome pem_key = run(fixture("oct_in_pem.txt"));
  EXPECT_FALSE(pem_key.matched);
  EXPECT_EQ(key_alg_of(pem_key.result), Alg::HmacSha{.size = 256});

  // With an object-like line beside it the file is picked and read.
  const std::string t = fixture("jws_hs256.jwt");
  const std::string body =
      quendrel::common::base64_encode(as_bytes(t), quendrel::common::Base64Alphabet::Standard, true);
  const Outcome o = run("{note: token below}\n-----BEGIN TOKEN-----\n" + body + "\n-----END TOKEN-----\n");
  EXPECT_TRUE(o.matched);
  EXPECT_NE(jws_header(jwt_of(o.result)), nullptr);

  // A PEM block holding one DER object is left to the DER extractors.
  const Outcome der = run("{a:b}\n-----BEGIN X-----\nMAA=\n-----END X-----\n");
  EXPECT_TRUE(der.matched);
  EXPECT_EQ(finding_of(der.result), nullptr);
}

}  // namespace
