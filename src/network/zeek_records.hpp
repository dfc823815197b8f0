#pragma once
// One line of a Zeek JSON log (x509, ssl, dns, http) read into its raw
// record. A line holds either an object keyed by Zeek's dotted field names
// or an array of the field values in declared order.
//
// Raw records have no text or JSON form on purpose: they hold everything the
// log line held (an http line may carry a password), and only the converted
// findings are ever shown.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/ip_address.hpp"
#include "common/render.hpp"
#include "common/result.hpp"

namespace scanner_core_common_impls::zeek {

// Why a line could not be read. The message never quotes a value of the
// line, so no logged secret can travel with it.
struct RecordReadError {
  static constexpr std::string_view kName = "RecordReadError";
  std::string message;
  template <class V> void fields(V& v) const { v("message", message); }
  friend bool operator==(const RecordReadError&, const RecordReadError&) = default;
};

// The value kinds a field can have.
enum class FieldKind : std::uint8_t {
  Timestamp,         // JSON number of seconds -> milliseconds
  Text,              // string
  Address,           // string holding an IPv4 or IPv6 address
  Port,              // integer 0..65535
  Unsigned,          // integer 0..2^64-1
  FlexibleUnsigned,  // integer, digit string or null
  Boolean,
  TextList,
  UnsignedList,
};

struct FieldSpec {
  std::string_view key;
  FieldKind kind;
  bool required;
  // In the array form, whether the line may end before this field.
  bool may_be_left_off;
};

// A present field value, by kind: timestamps, unsigned and flexible
// unsigned values are all held as std::uint64_t.
using FieldValue = std::variant<std::uint64_t, std::string, common::IpAddress, std::uint16_t, bool,
                                std::vector<std::string>, std::vector<std::uint64_t>>;

// Milliseconds since the epoch from a JSON number of seconds.
common::Result<std::uint64_t, RecordReadError> de_timestamp_millis(double seconds);

// The flexible unsigned rule on a string value: absent for "" and "-",
// otherwise an optional '+' and decimal digits.
common::Result<std::optional<std::uint64_t>, RecordReadError> de_u64_flexible_text(std::string_view text);

struct RawX509Metadata {
  static constexpr std::string_view kName = "RawX509Metadata";
  static constexpr std::array<FieldSpec, 17> kFields = {{
      {"ts", FieldKind::Timestamp, true, false},
      {"fingerprint", FieldKind::Text, true, false},
      {"certificate.version", FieldKind::Unsigned, false, false},
      {"certificate.serial", FieldKind::Text, false, false},
      {"certificate.subject", FieldKind::Text, false, false},
      {"certificate.issuer", FieldKind::Text, false, false},
      {"certificate.not_valid_before", FieldKind::Timestamp, true, false},
      {"certificate.not_valid_after", FieldKind::Timestamp, true, false},
      {"certificate.key_alg", FieldKind::Text, false, false},
      {"certificate.sig_alg", FieldKind::Text, false, false},
      {"certificate.key_type", FieldKind::Text, false, false},
      {"certificate.key_length", FieldKind::FlexibleUnsigned, false, true},
      {"certificate.exponent", FieldKind::FlexibleUnsigned, false, true},
      {"san.dns", FieldKind::TextList, false, false},
      {"basic_constraints.ca", FieldKind::Boolean, false, false},
      {"host_cert", FieldKind::Boolean, false, true},
      {"client_cert", FieldKind::Boolean, false, true},
  }};

  std::uint64_t ts = 0;
  std::string fingerprint;
  std::optional<std::uint64_t> certificate_version;
  std::optional<std::string> certificate_serial;
  std::optional<std::string> certificate_subject;
  std::optional<std::string> certificate_issuer;
  std::uint64_t certificate_not_valid_before = 0;
  std::uint64_t certificate_not_valid_after = 0;
  std::optional<std::string> certificate_key_alg;
  std::optional<std::string> certificate_sig_alg;
  std::optional<std::string> certificate_key_type;
  std::optional<std::uint64_t> certificate_key_length;
  std::optional<std::uint64_t> certificate_exponent;
  std::optional<std::vector<std::string>> san_dns;
  std::optional<bool> basic_constraints_ca;
  std::optional<bool> host_cert;
  std::optional<bool> client_cert;

