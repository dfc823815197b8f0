/*
 * Defines the finding one extractor reports for one file as a std::variant of fourteen
 * alternatives. Thirteen are wrappers that each hold a single record in `value`. The fourteenth,
 * Multiple, holds further findings, so findings can nest to any depth. A caller builds a finding
 * by passing one wrapper to the matching converting constructor, renders it with write_json or
 * write_text, and reaches the leaf findings under any Multiple with flatten. Each alternative
 * pairs a PascalCase kName with the same name in snake_case as kJsonName.
 */
#pragma once
// File findings: what one extractor reports about one file. The finding is
// a variant over the records of model/file_records.hpp and
// model/container_findings.hpp. Its special members, comparison and
// renderers are defined once, in file_findings.cpp and file_findings_writers.cpp,
// and so are those of each alternative, in one file per family
// (file_findings_keys.cpp, _certs, _pkcs7, _containers, _jose): the
// alternatives nest deeply, and instantiating them in every file that moves
// a finding is what made the build slow.

#include <functional>
#include <string_view>
#include <variant>
#include <vector>

#include "common/render.hpp"
#include "model/container_findings.hpp"
#include "model/file_records.hpp"

namespace quendrel::model {

// One file finding: a description of one piece of cryptographic material, or
// several of them found by one extractor in one file.
struct CryptographicMetadata {
  // Every wrapper below has this shape: a record in `value`, a defaulted in-class default
  // constructor, an explicit constructor from the record, and copy, move, destructor and equality
  // that are only declared here.
  struct SymmetricKey {
    static constexpr std::string_view kName = "SymmetricKey";
    static constexpr std::string_view kJsonName = "symmetric_key";
    SymmetricKeyMetadata value;
    // Declaring any other constructor removes the implicit default one, so it is restored here. A
    // default CryptographicMetadata holds this alternative, because std::variant
    // default-constructs its first alternative.
    SymmetricKey() = default;
    // Takes the record by value so a caller can move it in. Because it is explicit, a bare record
    // never becomes this wrapper unless the wrapper is named.
    explicit SymmetricKey(SymmetricKeyMetadata v);
    SymmetricKey(const SymmetricKey&);
    // The wrappers' moves are noexcept, so the finding's variant can also move without throwing,
    // which CryptographicMetadata's own noexcept move depends on.
    SymmetricKey(SymmetricKey&&) noexcept;
    SymmetricKey& operator=(const SymmetricKey&);
    SymmetricKey& operator=(SymmetricKey&&) noexcept;
    ~SymmetricKey();
    friend bool operator==(const SymmetricKey&, const SymmetricKey&);
  };
  struct PublicKey {
    static constexpr std::string_view kName = "PublicKey";
    static constexpr std::string_view kJsonName = "public_key";
    PublicKeyMetadata value;
    PublicKey() = default;
    explicit PublicKey(PublicKeyMetadata v);
    PublicKey(const PublicKey&);
    PublicKey(PublicKey&&) noexcept;
    PublicKey& operator=(const PublicKey&);
    PublicKey& operator=(PublicKey&&) noexcept;
    ~PublicKey();
    friend bool operator==(const PublicKey&, const PublicKey&);
  };
  struct PrivateKey {
    static constexpr std::string_view kName = "PrivateKey";
    static constexpr std::string_view kJsonName = "private_key";
    PrivateKeyMetadata value;
    PrivateKey() = default;
    explicit PrivateKey(PrivateKeyMetadata v);
    PrivateKey(const PrivateKey&);
    PrivateKey(PrivateKey&&) noexcept;
    PrivateKey& operator=(const PrivateKey&);
    PrivateKey& operator=(PrivateKey&&) noexcept;
    ~PrivateKey();
    friend bool operator==(const PrivateKey&, const PrivateKey&);
  };
  struct Certificate {
    static constexpr std::string_view kName = "Certificate";
    static constexpr std::string_view kJsonName = "certificate";
    CertificateMetadata value;
    Certificate() = default;
    explicit Certificate(CertificateMetadata v);
    Certificate(const Certificate&);
    Certificate(Certificate&&) noexcept;
    Certificate& operator=(const Certificate&);
    Certificate& operator=(Certificate&&) noexcept;
    ~Certificate();
    friend bool operator==(const Certificate&, const Certificate&);
  };
  struct TrustedCertificate {
    static constexpr std::string_view kName = "TrustedCertificate";
    static constexpr std::string_view kJsonName = "trusted_certificate";
    TrustedCertificateMetadata value;
    TrustedCertificate() = default;
    explicit TrustedCertificate(TrustedCertificateMetadata v);
    TrustedCertificate(const TrustedCertificate&);
    TrustedCertificate(TrustedCertificate&&) noexcept;
    TrustedCertificate& operator=(const TrustedCertificate&);
    TrustedCertificate& operator=(TrustedCertificate&&) noexcept;
    ~TrustedCertificate();
    friend bool operator==(const TrustedCertificate&, const TrustedCertificate&);
  };
  struct CertificateSigningRequest {
    static constexpr std::string_view kName = "CertificateSigningRequest";
    static constexpr std::string_view kJsonName = "certificate_signing_request";
    // Qualified with model:: because inside CryptographicMetadata the bare name means this
    // wrapper, not the record of the same name; the revocation list below needs the same.
    model::CertificateSigningRequest value;
    CertificateSigningRequest() = default;
    explicit CertificateSigningRequest(model::CertificateSigningRequest v);
    CertificateSigningRequest(const CertificateSigningRequest&);
    CertificateSigningRequest(CertificateSigningRequest&&) noexcept;
    CertificateSigningRequest& operator=(const CertificateSigningRequest&);
    CertificateSigningRequest& operator=(CertificateSigningRequest&&) noexcept;
    ~CertificateSigningRequest();
    friend bool operator==(const CertificateSigningRequest&, const CertificateSigningRequest&);
  };
  struct CertificateRevocationList {
    static constexpr std::string_view kName = "CertificateRevocationList";
    static constexpr std::string_view kJsonName = "certificate_revocation_list";
    model::CertificateRevocationList value;
    CertificateRevocationList() = default;
    explicit CertificateRevocationList(model::CertificateRevocationList v);
    CertificateRevocationList(const CertificateRevocationList&);
    CertificateRevocationList(CertificateRevocationList&&) noexcept;
    CertificateRevocationList& operator=(const CertificateRevocationList&);
    CertificateRevocationList& operator=(CertificateRevocationList&&) noexcept;
    ~CertificateRevocationList();
    friend bool operator==(const CertificateRevocationList&, const CertificateRevocationList&);
  };
  struct Pkcs7 {
    static constexpr std::string_view kName = "Pkcs7";
    static constexpr std::string_view kJsonName = "pkcs7";
    Pkcs7Metadata value;
    Pkcs7() = default;
    explicit Pkcs7(Pkcs7Metadata v);
    Pkcs7(const Pkcs7&);
    Pkcs7(Pkcs7&&) noexcept;
    Pkcs7& operator=(const Pkcs7&);
    Pkcs7& operator=(Pkcs7&&) noexcept;
    ~Pkcs7();
    friend bool operator==(const Pkcs7&, const Pkcs7&);
  };
  struct Pkcs12 {
    static constexpr std::string_view kName = "Pkcs12";
    static constexpr std::string_view kJsonName = "pkcs12";
    Pkcs12Metadata value;
    Pkcs12() = default;
    explicit Pkcs12(Pkcs12Metadata v);
    Pkcs12(const Pkcs12&);
    Pkcs12(Pkcs12&&) noexcept;
    Pkcs12& operator=(const Pkcs12&);
    Pkcs12& operator=(Pkcs12&&) noexcept;
    ~Pkcs12();
    friend bool operator==(const Pkcs12&, const Pkcs12&);
  };
  struct Parameters {
    static constexpr std::string_view kName = "Parameters";
    static constexpr std::string_view kJsonName = "parameters";
    ParametersMetadata value;
    Parameters() = default;
    explicit Parameters(ParametersMetadata v);
    Parameters(const Parameters&);
    Parameters(Parameters&&) noexcept;
    Parameters& operator=(const Parameters&);
    Parameters& operator=(Parameters&&) noexcept;
    ~Parameters();
    friend bool operator==(const Parameters&, const Parameters&);
  };
  struct Jwt {
    static constexpr std::string_view kName = "Jwt";
    static constexpr std::string_view kJsonName = "jwt";
    JwtMetadata value;
    Jwt() = default;
    explicit Jwt(JwtMetadata v);
    Jwt(const Jwt&);
    Jwt(Jwt&&) noexcept;
    Jwt& operator=(const Jwt&);
    Jwt& operator=(Jwt&&) noexcept;
    ~Jwt();
    friend bool operator==(const Jwt&, const Jwt&);
  };
  struct Ssh {
    static constexpr std::string_view kName = "Ssh";
    static constexpr std::string_view kJsonName = "ssh";
    SshMetadata value;
    Ssh() = default;
    explicit Ssh(SshMetadata v);
    Ssh(const Ssh&);
    Ssh(Ssh&&) noexcept;
    Ssh& operator=(const Ssh&);
    Ssh& operator=(Ssh&&) noexcept;
    ~Ssh();
    friend bool operator==(const Ssh&, const Ssh&);
  };
  struct Pgp {
    static constexpr std::string_view kName = "Pgp";
    static constexpr std::string_view kJsonName = "pgp";
    PgpMetadata value;
    Pgp() = default;
    explicit Pgp(PgpMetadata v);
    Pgp(const Pgp&);
    Pgp(Pgp&&) noexcept;
    Pgp& operator=(const Pgp&);
    Pgp& operator=(Pgp&&) noexcept;
    ~Pgp();
    friend bool operator==(const Pgp&, const Pgp&);
  };
  // Several findings of one extractor for one file, in the driver's order.
  struct Multiple {
    // Unlike the other wrappers this one declares no constructors, so it stays an aggregate, built
    // as Multiple{{...}}, with implicit copy and move.
    static constexpr std::string_view kName = "Multiple";
    static constexpr std::string_view kJsonName = "multiple";
    // Items may themselves be Multiple; flatten turns Multiple{[A, Multiple{[]}, Multiple{[B,
    // C]}]} into A, B, C. A vector of the still-incomplete enclosing type is allowed here because
    // std::vector accepts an incomplete element type at declaration.
    std::vector<CryptographicMetadata> value;
    friend bool operator==(const Multiple&, const Multiple&);
  };

