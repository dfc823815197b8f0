/*
 * Declares the plain records that describe keys, certificates, signing requests, revocation lists,
 * PFX files and domain parameters. Each record lists its fields once, in a `fields` template that
 * calls a visitor with each output key and member in order. Every fingerprint goes through the
 * visitor's omit_if_none, and every other optional through its plain call. Where a record is a
 * choice, it wraps a std::variant whose alternatives carry kName and a snake_case kJsonName. Every
 * equality is defaulted and compares all members.
 */
#pragma once
// The key, certificate, revocation-list, PFX and parameter records of the
// file findings. The variants among them render and compare out of line
// (file_records.cpp), so a file that only builds these records does not
// instantiate the writers.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/render.hpp"
#include "model/algorithm.hpp"
#include "model/curve.hpp"

namespace quendrel::model {

using common::Bytes;
using common::TextMap;

// Whether a stored key is protected, and by which cipher.
struct EncryptionMetadata {
  struct Unencrypted {
    static constexpr std::string_view kName = "Unencrypted";
    static constexpr std::string_view kJsonName = "unencrypted";
    friend bool operator==(const Unencrypted&, const Unencrypted&) = default;
  };
  struct Encrypted {
    static constexpr std::string_view kName = "Encrypted";
    static constexpr std::string_view kJsonName = "encrypted";
    CryptographicAlgorithm algorithm;
    // The visitor receives the key "algorithm"; Unencrypted has no fields function because it
    // carries nothing.
    template <class V> void fields(V& v) const { v("algorithm", algorithm); }
    friend bool operator==(const Encrypted&, const Encrypted&) = default;
  };

  // A default EncryptionMetadata is Unencrypted, the first alternative.
  std::variant<Unencrypted, Encrypted> value;

