#pragma once
// Network findings: what a Zeek log records about one HTTP request, DNS
// query, TLS connection or certificate seen on the wire. One value holds
// every record of one log file, in file order.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/ip_address.hpp"
#include "common/render.hpp"
#include "model/algorithm.hpp"
#include "model/curve.hpp"
#include "model/time.hpp"

namespace quendrel::model {

using common::IpAddress;

// The part common to every record.
struct LogMetadata {
  static constexpr std::string_view kName = "LogMetadata";
  model::MilliTime ts{};
  // Absent in certificate records.
  std::optional<std::string> uid;

  template <class V> void fields(V& v) const {
    v("ts", ts);
    v("uid", uid);
  }
  friend bool operator==(const LogMetadata&, const LogMetadata&) = default;
};

struct HttpMetadata {
  static constexpr std::string_view kName = "HttpMetadata";
  LogMetadata log_metadata;
  IpAddress source_ip;
  IpAddress destination_ip;
  std::uint16_t source_port = 0;
  std::uint16_t destination_port = 0;
  std::optional<std::string> method;
  std::optional<std::string> host;

  template <class V> void fields(V& v) const {
    v("log_metadata", log_metadata);
    v("source_ip", source_ip);
    v("destination_ip", destination_ip);
    v("source_port", source_port);
    v("destination_port", destination_port);
    v("method", method);
    v("host", host);
  }
  friend bool operator==(const HttpMetadata&, const HttpMetadata&) = default;
};

struct DnsMetadata {
  static constexpr std::string_view kName = "DnsMetadata";
  LogMetadata log_metadata;
  IpAddress source_ip;
  IpAddress destination_ip;
  std::uint16_t source_port = 0;
  std::uint16_t destination_port = 0;
  std::optional<std::string> proto;
  std::optional<std::string> query;

  template <class V> void fields(V& v) const {
    v("log_metadata", log_metadata);
    v("source_ip", source_ip);
    v("destination_ip", destination_ip);
    v("source_port", source_port);
    v("destination_port", destination_port);
    v("proto", proto);
    v("query", query);
  }
  friend bool operator==(const DnsMetadata&, const DnsMetadata&) = default;
};

// A TLS connection's cipher suite broken down, with the log's own texts.
struct TlsCryptoMetadata {
  static constexpr std::string_view kName = "TlsCryptoMetadata";
  std::optional<std::string> cipher;
  std::optional<std::string> version;
  std::optional<Curve> curve;
  std::optional<CryptographicAlgorithm> key_exchange;
  std::optional<CryptographicAlgorithm> certificate_auth;
  std::optional<CryptographicAlgorithm> bulk_cipher;
  std::optional<CryptographicAlgorithm> hash;

  template <class V> void fields(V& v) const {
    v("cipher", cipher);
    v("version", version);
    v("curve", curve);
    v("key_exchange", key_exchange);
    v("certificate_auth", certificate_auth);
    v("bulk_cipher", bulk_cipher);
    v("hash", hash);
  }
  friend bool operator==(const TlsCryptoMetadata&, const TlsCryptoMetadata&) = default;
};

struct TlsMetadata {
  static constexpr std::string_view kName = "TlsMetadata";
  LogMetadata log_metadata;
  // Written inline in the JSON object; a field of its own in the text form.
  TlsCryptoMetadata crypto;
  std::optional<IpAddress> source_ip;
  std::optional<IpAddress> destination_ip;
  std::optional<std::uint16_t> source_port;
  std::optional<std::uint16_t> destination_port;

  template <class V> void fields(V& v) const {
    v("log_metadata", log_metadata);
    v.flatten("crypto", crypto);
    v("source_ip", source_ip);
    v("destination_ip", destination_ip);
    v("source_port", source_port);
    v("destination_port", destination_port);
  }
  friend bool operator==(const TlsMetadata&, const TlsMetadata&) = default;
};

// A certificate seen on the wire.
struct X509CryptoMetadata {
  static constexpr std::string_view kName = "X509CryptoMetadata";
  LogMetadata log_metadata;
  common::Bytes fingerprint;
  common::TextMap subject_cn;
  common::TextMap issuer_cn;
  std::string serial;
  model::MilliTime valid_from{};
  model::MilliTime valid_to{};
  CryptographicAlgorithm signature_algorithm;
  CryptographicAlgorithm pubkey_algorithm;
  std::optional<std::uint64_t> exponent;
  std::vector<std::string> san_dns;
  std::optional<bool> is_ca;

  template <class V> void fields(V& v) const {
    v("log_metadata", log_metadata);
    v("fingerprint", fingerprint);
    v("subject_cn", subject_cn);
    v("issuer_cn", issuer_cn);
    v("serial", serial);
    v("valid_from", valid_from);
    v("valid_to", valid_to);
    v("signature_algorithm", signature_algorithm);
    v("pubkey_algorithm", pubkey_algorithm);
    v("exponent", exponent);
    v("san_dns", san_dns);
    v("is_ca", is_ca);
  }
  friend bool operator==(const X509CryptoMetadata&, const X509CryptoMetadata&) = default;
};

// One Zeek record, tagged by its log kind. The JSON form carries the tag
// inside the record's object as its first member, "$type".
struct ZeekMetadata {
  // In declared order: ZeekHttp, ZeekDns, ZeekTls, ZeekX509.
  std::variant<HttpMetadata, DnsMetadata, TlsMetadata, X509CryptoMetadata> record;

  // The variant's declared name (text form) and its "$type" value.
  std::string_view variant_name() const;
  std::string_view type_tag() const;

  void write_json(common::JsonWriter& w) const;
  void write_text(common::TextWriter& w) const;
  friend bool operator==(const ZeekMetadata&, const ZeekMetadata&) = default;
};

// The network finding. It has a single variant, Zeek, holding the records
// of one log file in file order.
struct CryptographicNetworkMetadata {
  std::vector<ZeekMetadata> zeek;

  void write_json(common::JsonWriter& w) const;
  void write_text(common::TextWriter& w) const;
  friend bool operator==(const CryptographicNetworkMetadata&, const CryptographicNetworkMetadata&) = default;
};

}  // namespace quendrel::model
