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
#include <type_traits>
#include <variant>
#include <vector>

#include "common/error_types.hpp"
#include "common/ip_address.hpp"
#include "common/render.hpp"
#include "common/result.hpp"

namespace quendrel::network::zeek {

// Why a line could not be read. The message never quotes a value of the
// line, so no logged secret can travel with it.
using RecordReadError = common::MessageError<"RecordReadError">;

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

// Whether a field must be given, and in the array form whether the line
// may end before it.
enum class Presence : std::uint8_t {
  Required,
  Optional,
  Omissible,  // optional, and an array line may end before it
};

struct FieldSpec {
  std::string_view key;
  FieldKind kind;
  Presence presence;

  constexpr bool required() const { return presence == Presence::Required; }
  constexpr bool may_be_left_off() const { return presence == Presence::Omissible; }
};

// A present field value, by kind: timestamps, unsigned and flexible
// unsigned values are all held as std::uint64_t.
using FieldValue = std::variant<std::uint64_t, std::string, common::IpAddress, std::uint16_t, bool,
                                std::vector<std::string>, std::vector<std::uint64_t>>;

// What a record holds for a field of each kind; an optional field holds it
// in a std::optional.
template <FieldKind> struct Held;
template <> struct Held<FieldKind::Timestamp> { using type = std::uint64_t; };
template <> struct Held<FieldKind::Text> { using type = std::string; };
template <> struct Held<FieldKind::Address> { using type = common::IpAddress; };
template <> struct Held<FieldKind::Port> { using type = std::uint16_t; };
template <> struct Held<FieldKind::Unsigned> { using type = std::uint64_t; };
template <> struct Held<FieldKind::FlexibleUnsigned> { using type = std::uint64_t; };
template <> struct Held<FieldKind::Boolean> { using type = bool; };
template <> struct Held<FieldKind::TextList> { using type = std::vector<std::string>; };
template <> struct Held<FieldKind::UnsignedList> { using type = std::vector<std::uint64_t>; };

template <FieldKind K, Presence P>
using MemberOf =
    std::conditional_t<P == Presence::Required, typename Held<K>::type, std::optional<typename Held<K>::type>>;

// Milliseconds since the epoch from a JSON number of seconds.
common::Result<std::uint64_t, RecordReadError> de_timestamp_millis(double seconds);

// The flexible unsigned rule on a string value: absent for "" and "-",
// otherwise an optional '+' and decimal digits.
common::Result<std::optional<std::uint64_t>, RecordReadError> de_u64_flexible_text(std::string_view text);

// Each record's fields, declared once as F(member, key, kind, presence) in
// the log's own order (the order the array form uses). The members, the
// key table and the reader's setters are all made from these lists.
#define QUENDREL_ZEEK_CONNECTION_FIELDS(F)     \
  F(ts, "ts", Timestamp, Required)             \
  F(uid, "uid", Text, Required)                \
  F(id_orig_h, "id.orig_h", Address, Required) \
  F(id_resp_h, "id.resp_h", Address, Required) \
  F(id_orig_p, "id.orig_p", Port, Required)    \
  F(id_resp_p, "id.resp_p", Port, Required)

#define QUENDREL_ZEEK_X509_FIELDS(F)                                                   \
  F(ts, "ts", Timestamp, Required)                                                     \
  F(fingerprint, "fingerprint", Text, Required)                                        \
  F(certificate_version, "certificate.version", Unsigned, Optional)                    \
  F(certificate_serial, "certificate.serial", Text, Optional)                          \
  F(certificate_subject, "certificate.subject", Text, Optional)                        \
  F(certificate_issuer, "certificate.issuer", Text, Optional)                          \
  F(certificate_not_valid_before, "certificate.not_valid_before", Timestamp, Required) \
  F(certificate_not_valid_after, "certificate.not_valid_after", Timestamp, Required)   \
  F(certificate_key_alg, "certificate.key_alg", Text, Optional)                        \
  F(certificate_sig_alg, "certificate.sig_alg", Text, Optional)                        \
  F(certificate_key_type, "certificate.key_type", Text, Optional)                      \
  F(certificate_key_length, "certificate.key_length", FlexibleUnsigned, Omissible)     \
  F(certificate_exponent, "certificate.exponent", FlexibleUnsigned, Omissible)         \
  F(san_dns, "san.dns", TextList, Optional)                                            \
  F(basic_constraints_ca, "basic_constraints.ca", Boolean, Optional)                   \
  F(host_cert, "host_cert", Boolean, Omissible)                                        \
  F(client_cert, "client_cert", Boolean, Omissible)

#define QUENDREL_ZEEK_TLS_FIELDS(F)                                          \
  QUENDREL_ZEEK_CONNECTION_FIELDS(F)                                         \
  F(version, "version", Text, Omissible)                                     \
  F(cipher, "cipher", Text, Omissible)                                       \
  F(curve, "curve", Text, Omissible)                                         \
  F(server_name, "server_name", Text, Omissible)                             \
  F(next_protocol, "next_protocol", Text, Omissible)                         \
  F(established, "established", Boolean, Omissible)                          \
  F(cert_chain_fuids, "cert_chain_fuids", TextList, Omissible)               \
  F(client_cert_chain_fuids, "client_cert_chain_fuids", TextList, Omissible) \
  F(subject, "subject", Text, Omissible)                                     \
  F(issuer, "issuer", Text, Omissible)                                       \
  F(validation_status, "validation_status", Text, Omissible)

#define QUENDREL_ZEEK_DNS_FIELDS(F)            \
  QUENDREL_ZEEK_CONNECTION_FIELDS(F)           \
  F(proto, "proto", Text, Omissible)           \
  F(query, "query", Text, Omissible)           \
  F(qtype_name, "qtype_name", Text, Omissible) \
  F(rcode_name, "rcode_name", Text, Omissible) \
  F(answers, "answers", TextList, Omissible)   \
  F(ttl, "ttl", UnsignedList, Omissible)

// "password" is read because the log has it; nothing converts, stores or
// shows it.
#define QUENDREL_ZEEK_HTTP_FIELDS(F)                             \
  QUENDREL_ZEEK_CONNECTION_FIELDS(F)                             \
  F(trans_depth, "trans_depth", Unsigned, Omissible)             \
  F(method, "method", Text, Omissible)                           \
  F(host, "host", Text, Omissible)                               \
  F(uri, "uri", Text, Omissible)                                 \
  F(referrer, "referrer", Text, Omissible)                       \
  F(version, "version", Text, Omissible)                         \
  F(user_agent, "user_agent", Text, Omissible)                   \
  F(origin, "origin", Text, Omissible)                           \
  F(request_body_len, "request_body_len", Unsigned, Omissible)   \
  F(response_body_len, "response_body_len", Unsigned, Omissible) \
  F(status_code, "status_code", Unsigned, Omissible)             \
  F(status_msg, "status_msg", Text, Omissible)                   \
  F(info_code, "info_code", Unsigned, Omissible)                 \
  F(info_msg, "info_msg", Text, Omissible)                       \
  F(tags, "tags", TextList, Omissible)                           \
  F(username, "username", Text, Omissible)                       \
  F(password, "password", Text, Omissible)                       \
  F(proxied, "proxied", TextList, Omissible)                     \
  F(orig_fuids, "orig_fuids", TextList, Omissible)               \
  F(orig_filenames, "orig_filenames", TextList, Omissible)       \
  F(orig_mime_types, "orig_mime_types", TextList, Omissible)     \
  F(resp_fuids, "resp_fuids", TextList, Omissible)               \
  F(resp_filenames, "resp_filenames", TextList, Omissible)       \
  F(resp_mime_types, "resp_mime_types", TextList, Omissible)

#define QUENDREL_ZEEK_FIELD_SPEC(member, key, kind, presence) FieldSpec{key, FieldKind::kind, Presence::presence},
#define QUENDREL_ZEEK_FIELD_MEMBER(member, key, kind, presence) MemberOf<FieldKind::kind, Presence::presence> member{};

// A record's name, key table, members, setter and comparison. `set` stores
// the value of field number `field` (an index into kFields).
#define QUENDREL_ZEEK_RECORD(Record, FIELDS)                                                    \
  static constexpr std::string_view kName = #Record;                                            \
  static constexpr auto kFields = std::to_array<FieldSpec>({FIELDS(QUENDREL_ZEEK_FIELD_SPEC)}); \
  FIELDS(QUENDREL_ZEEK_FIELD_MEMBER)                                                            \
  void set(std::size_t field, FieldValue&& value);                                              \
  friend bool operator==(const Record&, const Record&) = default

struct RawX509Metadata {
  QUENDREL_ZEEK_RECORD(RawX509Metadata, QUENDREL_ZEEK_X509_FIELDS);
};

struct RawTlsMetadata {
  QUENDREL_ZEEK_RECORD(RawTlsMetadata, QUENDREL_ZEEK_TLS_FIELDS);
};

struct RawDnsMetadata {
  QUENDREL_ZEEK_RECORD(RawDnsMetadata, QUENDREL_ZEEK_DNS_FIELDS);
};

struct RawHttpMetadata {
  QUENDREL_ZEEK_RECORD(RawHttpMetadata, QUENDREL_ZEEK_HTTP_FIELDS);
};

// The field lists stay defined: the reader's setters are made from them.
#undef QUENDREL_ZEEK_RECORD
#undef QUENDREL_ZEEK_FIELD_MEMBER
#undef QUENDREL_ZEEK_FIELD_SPEC

// Reading one line (UTF-8): exactly one JSON object or array, white space
// around it allowed.
common::Result<RawX509Metadata, RecordReadError> read_x509_record(std::string_view line);
common::Result<RawTlsMetadata, RecordReadError> read_tls_record(std::string_view line);
common::Result<RawDnsMetadata, RecordReadError> read_dns_record(std::string_view line);
common::Result<RawHttpMetadata, RecordReadError> read_http_record(std::string_view line);

}  // namespace quendrel::network::zeek
