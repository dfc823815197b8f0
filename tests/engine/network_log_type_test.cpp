#include "engine/network_log_type.hpp"

#include <gtest/gtest.h>
#include <unicode/ustring.h>

#include <random>
#include <string>
#include <vector>

#include "common/utf8.hpp"

namespace {

using quendrel::engine::detect_network_log_type;
using quendrel::engine::detect_network_log_type_folded;
using quendrel::engine::NetworkLogType;
using K = std::optional<NetworkLogType>;

constexpr K kNone = std::nullopt;

std::string lines(int n, const std::string& line) {
  std::string out;
  for (int i = 0; i < n; ++i) out += line + "\n";
  return out;
}

struct Case {
  const char* name;
  std::string text;
  K expected;
};

TEST(DetectNetworkLogType, EdgeCases) {
  const Case cases[] = {
      {"http before dns", R"({"method":"get","query":"a"})", NetworkLogType::Http},
      {"tls before http", R"({"server_name":"a","method":"get"})", NetworkLogType::Tls},
      {"x509 before dns", R"({"query":"a","fingerprint":"ab"})", NetworkLogType::X509},
      {"empty string is present", R"({"method":""})", NetworkLogType::Http},
      {"null is absent", R"({"fingerprint":null,"method":"get"})", NetworkLogType::Http},
      {"null chain decides nothing", R"({"cert_chain_fuids":null})", kNone},
      {"empty chain array is present", R"({"cert_chain_fuids":[]})", NetworkLogType::Tls},
      {"chain takes any value", R"({"client_cert_chain_fuids":{"a":[1,2.5e3,true]}})", NetworkLogType::Tls},
      {"chain string may hold escapes", R"({"cert_chain_fuids":"\n"})", NetworkLogType::Tls},
      {"validation status", R"({"validation_status":"ok"})", NetworkLogType::Tls},
      {"cipher", R"({"cipher":"TLS_AES_128_GCM_SHA256"})", NetworkLogType::Tls},
      {"dns", R"({"ts":1.5,"query":"example.com","answers":["a"]})", NetworkLogType::Dns},
      {"empty certificate", R"({"certificate":{}})", kNone},
      {"certificate without its keys", R"({"certificate":{"version":3}})", kNone},
      {"certificate subject", R"({"certificate":{"subject":"a"}})", NetworkLogType::X509},
      {"certificate as four-array", R"({"certificate":[null,null,"x",null]})", NetworkLogType::X509},
      {"certificate as three-array fails", R"({"certificate":[null,null,"x"]})", kNone},
      {"certificate string fails", R"({"certificate":"a","method":"get"})", kNone},
      {"certificate field with escape fails", R"({"certificate":{"issuer":"\"a"},"method":"g"})", kNone},
      {"escaped deciding value fails the line", R"({"query":"a\"b"})", kNone},
      {"escape fails only its own line", "{\"query\":\"a\\\"b\"}\n{\"query\":\"c\"}", NetworkLogType::Dns},
      {"number for text fails", R"({"query":1})", kNone},
      {"key case matters", R"({"Method":"get"})", kNone},
      {"repeated known key fails", R"({"method":"get","method":"post"})", kNone},
      {"repeated unknown key is fine", R"({"x":1,"x":2,"method":"get"})", NetworkLogType::Http},
      {"escaped key is resolved", R"({"m\u0065thod":"get"})", NetworkLogType::Http},
      {"two values on one line fail", R"({"method":"get"} {"method":"get"})", kNone},
      {"trailing text fails", R"({"method":"get"}x)", kNone},
      {"scalar line fails", R"("method")", kNone},
      {"invalid json fails", R"({"method":"get",})", kNone},
      {"nine-array x509", R"([null,"ab",null,null,null,null,null,null,null])", NetworkLogType::X509},
      {"nine-array dns", R"([null,null,null,null,null,null,null,null,"q"])", NetworkLogType::Dns},
      {"eight-array fails", R"([null,"ab",null,null,null,null,null,null])", kNone},
      {"ten-array fails", R"([null,"ab",null,null,null,null,null,null,null,null])", kNone},
      {"blanks and tabs around", " \t{\"method\":\"get\"}\t ", NetworkLogType::Http},
      {"crlf line ends", "# header\r\n{\"method\":\"get\"}\r\n", NetworkLogType::Http},
      {"unicode white space trimmed", "\xE3\x80\x80{\"method\":\"get\"}\xC2\x85", NetworkLogType::Http},
      {"mixed white space after the value", "{\"method\":\"get\"} \xE3\x80\x80\t\xC2\xA0 ", NetworkLogType::Http},
      {"text after trailing white space fails", "{\"method\":\"get\"} \xE3\x80\x80x", kNone},
      {"unclosed value before white space fails", "{\"method\":\"get\" \xE3\x80\x80", kNone},
      {"byte-order mark spoils line one", "\xEF\xBB\xBF{\"query\":\"a\"}\n{\"method\":\"g\"}", NetworkLogType::Http},
      {"tab-separated zeek log", "#separator \\x09\n#fields\tts\tuid\tquery\n1.0\tC1\texample.com\n", kNone},
      {"ten undecided lines then a deciding one", lines(4, "") + lines(6, "# x") + R"({"method":"get"})", kNone},
      {"deciding tenth line", lines(9, "{}") + R"({"method":"get"})", NetworkLogType::Http},
      {"empty text", "", kNone},
      {"lone surrogate escape fails", R"({"x":"\ud800","method":"g"})", kNone},
      {"surrogate pair is fine", R"({"x":"\ud83d\ude00","method":"g"})", NetworkLogType::Http},
      {"upper-case literal is not json", R"({"fingerprint":NULL,"method":"g"})", kNone},
      {"deep skipped value within the limit",
       "{\"x\":" + std::string(126, '[') + std::string(126, ']') + ",\"method\":\"g\"}", NetworkLogType::Http},
      {"value nested too deep", "{\"x\":" + std::string(200, '[') + std::string(200, ']') + ",\"method\":\"g\"}",
       kNone},
      {"control character in string fails", "{\"method\":\"a\x01\"}", kNone},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(detect_network_log_type(c.text), c.expected) << c.name;
  }
}

