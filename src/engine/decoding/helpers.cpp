#include "engine/decoding/helpers.hpp"

#include <algorithm>
#include <array>

#include <openssl/err.h>
#include <openssl/objects.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include "common/utf8.hpp"
#include "engine/decoding/openssl.hpp"
#include "engine/der/der.hpp"

namespace quendrel::engine::decoding {

using engine::misc_error;
using model::CryptographicAlgorithm;

namespace {

// The first character in its full Unicode upper-case form (which may be
// several characters), the rest unchanged. OpenSSL's own long names are
// ASCII; names registered at run time need not be.
std::string capitalise_first(std::string_view name) {
  std::string out;
  if (name.empty()) return out;
  auto first = static_cast<unsigned char>(name[0]);
  if (first < 0x80) {
    out += (first >= 'a' && first <= 'z') ? static_cast<char>(first - 'a' + 'A') : name[0];
    common::append_lossy_utf8(out, name.substr(1));
    return out;
  }
  std::size_t pos = 0;
  std::optional<char32_t> cp = common::next_code_point(name, pos);
  if (!cp) return common::lossy_utf8(name);
  std::array<UChar, 2> src{};
  int32_t src_len = 0;
  UBool error = false;
  U16_APPEND(src.data(), src_len, 2, static_cast<UChar32>(*cp), error);
  std::array<UChar, 16> upper{};
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = u_strToUpper(upper.data(), static_cast<int32_t>(upper.size()), src.data(), src_len, "", &status);
  if (error || U_FAILURE(status) || n > static_cast<int32_t>(upper.size())) {
    common::append_utf8(out, *cp);
  } else {
    // Surrogate pairs back into code points; a lone surrogate stays as it is.
    const auto len = static_cast<std::size_t>(n);
    for (std::size_t i = 0; i < len;) {
      char32_t c = upper[i++];
      if (U16_IS_LEAD(c) && i < len && U16_IS_TRAIL(char32_t{upper[i]}))
        c = static_cast<char32_t>(U16_GET_SUPPLEMENTARY(c, upper[i++]));
      common::append_utf8(out, c);
    }
  }
  common::append_lossy_utf8(out, name.substr(pos));
  return out;
}

void append_hex_byte(std::string& out, unsigned b) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out += kDigits[(b >> 4) & 0xF];
  out += kDigits[b & 0xF];
}

// "#" and the lower-case hex of the value's DER encoding (universal tag,
// definite length, contents), the RFC 4514 form of a value that cannot be
// shown as text.
std::string der_hex_form(const ASN1_STRING* value) {
  std::string out = "#";
  int tag = ASN1_STRING_type(value);
  int len = ASN1_STRING_length(value);
  const unsigned char* data = ASN1_STRING_get0_data(value);
  if (len < 0 || (len > 0 && data == nullptr)) len = 0;
  append_hex_byte(out, static_cast<unsigned>(tag) & 0x1F);
  auto ulen = static_cast<std::uint32_t>(len);
  if (ulen < 0x80) {
    append_hex_byte(out, ulen);
  } else {
    int octets = ulen > 0xFFFFFF ? 4 : ulen > 0xFFFF ? 3 : ulen > 0xFF ? 2 : 1;
    append_hex_byte(out, 0x80u | static_cast<unsigned>(octets));
    for (int i = octets - 1; i >= 0; --i) append_hex_byte(out, (ulen >> (8 * i)) & 0xFF);
  }
  out.reserve(out.size() + 2 * ulen);
  for (std::uint32_t i = 0; i < ulen; ++i) append_hex_byte(out, data[i]);
  return out;
}

// `md` is asked for only after set-up, so nothing reaches OpenSSL first.
common::Result<common::Bytes, Error> digest(const EVP_MD* (*md_of)(), std::span<const std::uint8_t> bytes) {
  ensure_openssl_initialised();
  const EVP_MD* md = md_of();
  auto fail = [](std::string_view what) {
    std::string message(what);
    message += openssl_error_stack_text();
    return std::unexpected(misc_error(message));
  };
  EvpMdCtxPtr ctx(EVP_MD_CTX_new());
  if (!ctx || md == nullptr || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1) return fail("Failed to create Hasher: ");
  if (EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size()) != 1) return fail("Failed to update Hasher: ");
  common::Bytes out(EVP_MAX_MD_SIZE);
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(ctx.get(), out.data(), &len) != 1) return fail("Failed to finish Hasher: ");
  out.resize(len);
  return out;
}