  void set(std::size_t field, FieldValue&& value);
  friend bool operator==(const RawX509Metadata&, const RawX509Metadata&) = default;
};

struct RawTlsMetadata {
  static constexpr std::string_view kName = "RawTlsMetadata";
  static constexpr std::array<FieldSpec, 17> kFields = {{
      {"ts", FieldKind::Timestamp, true, false},
      {"uid", FieldKind::Text, true, false},
      {"id.orig_h", FieldKind::Address, true, false},
      {"id.resp_h", FieldKind::Address, true, false},
      {"id.orig_p", FieldKind::Port, true, false},
      {"id.resp_p", FieldKind::Port, true, false},
      {"version", FieldKind::Text, false, true},
      {"cipher", FieldKind::Text, false, true},
      {"curve", FieldKind::Text, false, true},
      {"server_name", FieldKind::Text, false, true},
      {"next_protocol", FieldKind::Text, false, true},
      {"established", FieldKind::Boolean, false, true},
      {"cert_chain_fuids", FieldKind::TextList, false, true},
      {"client_cert_chain_fuids", FieldKind::TextList, false, true},
      {"subject", FieldKind::Text, false, true},
      {"issuer", FieldKind::Text, false, true},
      {"validation_status", FieldKind::Text, false, true},
  }};

  std::uint64_t ts = 0;
  std::string uid;
  common::IpAddress id_orig_h;
  common::IpAddress id_resp_h;
  std::uint16_t id_orig_p = 0;
  std::uint16_t id_resp_p = 0;
  std::optional<std::string> version;
  std::optional<std::string> cipher;
  std::optional<std::string> curve;
  std::optional<std::string> server_name;
  std::optional<std::string> next_protocol;
  std::optional<bool> established;
  std::optional<std::vector<std::string>> cert_chain_fuids;
  std::optional<std::vector<std::string>> client_cert_chain_fuids;
  std::optional<std::string> subject;
  std::optional<std::string> issuer;
  std::optional<std::string> validation_status;

  void set(std::size_t field, FieldValue&& value);
  friend bool operator==(const RawTlsMetadata&, const RawTlsMetadata&) = default;
};

struct RawDnsMetadata {
  static constexpr std::string_view kName = "RawDnsMetadata";
  static constexpr std::array<FieldSpec, 12> kFields = {{
      {"ts", FieldKind::Timestamp, true, false},
      {"uid", FieldKind::Text, true, false},
      {"id.orig_h", FieldKind::Address, true, false},
      {"id.resp_h", FieldKind::Address, true, false},
      {"id.orig_p", FieldKind::Port, true, false},
      {"id.resp_p", FieldKind::Port, true, false},
      {"proto", FieldKind::Text, false, true},
      {"query", FieldKind::Text, false, true},
      {"qtype_name", FieldKind::Text, false, true},
      {"rcode_name", FieldKind::Text, false, true},
      {"answers", FieldKind::TextList, false, true},
      {"ttl", FieldKind::UnsignedList, false, true},
  }};

  std::uint64_t ts = 0;
  std::string uid;
  common::IpAddress id_orig_h;
  common::IpAddress id_resp_h;
  std::uint16_t id_orig_p = 0;
  std::uint16_t id_resp_p = 0;
  std::optional<std::string> proto;
  std::optional<std::string> query;
  std::optional<std::string> qtype_name;
  std::optional<std::string> rcode_name;
  std::optional<std::vector<std::string>> answers;
  std::optional<std::vector<std::uint64_t>> ttl;