  using Variant =
      std::variant<SymmetricKey, PublicKey, PrivateKey, Certificate, TrustedCertificate, CertificateSigningRequest,
                   CertificateRevocationList, Pkcs7, Pkcs12, Parameters, Jwt, Ssh, Pgp, Multiple>;
  // The writer receives this variant whole, so the active alternative decides the output.
  // References returned by flatten point into this member and into the vectors of nested Multiple
  // items. They stop being valid once the finding is reassigned, moved from or destroyed.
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
  // None of these constructors is explicit, so any wrapper, a Multiple included, converts
  // implicitly wherever a CryptographicMetadata is expected, for example when pushed into another
  // Multiple's vector.
  CryptographicMetadata(Multiple v);

  CryptographicMetadata(const CryptographicMetadata&);
  // noexcept lets a std::vector of findings, such as a Multiple's list, move its elements rather
  // than copy them when it reallocates.
  CryptographicMetadata(CryptographicMetadata&&) noexcept;
  CryptographicMetadata& operator=(const CryptographicMetadata&);
  CryptographicMetadata& operator=(CryptographicMetadata&&) noexcept;
  ~CryptographicMetadata();

  // The findings this one stands for, with every Multiple replaced by its
  // items, depth first; a Multiple without items gives none.
  std::vector<std::reference_wrapper<const CryptographicMetadata>> flatten() const;

  // Passes the variant itself to the writer, as write_text does; the active alternative and its
  // record then determine what is written.
  void write_json(common::JsonWriter& w) const;
  void write_text(common::TextWriter& w) const;
  friend bool operator==(const CryptographicMetadata&, const CryptographicMetadata&);
};

}  // namespace quendrel::model