template <std::size_t N> bool oid_is(OidContent oid, const std::array<std::uint8_t, N>& expected) {
  return oid.size() == N && std::equal(expected.begin(), expected.end(), oid.begin());
}

}  // namespace

std::optional<common::TextMap> openssl_x509_name_to_map(const X509_NAME* name) {
  if (name == nullptr) return std::nullopt;
  int count = X509_NAME_entry_count(name);
  if (count <= 0) return std::nullopt;
  common::TextMap map;
  for (int i = 0; i < count; ++i) {
    const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
    if (entry == nullptr) continue;
    // Types OpenSSL does not know give NID_undef, whose long name is "undefined".
    const char* long_name = OBJ_nid2ln(OBJ_obj2nid(X509_NAME_ENTRY_get_object(entry)));
    if (long_name == nullptr) continue;
    const ASN1_STRING* value = X509_NAME_ENTRY_get_data(entry);
    if (value == nullptr) continue;
    unsigned char* raw = nullptr;
    int len = ASN1_STRING_to_UTF8(&raw, value);
    OpensslBytesPtr owned(raw);
    if (len < 0 || (len > 0 && raw == nullptr)) {
      ERR_clear_error();
      continue;
    }
    std::string_view text(reinterpret_cast<const char*>(raw), static_cast<std::size_t>(len));
    text = text.substr(0, text.find('\0'));
    std::string shown = common::is_valid_utf8(text) ? std::string(text) : der_hex_form(value);
    map.insert_or_assign(capitalise_first(long_name), std::move(shown));
  }
  return map;
}