  void set(std::size_t field, FieldValue&& value);
  friend bool operator==(const RawDnsMetadata&, const RawDnsMetadata&) = default;
};

struct RawHttpMetadata {
  static constexpr std::string_view kName = "RawHttpMetadata";
  static constexpr std::array<FieldSpec, 30> kFields = {{
      {"ts", FieldKind::Timestamp, true, false},
      {"uid", FieldKind::Text, true, false},
      {"id.orig_h", FieldKind::Address, true, false},
      {"id.resp_h", FieldKind::Address, true, false},
      {"id.orig_p", FieldKind::Port, true, false},
      {"id.resp_p", FieldKind::Port, true, false},
      {"trans_depth", FieldKind::Unsigned, false, true},
      {"method", FieldKind::Text, false, true},
      {"host", FieldKind::Text, false, true},
      {"uri", FieldKind::Text, false, true},
      {"referrer", FieldKind::Text, false, true},
      {"version", FieldKind::Text, false, true},
      {"user_agent", FieldKind::Text, false, true},
      {"origin", FieldKind::Text, false, true},
      {"request_body_len", FieldKind::Unsigned, false, true},
      {"response_body_len", FieldKind::Unsigned, false, true},
      {"status_code", FieldKind::Unsigned, false, true},
      {"status_msg", FieldKind::Text, false, true},
      {"info_code", FieldKind::Unsigned, false, true},
      {"info_msg", FieldKind::Text, false, true},
      {"tags", FieldKind::TextList, false, true},
      {"username", FieldKind::Text, false, true},
      {"password", FieldKind::Text, false, true},
      {"proxied", FieldKind::TextList, false, true},
      {"orig_fuids", FieldKind::TextList, false, true},
      {"orig_filenames", FieldKind::TextList, false, true},
      {"orig_mime_types", FieldKind::TextList, false, true},
      {"resp_fuids", FieldKind::TextList, false, true},
      {"resp_filenames", FieldKind::TextList, false, true},
      {"resp_mime_types", FieldKind::TextList, false, true},
  }};

  std::uint64_t ts = 0;
  std::string uid;
  common::IpAddress id_orig_h;
  common::IpAddress id_resp_h;
  std::uint16_t id_orig_p = 0;
  std::uint16_t id_resp_p = 0;
  std::optional<std::uint64_t> trans_depth;
  std::optional<std::string> method;
  std::optional<std::string> host;
  std::optional<std::string> uri;
  std::optional<std::string> referrer;
  std::optional<std::string> version;
  std::optional<std::string> user_agent;
  std::optional<std::string> origin;
  std::optional<std::uint64_t> request_body_len;
  std::optional<std::uint64_t> response_body_len;
  std::optional<std::uint64_t> status_code;
  std::optional<std::string> status_msg;
  std::optional<std::uint64_t> info_code;
  std::optional<std::string> info_msg;
  std::optional<std::vector<std::string>> tags;
  std::optional<std::string> username;
  // Read because the log has it; nothing converts, stores or shows it.
  std::optional<std::string> password;
  std::optional<std::vector<std::string>> proxied;
  std::optional<std::vector<std::string>> orig_fuids;
  std::optional<std::vector<std::string>> orig_filenames;
  std::optional<std::vector<std::string>> orig_mime_types;
  std::optional<std::vector<std::string>> resp_fuids;
  std::optional<std::vector<std::string>> resp_filenames;
  std::optional<std::vector<std::string>> resp_mime_types;

  void set(std::size_t field, FieldValue&& value);
  friend bool operator==(const RawHttpMetadata&, const RawHttpMetadata&) = default;
};

// Reading one line (UTF-8): exactly one JSON object or array, white space
// around it allowed.
common::Result<RawX509Metadata, RecordReadError> read_x509_record(std::string_view line);
common::Result<RawTlsMetadata, RecordReadError> read_tls_record(std::string_view line);
common::Result<RawDnsMetadata, RecordReadError> read_dns_record(std::string_view line);
common::Result<RawHttpMetadata, RecordReadError> read_http_record(std::string_view line);

}  // namespace scanner_core_common_impls::zeek