TEST(DetectNetworkLogType, FoldedReadingMatchesLowerCasedText) {
  const Case cases[] = {
      {"capital keys", R"({"METHOD":"GET"})", NetworkLogType::Http},
      {"capital literal", R"({"FINGERPRINT":NULL,"Query":"A"})", NetworkLogType::Dns},
      {"capital escape letter", R"({"x":"\N","method":"g"})", NetworkLogType::Http},
      {"escaped capital stays capital", R"({"\u004Dethod":"g"})", kNone},
      {"invalid utf-8 inside a value", "{\"method\":\"\xFF\xFE\"}", NetworkLogType::Http},
      {"invalid utf-8 outside strings", "{\"method\":\"g\"}\xFF", kNone},
      {"dotted capital I in a key", "{\"f\xC4\xB0ngerprint\":\"a\"}", kNone},
      {"kelvin sign in a value", "{\"query\":\"\xE2\x84\xAA\"}", NetworkLogType::Dns},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(detect_network_log_type_folded(c.text), c.expected) << c.name;
  }
}

// The reference: the text decoded with replacement, fully lower-cased.
std::string lower_lossy(const std::string& bytes) {
  const std::string text = quendrel::common::lossy_utf8(bytes);
  UErrorCode status = U_ZERO_ERROR;
  int32_t len16 = 0;
  u_strFromUTF8(nullptr, 0, &len16, text.data(), static_cast<int32_t>(text.size()), &status);
  status = U_ZERO_ERROR;
  std::u16string u16(static_cast<std::size_t>(len16), u'\0');
  u_strFromUTF8(u16.data(), len16, nullptr, text.data(), static_cast<int32_t>(text.size()), &status);
  status = U_ZERO_ERROR;
  const int32_t lower_len = u_strToLower(nullptr, 0, u16.data(), len16, "", &status);
  status = U_ZERO_ERROR;
  std::u16string lower(static_cast<std::size_t>(lower_len), u'\0');
  u_strToLower(lower.data(), lower_len, u16.data(), len16, "", &status);
  status = U_ZERO_ERROR;
  int32_t out_len = 0;
  u_strToUTF8(nullptr, 0, &out_len, lower.data(), lower_len, &status);
  status = U_ZERO_ERROR;
  std::string out(static_cast<std::size_t>(out_len), '\0');
  u_strToUTF8(out.data(), out_len, nullptr, lower.data(), lower_len, &status);
  return out;
}

TEST(DetectNetworkLogType, FoldedEqualsReferenceOnMutatedLogs) {
  const std::vector<std::string> seeds = {
      R"({"METHOD":"GET","Query":"X"})",
      R"({"Certificate":{"SUBJECT":"CN=A"},"x":[TRUE,FALSE,NULL]})",
      R"([NULL,"AB",NULL,NULL,NULL,NULL,NULL,NULL,NULL])",
      R"({"Cert_Chain_Fuids":["F1"],"SERVER_NAME":"\U0041"})",
      "\xEF\xBB\xBF{\"query\":\"a\"}\r\n  {\"CIPHER\":\"x\"}",
      "{\"v\xC4\xB0\":1,\"query\":\"\xE2\x84\xAA\xCE\xA3\"}",
  };
  const std::string alphabet = "{}[],:\" \\uU0AaEe1.-nNtTrRfF\xC4\xB0\xE2\x84\xAA\xFF\r\nmethodquery";
  std::mt19937 rng(12345);
  for (const auto& seed : seeds) {
    EXPECT_EQ(detect_network_log_type_folded(seed), detect_network_log_type(lower_lossy(seed))) << seed;
    for (int i = 0; i < 400; ++i) {
      std::string s = seed;
      const int edits = 1 + static_cast<int>(rng() % 3);
      for (int e = 0; e < edits && !s.empty(); ++e) {
        const std::size_t at = rng() % s.size();
        const char c = alphabet[rng() % alphabet.size()];
        switch (rng() % 3) {
          case 0: s[at] = c; break;
          case 1: s.insert(s.begin() + static_cast<std::ptrdiff_t>(at), c); break;
          default: s.erase(at, 1); break;
        }
      }
      ASSERT_EQ(detect_network_log_type_folded(s), detect_network_log_type(lower_lossy(s))) << s;
    }
  }
}

}  // namespace