namespace {

// The map key of an attribute type as openssl_x509_name_to_map makes it from
// OpenSSL's object for it; nullopt when OpenSSL cannot read the identifier.
std::optional<std::string> attribute_key(std::span<const std::uint8_t> oid_encoding) {
  const unsigned char* p = oid_encoding.data();
  Asn1ObjectPtr object(d2i_ASN1_OBJECT(nullptr, &p, static_cast<long>(oid_encoding.size())));
  if (!object || p != oid_encoding.data() + oid_encoding.size()) {
    ERR_clear_error();
    return std::nullopt;
  }
  const char* long_name = OBJ_nid2ln(OBJ_obj2nid(object.get()));
  if (long_name == nullptr) return std::nullopt;
  return capitalise_first(long_name);
}

// The keys of the attribute types most names are made of, found once. Types
// built into OpenSSL keep their names, whatever is registered later.
const std::string* common_attribute_key(std::span<const std::uint8_t> oid_content) {
  struct Row {
    common::Bytes content;
    std::string key;
  };
  static const std::vector<Row> table = [] {
    static constexpr const char* kTypes[] = {"2.5.4.3",
                                             "2.5.4.4",
                                             "2.5.4.5",
                                             "2.5.4.6",
                                             "2.5.4.7",
                                             "2.5.4.8",
                                             "2.5.4.9",
                                             "2.5.4.10",
                                             "2.5.4.11",
                                             "2.5.4.12",
                                             "2.5.4.15",
                                             "2.5.4.17",
                                             "2.5.4.42",
                                             "2.5.4.97",
                                             "1.2.840.113549.1.9.1",
                                             "0.9.2342.19200300.100.1.1",
                                             "0.9.2342.19200300.100.1.25",
                                             "1.3.6.1.4.1.311.60.2.1.3"};
    std::vector<Row> rows;
    ensure_openssl_initialised();
    for (const char* dotted : kTypes) {
      Asn1ObjectPtr object(OBJ_txt2obj(dotted, 1));
      const int nid = object ? OBJ_obj2nid(object.get()) : NID_undef;
      const char* long_name = nid != NID_undef ? OBJ_nid2ln(nid) : nullptr;
      const unsigned char* data = object ? OBJ_get0_data(object.get()) : nullptr;
      if (long_name == nullptr || data == nullptr) {
        ERR_clear_error();
        continue;
      }
      rows.push_back({common::Bytes(data, data + OBJ_length(object.get())), capitalise_first(long_name)});
    }
    return rows;
  }();
  for (const Row& row : table)
    if (std::ranges::equal(row.content, oid_content)) return &row.key;
  return nullptr;
}

// The text ASN1_STRING_to_UTF8 makes of a value, for the types whose
// conversion is repeated here exactly: UTF8String as it is, when valid, and
// the one-byte types, whose bytes OpenSSL takes as Latin-1.
std::optional<std::string> attribute_text(const der::Tlv& value) {
  if (value.tag.cls != der::TagClass::Universal || value.tag.constructed) return std::nullopt;
  const std::string_view bytes(reinterpret_cast<const char*>(value.content.data()), value.content.size());
  std::string text;
  switch (value.tag.number) {
    case 12:  // UTF8String
      if (!common::is_valid_utf8(bytes)) return std::nullopt;
      text.assign(bytes);
      break;
    case 19:  // PrintableString
    case 20:  // TeletexString
    case 22:  // IA5String
      text.reserve(bytes.size());
      for (char c : bytes) common::append_utf8(text, static_cast<unsigned char>(c));
      break;
    default: return std::nullopt;
  }
  text.resize(std::min(text.size(), text.find('\0')));
  return text;
}

}  // namespace

std::optional<std::optional<common::TextMap>> der_x509_name_to_map(std::span<const std::uint8_t> name) {
  // OpenSSL reads at most this much of a name.
  constexpr std::size_t kLongestName = 64 * 1024;
  if (name.size() > kLongestName) return std::nullopt;
  auto whole = der::read_single(name);
  if (!whole || whole->tag != der::tags::kSequence) return std::nullopt;
  auto rdns = whole->open();
  if (!rdns) return std::nullopt;
  std::optional<common::TextMap> out;
  while (!rdns->at_end()) {
    // Entries in the order of the encoding, as OpenSSL keeps them.
    auto set = rdns->read(der::tags::kSet);
    if (!set) return std::nullopt;
    auto entries = set->open();
    if (!entries || entries->at_end()) return std::nullopt;
    while (!entries->at_end()) {
      auto entry = entries->read_sequence();
      if (!entry) return std::nullopt;
      auto type = entry->read(der::tags::kObjectIdentifier);
      if (!type || !der::decode_oid(*type)) return std::nullopt;
      auto value = entry->read_any();
      if (!value || !entry->at_end()) return std::nullopt;
      auto text = attribute_text(*value);
      if (!text) return std::nullopt;
      std::string key;
      if (const std::string* known = common_attribute_key(type->content)) {
        key = *known;
      } else if (auto other = attribute_key(type->encoding)) {
        key = std::move(*other);
      } else {
        return std::nullopt;
      }
      if (!out) out.emplace();
      out->insert_or_assign(std::move(key), std::move(*text));
    }
  }
  return out;
}