  void write_json(common::JsonWriter& w) const;
  void write_text(common::TextWriter& w) const;
  friend bool operator==(const EncryptionMetadata&, const EncryptionMetadata&) = default;
};

// The visitor sees algorithm, encryption, then fingerprint, the same keys in the same order as
// PrivateKeyMetadata, which differs only in its type name.
struct SymmetricKeyMetadata {
  static constexpr std::string_view kName = "SymmetricKeyMetadata";
  CryptographicAlgorithm algorithm;
  EncryptionMetadata encryption;
  // Passed to omit_if_none rather than the plain call, so the visitor can treat an empty optional
  // differently from one holding bytes.
  std::optional<Bytes> fingerprint;
  template <class V> void fields(V& v) const {
    v("algorithm", algorithm);
    v("encryption", encryption);
    v.omit_if_none("fingerprint", fingerprint);
  }
  void write_json(common::JsonWriter& w) const;
  void write_text(common::TextWriter& w) const;
  friend bool operator==(const SymmetricKeyMetadata&, const SymmetricKeyMetadata&) = default;
};

// Unlike the symmetric and private key records, this one has no encryption member.
struct PublicKeyMetadata {
  static constexpr std::string_view kName = "PublicKeyMetadata";
  CryptographicAlgorithm algorithm;
  std::optional<Bytes> fingerprint;
  template <class V> void fields(V& v) const {
    v("algorithm", algorithm);
    v.omit_if_none("fingerprint", fingerprint);
  }
  void write_json(common::JsonWriter& w) const;
  void write_text(common::TextWriter& w) const;
  friend bool operator==(const PublicKeyMetadata&, const PublicKeyMetadata&) = default;
};

struct PrivateKeyMetadata {
  static constexpr std::string_view kName = "PrivateKeyMetadata";
  CryptographicAlgorithm algorithm;
  EncryptionMetadata encryption;
  std::optional<Bytes> fingerprint;
  template <class V> void fields(V& v) const {
    v("algorithm", algorithm);
    v("encryption", encryption);
    v.omit_if_none("fingerprint", fingerprint);
  }
  void write_json(common::JsonWriter& w) const;
  void write_text(common::TextWriter& w) const;
  friend bool operator==(const PrivateKeyMetadata&, const PrivateKeyMetadata&) = default;
};

// An X.509 certificate. The two name fields hold whole distinguished names.
struct CertificateMetadata {
  static constexpr std::string_view kName = "CertificateMetadata";
  std::optional<TextMap> subject_cn;
  std::optional<TextMap> issuer_cn;
  // The serial is kept as text rather than as a number.
  std::string serial;
  // Both validity bounds default to 0 and are unsigned 64-bit values, so no negative instant can
  // be held.
  std::uint64_t valid_from_unix_millis = 0;
  std::uint64_t valid_to_unix_millis = 0;
  CryptographicAlgorithm signature_algorithm;
  CryptographicAlgorithm pubkey_algorithm;
  std::optional<Bytes> fingerprint;
  template <class V> void fields(V& v) const {
    v("subject_cn", subject_cn);
    v("issuer_cn", issuer_cn);
    v("serial", serial);
    v("valid_from_unix_millis", valid_from_unix_millis);
    v("valid_to_unix_millis", valid_to_unix_millis);
    v("signature_algorithm", signature_algorithm);
    v("pubkey_algorithm", pubkey_algorithm);
    v.omit_if_none("fingerprint", fingerprint);
  }
  void write_json(common::JsonWriter& w) const;
  void write_text(common::TextWriter& w) const;
  friend bool operator==(const CertificateMetadata&, const CertificateMetadata&) = default;
};

// Carries no detail, so every parse failure compares equal to every other.
struct ParseExtendedKeyUsageError {
  friend bool operator==(const ParseExtendedKeyUsageError&, const ParseExtendedKeyUsageError&) = default;
};

// An extended key usage named by the model, or any other one by its OID.
struct ExtendedKeyUsage {
  struct ServerAuth {
    static constexpr std::string_view kName = "ServerAuth";
    static constexpr std::string_view kJsonName = "server_auth";
    friend bool operator==(const ServerAuth&, const ServerAuth&) = default;
  };
  struct ClientAuth {
    static constexpr std::string_view kName = "ClientAuth";
    static constexpr std::string_view kJsonName = "client_auth";
    friend bool operator==(const ClientAuth&, const ClientAuth&) = default;
  };
  struct CodeSigning {
    static constexpr std::string_view kName = "CodeSigning";
    static constexpr std::string_view kJsonName = "code_signing";
    friend bool operator==(const CodeSigning&, const CodeSigning&) = default;
  };
  struct EmailProtection {
    static constexpr std::string_view kName = "EmailProtection";
    static constexpr std::string_view kJsonName = "email_protection";
    friend bool operator==(const EmailProtection&, const EmailProtection&) = default;
  };
  struct TimeStamping {
    static constexpr std::string_view kName = "TimeStamping";
    static constexpr std::string_view kJsonName = "time_stamping";
    friend bool operator==(const TimeStamping&, const TimeStamping&) = default;
  };
  struct OcspSigning {
    static constexpr std::string_view kName = "OcspSigning";
    static constexpr std::string_view kJsonName = "ocsp_signing";
    friend bool operator==(const OcspSigning&, const OcspSigning&) = default;
  };
  // The usage's object identifier in dotted-decimal form.
  struct Unknown {
    static constexpr std::string_view kName = "Unknown";
    static constexpr std::string_view kJsonName = "unknown";
    std::string value;
    friend bool operator==(const Unknown&, const Unknown&) = default;
  };

  // Default-constructs to ServerAuth, its first alternative. Only Unknown holds data, so two named
  // usages are equal exactly when they are the same alternative.
  std::variant<ServerAuth, ClientAuth, CodeSigning, EmailProtection, TimeStamping, OcspSigning, Unknown> value;

  // The plain text: the JSON name, or "unknown:" and the identifier.
  std::string to_string() const;
  // Accepts exactly the six JSON names of the named usages, and "unknown"
  // (giving Unknown with an empty identifier). Case-sensitive.
  static std::expected<ExtendedKeyUsage, ParseExtendedKeyUsageError> from_str(std::string_view text);
  // Forwards unchanged, so every input gives the same result as from_str.
  static std::expected<ExtendedKeyUsage, ParseExtendedKeyUsageError> try_from(std::string_view text) {
    return from_str(text);
  }

