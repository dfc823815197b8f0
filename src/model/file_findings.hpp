#pragma once
// File findings: what one extractor reports about one file. The finding is
// a variant over the records of model/file_records.hpp and
// model/container_findings.hpp. Its special members, comparison and
// renderers are defined once, in file_findings.cpp: the variant's alternatives
// nest deeply, and instantiating them in every file that moves a finding
// is what made the build slow.

#include <functional>
#include <string_view>
#include <variant>
#include <vector>

#include "common/render.hpp"
#include "model/container_findings.hpp"
#include "model/file_records.hpp"

namespace fs_scan_models {

// One file finding: a description of one piece of cryptographic material, or
// several of them found by one extractor in one file.
struct CryptographicMetadata {
  struct SymmetricKey {
    static constexpr std::string_view kName = "SymmetricKey";
    static constexpr std::string_view kJsonName = "symmetric_key";
    SymmetricKeyMetadata value;
    friend bool operator==(const SymmetricKey&, const SymmetricKey&) = default;
  };
  struct PublicKey {
    static constexpr std::string_view kName = "PublicKey";
    static constexpr std::string_view kJsonName = "public_key";
    PublicKeyMetadata value;
    friend bool operator==(const PublicKey&, const PublicKey&) = default;
  };
  struct PrivateKey {
    static constexpr std::string_view kName = "PrivateKey";
    static constexpr std::string_view kJsonName = "private_key";
    PrivateKeyMetadata value;
    friend bool operator==(const PrivateKey&, const PrivateKey&) = default;
  };
  struct Certificate {
    static constexpr std::string_view kName = "Certificate";
    static constexpr std::string_view kJsonName = "certificate";
    CertificateMetadata value;
    friend bool operator==(const Certificate&, const Certificate&) = default;
  };
  struct TrustedCertificate {
    static constexpr std::string_view kName = "TrustedCertificate";
    static constexpr std::string_view kJsonName = "trusted_certificate";
    TrustedCertificateMetadata value;
    friend bool operator==(const TrustedCertificate&, const TrustedCertificate&) = default;
  };
  struct CertificateSigningRequest {
    static constexpr std::string_view kName = "CertificateSigningRequest";
    static constexpr std::string_view kJsonName = "certificate_signing_request";
    fs_scan_models::CertificateSigningRequest value;
    friend bool operator==(const CertificateSigningRequest&, const CertificateSigningRequest&) = default;
  };
  struct CertificateRevocationList {
    static constexpr std::string_view kName = "CertificateRevocationList";
    static constexpr std::string_view kJsonName = "certificate_revocation_list";
    fs_scan_models::CertificateRevocationList value;
    friend bool operator==(const CertificateRevocationList&, const CertificateRevocationList&) = default;
  };
  struct Pkcs7 {
    static constexpr std::string_view kName = "Pkcs7";
    static constexpr std::string_view kJsonName = "pkcs7";
    Pkcs7Metadata value;
    friend bool operator==(const Pkcs7&, const Pkcs7&) = default;
  };
  struct Pkcs12 {
    static constexpr std::string_view kName = "Pkcs12";
    static constexpr std::string_view kJsonName = "pkcs12";
    Pkcs12Metadata value;
    friend bool operator==(const Pkcs12&, const Pkcs12&) = default;
  };
  struct Parameters {
    static constexpr std::string_view kName = "Parameters";
    static constexpr std::string_view kJsonName = "parameters";
    ParametersMetadata value;
    friend bool operator==(const Parameters&, const Parameters&) = default;
  };
  struct Jwt {
    static constexpr std::string_view kName = "Jwt";
    static constexpr std::string_view kJsonName = "jwt";
    JwtMetadata value;
    friend bool operator==(const Jwt&, const Jwt&) = default;
  };
  struct Ssh {
    static constexpr std::string_view kName = "Ssh";
    static constexpr std::string_view kJsonName = "ssh";
    SshMetadata value;
    friend bool operator==(const Ssh&, const Ssh&) = default;
  };
  struct Pgp {
    static constexpr std::string_view kName = "Pgp";
    static constexpr std::string_view kJsonName = "pgp";
    PgpMetadata value;
    friend bool operator==(const Pgp&, const Pgp&) = default;
  };
  // Several findings of one extractor for one file, in the driver's order.
  struct Multiple {
    static constexpr std::string_view kName = "Multiple";
    static constexpr std::string_view kJsonName = "multiple";
    std::vector<CryptographicMetadata> value;
    friend bool operator==(const Multiple&, const Multiple&);
  };

  using Variant = std::variant<SymmetricKey, PublicKey, PrivateKey, Certificate, TrustedCertificate,
                               CertificateSigningRequest, CertificateRevocationList, Pkcs7, Pkcs12,
                               Parameters, Jwt, Ssh, Pgp, Multiple>;
  Variant value;

  // A default symmetric key; scanned-object records need a default.
  CryptographicMetadata();
  // One constructor per alternative, so `CryptographicMetadata{Certificate{...}}`
  // reads as before and no caller instantiates the variant's converting
  // constructor.
  CryptographicMetadata(SymmetricKey v);
  CryptographicMetadata(PublicKey v);
  CryptographicMetadata(PrivateKey v);
  CryptographicMetadata(Certificate v);
  CryptographicMetadata(TrustedCertificate v);
  CryptographicMetadata(CertificateSigningRequest v);
  CryptographicMetadata(CertificateRevocationList v);
  CryptographicMetadata(Pkcs7 v);
  CryptographicMetadata(Pkcs12 v);
  CryptographicMetadata(Parameters v);
  CryptographicMetadata(Jwt v);
  CryptographicMetadata(Ssh v);
  CryptographicMetadata(Pgp v);
  CryptographicMetadata(Multiple v);

  CryptographicMetadata(const CryptographicMetadata&);
  CryptographicMetadata(CryptographicMetadata&&) noexcept;
  CryptographicMetadata& operator=(const CryptographicMetadata&);
  CryptographicMetadata& operator=(CryptographicMetadata&&) noexcept;
  ~CryptographicMetadata();

  // The findings this one stands for, with every Multiple replaced by its
  // items, depth first; a Multiple without items gives none.
  std::vector<std::reference_wrapper<const CryptographicMetadata>> flatten() const;

  void write_json(common::JsonWriter& w) const;
  void write_text(common::TextWriter& w) const;
  friend bool operator==(const CryptographicMetadata&, const CryptographicMetadata&);
};

}  // namespace fs_scan_models