CryptographicAlgorithm openssl_pkey_to_crypto_alg(const EVP_PKEY* key) {
  if (key == nullptr) return CryptographicAlgorithm::Unknown{};
  int bits = EVP_PKEY_get_bits(key);
  // A failed size query reports 0 or less; it must not wrap to a huge size.
  std::uint32_t size = bits > 0 ? static_cast<std::uint32_t>(bits) : 0;
  if (bits <= 0) ERR_clear_error();
  switch (EVP_PKEY_get_id(key)) {
    case EVP_PKEY_RSA:
    case EVP_PKEY_RSA_PSS: return CryptographicAlgorithm::Rsa{.size = size};
    case EVP_PKEY_DSA: return CryptographicAlgorithm::Dsa{.size = size};
    case EVP_PKEY_EC: return CryptographicAlgorithm::Ecdsa{.size = size, .curve = std::nullopt};
    case EVP_PKEY_ED25519: return CryptographicAlgorithm::EdDsa{.size = size, .curve = model::Curve::Ed25519};
    default: return CryptographicAlgorithm::Unknown{};
  }
}

common::Result<std::string, Error> openssl_asn1_integer_to_string(const ASN1_INTEGER* integer) {
  // Written from the integer's own sign and magnitude octets exactly as
  // BN_bn2hex writes the number, without making one: every byte as two
  // digits, leading zero bytes left out, "0" for zero whatever the sign.
  const int type = integer != nullptr ? ASN1_STRING_type(integer) : 0;
  if (type != V_ASN1_INTEGER && type != V_ASN1_NEG_INTEGER)
    return std::unexpected(misc_error("Failed to convert serial number to number"));
  const unsigned char* data = ASN1_STRING_get0_data(integer);
  const int length = ASN1_STRING_length(integer);
  std::size_t first = 0;
  const std::size_t size = data != nullptr && length > 0 ? static_cast<std::size_t>(length) : 0;
  while (first < size && data[first] == 0) ++first;
  std::string out = "0x";
  if (first == size) {
    out += '0';
    return out;
  }
  if (type == V_ASN1_NEG_INTEGER) out += '-';
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out.reserve(out.size() + 2 * (size - first));
  for (std::size_t i = first; i < size; ++i) {
    out += kDigits[data[i] >> 4];
    out += kDigits[data[i] & 0xF];
  }
  return out;
}

CryptographicAlgorithm alg_id_to_crypt_alg(OidContent oid) {
  // Content octets of the five identifiers told apart, in the order of
  // comparison.
  static constexpr std::array<std::uint8_t, 9> kSha256 = {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01};
  static constexpr std::array<std::uint8_t, 5> kSha1 = {0x2B, 0x0E, 0x03, 0x02, 0x1A};
  static constexpr std::array<std::uint8_t, 9> kAes128Cbc = {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x01, 0x02};
  static constexpr std::array<std::uint8_t, 9> kMgf1 = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x08};
  static constexpr std::array<std::uint8_t, 9> kSha256WithRsa = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0B};
  if (oid_is(oid, kSha256)) return CryptographicAlgorithm::Sha{.size = 256};
  if (oid_is(oid, kSha1)) return CryptographicAlgorithm::Sha{.size = 160};
  if (oid_is(oid, kAes128Cbc)) return CryptographicAlgorithm::Aes{.size = 128, .mode = std::nullopt};
  if (oid_is(oid, kMgf1)) return CryptographicAlgorithm::Mgf1{};
  if (oid_is(oid, kSha256WithRsa)) return CryptographicAlgorithm::Sha{.size = 256};
  return CryptographicAlgorithm::Unknown{};
}

CryptographicAlgorithm alg_id_to_crypt_alg(const der::AlgorithmIdentifier& id) {
  return alg_id_to_crypt_alg(id.algorithm.content);
}

common::Result<common::Bytes, Error> md5_hash(std::span<const std::uint8_t> bytes) { return digest(&EVP_md5, bytes); }

common::Result<common::Bytes, Error> sha256_hash(std::span<const std::uint8_t> bytes) {
  return digest(&EVP_sha256, bytes);
}

common::Result<std::string, Error> path_to_string(std::string_view path) {
  if (!common::is_valid_utf8(path)) return std::unexpected(misc_error("path is not a string"));
  return std::string(path);
}

}  // namespace quendrel::engine::decoding