  void write_json(common::JsonWriter& w) const;
  void write_text(common::TextWriter& w) const;
  friend bool operator==(const ExtendedKeyUsage&, const ExtendedKeyUsage&) = default;
};

struct ExtendedUsage {
  static constexpr std::string_view kName = "ExtendedUsage";
  // nullopt and an empty vector are separate states. Defaulted equality tells them apart, and both
  // reach the visitor through its plain call.
  std::optional<std::vector<ExtendedKeyUsage>> allowed_usages;
  std::optional<std::vector<ExtendedKeyUsage>> rejected_usages;
  template <class V> void fields(V& v) const {
    v("allowed_usages", allowed_usages);
    v("rejected_usages", rejected_usages);
  }
  friend bool operator==(const ExtendedUsage&, const ExtendedUsage&) = default;
};

// A certificate followed by a trust section.
struct TrustedCertificateMetadata {
  static constexpr std::string_view kName = "TrustedCertificateMetadata";
  // The whole certificate record nests here and is given to the visitor under the key
  // "certificate".
  CertificateMetadata certificate;
  // nullopt differs from an ExtendedUsage whose two lists are both nullopt, and defaulted equality
  // tells the two apart.
  std::optional<ExtendedUsage> extended_usage;
  template <class V> void fields(V& v) const {
    v("certificate", certificate);
    v("extended_usage", extended_usage);
  }
  void write_json(common::JsonWriter& w) const;
  void write_text(common::TextWriter& w) const;
  friend bool operator==(const TrustedCertificateMetadata&, const TrustedCertificateMetadata&) = default;
};

// A PKCS#10 certification request.
struct CertificateSigningRequest {
  static constexpr std::string_view kName = "CertificateSigningRequest";
  // Shares subject_cn and the two algorithm fields with CertificateMetadata, but has no serial,
  // validity bounds or fingerprint.
  std::optional<TextMap> subject_cn;
  CryptographicAlgorithm signature_algorithm;
  CryptographicAlgorithm pubkey_algorithm;
  template <class V> void fields(V& v) const {
    v("subject_cn", subject_cn);
    v("signature_algorithm", signature_algorithm);
    v("pubkey_algorithm", pubkey_algorithm);
  }
  void write_json(common::JsonWriter& w) const;
  void write_text(common::TextWriter& w) const;
  friend bool operator==(const CertificateSigningRequest&, const CertificateSigningRequest&) = default;
};

struct RevokedCertificate {
  static constexpr std::string_view kName = "RevokedCertificate";
  std::string serial;
  // Kept as text, like the list's update times below, not as a number like a certificate's
  // validity bounds.
  std::string revoked_at;
  template <class V> void fields(V& v) const {
    v("serial", serial);
    v("revoked_at", revoked_at);
  }
  friend bool operator==(const RevokedCertificate&, const RevokedCertificate&) = default;
};

struct CertificateRevocationList {
  static constexpr std::string_view kName = "CertificateRevocationList";
  std::optional<TextMap> issuer_cn;
  // Optional, while last_update is a plain string that every record carries.
  std::optional<std::string> next_update;
  std::string last_update;
  CryptographicAlgorithm signature_algorithm;
  // May be empty. Entries keep the order they were added in, and equality compares them in that
  // order.
  std::vector<RevokedCertificate> revoked_certificates;
  template <class V> void fields(V& v) const {
    v("issuer_cn", issuer_cn);
    v("next_update", next_update);
    v("last_update", last_update);
    v("signature_algorithm", signature_algorithm);
    v("revoked_certificates", revoked_certificates);
  }
  void write_json(common::JsonWriter& w) const;
  void write_text(common::TextWriter& w) const;
  friend bool operator==(const CertificateRevocationList&, const CertificateRevocationList&) = default;
};

// The MAC of a PFX. The first field is spelled `algorith` in both renderings;
// consumers of the JSON rely on that key.
struct Pkcs12MacMetadata {
  static constexpr std::string_view kName = "Pkcs12MacMetadata";
  CryptographicAlgorithm algorith;
  // Required, unlike the optional fingerprints of the key and certificate records.
  Bytes digest;
  template <class V> void fields(V& v) const {
    v("algorith", algorith);
    v("digest", digest);
  }
  friend bool operator==(const Pkcs12MacMetadata&, const Pkcs12MacMetadata&) = default;
};

struct Pkcs12Metadata {
  static constexpr std::string_view kName = "Pkcs12Metadata";
  // Defaults to false, so a default record reads as unencrypted with no MAC data.
  bool encrypted = false;
  std::optional<Pkcs12MacMetadata> mac_data;
  template <class V> void fields(V& v) const {
    v("encrypted", encrypted);
    v("mac_data", mac_data);
  }
  void write_json(common::JsonWriter& w) const;
  void write_text(common::TextWriter& w) const;
  friend bool operator==(const Pkcs12Metadata&, const Pkcs12Metadata&) = default;
};

// Diffie-Hellman parameters; integers are unsigned big-endian without leading
// zero bytes.
struct DiffieHellmanParamsMetadata {
  static constexpr std::string_view kName = "DiffieHellmanParamsMetadata";
  Bytes p;
  Bytes g;
  // Optional, yet passed through the plain visitor call like p and g, not through omit_if_none as
  // the fingerprints are.
  std::optional<Bytes> q;
  template <class V> void fields(V& v) const {
    v("p", p);
    v("g", g);
    v("q", q);
  }
  friend bool operator==(const DiffieHellmanParamsMetadata&, const DiffieHellmanParamsMetadata&) = default;
};

// The three choices of the ECParameters structure.
struct EllipticCurveParamsMetadata {
  struct NamedCurve {
    static constexpr std::string_view kName = "NamedCurve";
    static constexpr std::string_view kJsonName = "named_curve";
    // The only curve alternative that carries data. ImplicitCurve and SpecifiedCurve hold nothing,
    // so any two SpecifiedCurve values compare equal whatever curve they describe.
    Curve value;
    friend bool operator==(const NamedCurve&, const NamedCurve&) = default;
  };
  struct ImplicitCurve {
    static constexpr std::string_view kName = "ImplicitCurve";
    static constexpr std::string_view kJsonName = "implicit_curve";
    friend bool operator==(const ImplicitCurve&, const ImplicitCurve&) = default;
  };
  struct SpecifiedCurve {
    static constexpr std::string_view kName = "SpecifiedCurve";
    static constexpr std::string_view kJsonName = "specified_curve";
    friend bool operator==(const SpecifiedCurve&, const SpecifiedCurve&) = default;
  };

  // Defaults to NamedCurve holding a default Curve.
  std::variant<NamedCurve, ImplicitCurve, SpecifiedCurve> value;

  void write_json(common::JsonWriter& w) const;
  void write_text(common::TextWriter& w) const;
  friend bool operator==(const EllipticCurveParamsMetadata&, const EllipticCurveParamsMetadata&) = default;
};

struct ParametersMetadata {
  struct DiffieHellman {
    static constexpr std::string_view kName = "DiffieHellman";
    static constexpr std::string_view kJsonName = "diffie_hellman";
    DiffieHellmanParamsMetadata value;
    friend bool operator==(const DiffieHellman&, const DiffieHellman&) = default;
  };
  struct EllipticCurve {
    static constexpr std::string_view kName = "EllipticCurve";
    static constexpr std::string_view kJsonName = "elliptic_curve";
    EllipticCurveParamsMetadata value;
    friend bool operator==(const EllipticCurve&, const EllipticCurve&) = default;
  };

  // Defaults to DiffieHellman with a default-constructed DiffieHellmanParamsMetadata.
  std::variant<DiffieHellman, EllipticCurve> value;

  void write_json(common::JsonWriter& w) const;
  void write_text(common::TextWriter& w) const;
  friend bool operator==(const ParametersMetadata&, const ParametersMetadata&) = default;
};

}  // namespace quendrel::model
