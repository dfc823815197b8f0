/*
 * Declares plain value records for PKCS#7 content, JOSE headers and compact tokens, SSH key files
 * and OpenPGP objects, plus four wrapper types whose std::variant records which container case was
 * found. Most records expose a kName and a fields() template that passes each member's key and
 * value to a visitor in a fixed order. The wrappers and a few records declare write_json and
 * write_text instead. Each case struct inside a wrapper holds one `value` beside a kName and a
 * kJsonName. Equality is defaulted member by member throughout, so two findings are equal only
 * when every field, every presence flag and every variant alternative match.
 */
#pragma once
// PKCS#7, JOSE, SSH and OpenPGP findings: the records that the container
// variants of a file finding hold. They reuse the key, certificate and
// revocation-list records of model/file_records.hpp. A JOSE header can hold
// a whole finding, through a Box of the finding declared here: copying or
// destroying a JOSE header needs model/file_findings.hpp, which completes it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/render.hpp"
#include "model/algorithm.hpp"
#include "model/box.hpp"
#include "model/file_records.hpp"

namespace quendrel::model {

// Only declared here, so the JOSE headers can hold it only through Box. Holding it by value, or in
// a std::optional, would need the complete type and would not compile.
struct CryptographicMetadata;

// ---------------------------------------------------------------- PKCS#7

// The content types other than SignedData carry only a version.
struct Pkcs7DataMetadata {
  static constexpr std::string_view kName = "Pkcs7DataMetadata";
  std::uint32_t version = 0;
  // fields() calls v once per member, passing the key and a const reference, so V must be callable
  // as v(key, value) for every member type. A member added to a record needs a matching call here,
  // or anything that walks fields() will skip it.
  template <class V> void fields(V& v) const { v("version", version); }
  friend bool operator==(const Pkcs7DataMetadata&, const Pkcs7DataMetadata&) = default;
};
// A separate type with the same shape as Pkcs7DataMetadata, so that each case of Pkcs7Metadata
// wraps its own record type. The version stays 0 until it is set.
struct Pkcs7EnvelopedDataMetadata {
  static constexpr std::string_view kName = "Pkcs7EnvelopedDataMetadata";
  std::uint32_t version = 0;
  template <class V> void fields(V& v) const { v("version", version); }
  friend bool operator==(const Pkcs7EnvelopedDataMetadata&, const Pkcs7EnvelopedDataMetadata&) = default;
};
struct Pkcs7SignedAndEnvelopedDataMetadata {
  static constexpr std::string_view kName = "Pkcs7SignedAndEnvelopedDataMetadata";
  std::uint32_t version = 0;
  template <class V> void fields(V& v) const { v("version", version); }
  friend bool operator==(const Pkcs7SignedAndEnvelopedDataMetadata&,
                         const Pkcs7SignedAndEnvelopedDataMetadata&) = default;
};
struct Pkcs7DigestedDataMetadata {
  static constexpr std::string_view kName = "Pkcs7DigestedDataMetadata";
  std::uint32_t version = 0;
  template <class V> void fields(V& v) const { v("version", version); }
  friend bool operator==(const Pkcs7DigestedDataMetadata&, const Pkcs7DigestedDataMetadata&) = default;
};
struct Pkcs7EncryptedDataMetadata {
  static constexpr std::string_view kName = "Pkcs7EncryptedDataMetadata";
  std::uint32_t version = 0;
  template <class V> void fields(V& v) const { v("version", version); }
  friend bool operator==(const Pkcs7EncryptedDataMetadata&, const Pkcs7EncryptedDataMetadata&) = default;
};
struct Pkcs7DataWithAttributesMetadata {
  static constexpr std::string_view kName = "Pkcs7DataWithAttributesMetadata";
  std::uint32_t version = 0;
  template <class V> void fields(V& v) const { v("version", version); }
  friend bool operator==(const Pkcs7DataWithAttributesMetadata&, const Pkcs7DataWithAttributesMetadata&) = default;
};
struct Pkcs7EncryptedPrivateKeyInfoMetadata {
  static constexpr std::string_view kName = "Pkcs7EncryptedPrivateKeyInfoMetadata";
  std::uint32_t version = 0;
  template <class V> void fields(V& v) const { v("version", version); }
  friend bool operator==(const Pkcs7EncryptedPrivateKeyInfoMetadata&,
                         const Pkcs7EncryptedPrivateKeyInfoMetadata&) = default;
};

// How a signer's certificate is identified (the name keeps its historical
// spelling with an "o" after "Identifier").
struct Pkcs7SignerIdentifieroMetadata {
  // kJsonName is the snake_case counterpart of kName. The other case structs in this header follow
  // the same pattern, except the OpenPGP ones.
  struct IssuerAndSerialNumber {
    static constexpr std::string_view kName = "IssuerAndSerialNumber";
    static constexpr std::string_view kJsonName = "issuer_and_serial_number";
    // One text per relative distinguished name, in order.
    std::vector<std::string> name;
    common::Bytes serial_number;
    template <class V> void fields(V& v) const {
      v("name", name);
      v("serial_number", serial_number);
    }
    friend bool operator==(const IssuerAndSerialNumber&, const IssuerAndSerialNumber&) = default;
  };
  struct SubjectKeyIdentifier {
    static constexpr std::string_view kName = "SubjectKeyIdentifier";
    static constexpr std::string_view kJsonName = "subject_key_identifier";
    common::Bytes id;
    template <class V> void fields(V& v) const { v("id", id); }
    friend bool operator==(const SubjectKeyIdentifier&, const SubjectKeyIdentifier&) = default;
  };

  // A default-constructed identifier holds IssuerAndSerialNumber with an empty name and serial,
  // because std::variant default-constructs its first alternative. To hold a key identifier
  // instead, assign a SubjectKeyIdentifier.
  std::variant<IssuerAndSerialNumber, SubjectKeyIdentifier> value;

  // Unlike the records around it, this type has no kName or fields(), only these two writers.
  void write_json(common::JsonWriter& w) const;
  void write_text(common::TextWriter& w) const;
  friend bool operator==(const Pkcs7SignerIdentifieroMetadata&, const Pkcs7SignerIdentifieroMetadata&) = default;
};

struct Pkcs7Attribute {
  static constexpr std::string_view kName = "Pkcs7Attribute";
  // The type and every value are kept as text. An attribute with no values has an empty list.
  std::string attribute_type;
  std::vector<std::string> values;
  template <class V> void fields(V& v) const {
    v("attribute_type", attribute_type);
    v("values", values);
  }
  friend bool operator==(const Pkcs7Attribute&, const Pkcs7Attribute&) = default;
};

struct Pkcs7SignerInfoMetadata {
  static constexpr std::string_view kName = "Pkcs7SignerInfoMetadata";
  std::uint32_t version = 0;
  // Each signer records its own digest and signature algorithms, separate from the SignedData-wide
  // digest_algorithms list.
  CryptographicAlgorithm digest_alg;
  Pkcs7SignerIdentifieroMetadata sid;
  CryptographicAlgorithm signature_alg;
  common::Bytes signature;
  // Under the defaulted ==, std::nullopt and an empty vector are unequal. An absent attribute set
  // and a present but empty one are therefore different values, and code that builds or compares
  // signers must keep them apart.
  std::optional<std::vector<Pkcs7Attribute>> signed_attributes;
  std::optional<std::vector<Pkcs7Attribute>> unsigned_attributes;
  template <class V> void fields(V& v) const {
    v("version", version);
    v("digest_alg", digest_alg);
    // sid is handed to the visitor like any other member, so V must accept a
    // Pkcs7SignerIdentifieroMetadata, which offers writers rather than fields().
    v("sid", sid);
    v("signature_alg", signature_alg);
    v("signature", signature);
    v("signed_attributes", signed_attributes);
    v("unsigned_attributes", unsigned_attributes);
  }
  void write_json(common::JsonWriter& w) const;
  void write_text(common::TextWriter& w) const;
  friend bool operator==(const Pkcs7SignerInfoMetadata&, const Pkcs7SignerInfoMetadata&) = default;
};

struct Pkcs7SignedDataMetadata {
  static constexpr std::string_view kName = "Pkcs7SignedDataMetadata";
  std::uint32_t version = 0;
  std::string encapsulated_content_type;
  // These two lists are plain vectors, so an empty vector is the only way to express none. Unlike
  // certificates and crls, they have no absent state.
  std::vector<CryptographicAlgorithm> digest_algorithms;
  std::vector<Pkcs7SignerInfoMetadata> signer_info;
  // As with the signer attributes, an absent certificate or revocation list set compares unequal
  // to an empty one.
  std::optional<std::vector<CertificateMetadata>> certificates;
  std::optional<std::vector<CertificateRevocationList>> crls;
  template <class V> void fields(V& v) const {
    v("version", version);
    v("encapsulated_content_type", encapsulated_content_type);
    v("digest_algorithms", digest_algorithms);
    v("signer_info", signer_info);
    v("certificates", certificates);
    v("crls", crls);
  }
  void write_json(common::JsonWriter& w) const;
  void write_text(common::TextWriter& w) const;
  friend bool operator==(const Pkcs7SignedDataMetadata&, const Pkcs7SignedDataMetadata&) = default;
};

// One variant per PKCS#7 content type.
struct Pkcs7Metadata {
  // Each case pairs constant names with the record for one content type. The names are static, so
  // a case stores nothing beyond its value.
  struct Data {
    static constexpr std::string_view kName = "Data";
    static constexpr std::string_view kJsonName = "data";
    Pkcs7DataMetadata value;
    friend bool operator==(const Data&, const Data&) = default;
  };
  struct SignedData {
    static constexpr std::string_view kName = "SignedData";
    static constexpr std::string_view kJsonName = "signed_data";
    Pkcs7SignedDataMetadata value;
    friend bool operator==(const SignedData&, const SignedData&) = default;
  };
  struct EnvelopedData {
    static constexpr std::string_view kName = "EnvelopedData";
    static constexpr std::string_view kJsonName = "enveloped_data";
    Pkcs7EnvelopedDataMetadata value;
    friend bool operator==(const EnvelopedData&, const EnvelopedData&) = default;
  };
  struct SignedAndEnvelopedData {
    static constexpr std::string_view kName = "SignedAndEnvelopedData";
    static constexpr std::string_view kJsonName = "signed_and_enveloped_data";
    Pkcs7SignedAndEnvelopedDataMetadata value;
    friend bool operator==(const SignedAndEnvelopedData&, const SignedAndEnvelopedData&) = default;
  };
  struct DigestedData {
    static constexpr std::string_view kName = "DigestedData";
    static constexpr std::string_view kJsonName = "digested_data";
    Pkcs7DigestedDataMetadata value;
    friend bool operator==(const DigestedData&, const DigestedData&) = default;
  };
  struct EncryptedData {
    static constexpr std::string_view kName = "EncryptedData";
    static constexpr std::string_view kJsonName = "encrypted_data";
    Pkcs7EncryptedDataMetadata value;
    friend bool operator==(const EncryptedData&, const EncryptedData&) = default;
  };
  struct DataWithAttributes {
    static constexpr std::string_view kName = "DataWithAttributes";
    static constexpr std::string_view kJsonName = "data_with_attributes";
    Pkcs7DataWithAttributesMetadata value;
    friend bool operator==(const DataWithAttributes&, const DataWithAttributes&) = default;
  };
  struct EncryptedPrivateKeyInfo {
    static constexpr std::string_view kName = "EncryptedPrivateKeyInfo";
    static constexpr std::string_view kJsonName = "encrypted_private_key_info";
    Pkcs7EncryptedPrivateKeyInfoMetadata value;
    friend bool operator==(const EncryptedPrivateKeyInfo&, const EncryptedPrivateKeyInfo&) = default;
  };

  // Default-constructs to Data with version 0. The alternative index alone tells which content
  // type was found, and std::visit can dispatch on the case struct.
  std::variant<Data, SignedData, EnvelopedData, SignedAndEnvelopedData, DigestedData, EncryptedData, DataWithAttributes,
               EncryptedPrivateKeyInfo>
      value;

  void write_json(common::JsonWriter& w) const;
  void write_text(common::TextWriter& w) const;
  friend bool operator==(const Pkcs7Metadata&, const Pkcs7Metadata&) = default;
};

// ---------------------------------------------------------------- JOSE

// The JWS header parameters the model keeps; each is absent when the header
// lacks it. Byte fields hold the decoded values.
struct JwsHeaderMetadata {
  static constexpr std::string_view kName = "JwsHeaderMetadata";
  // Because a missing parameter is std::nullopt, an empty string here means the parameter was
  // present with an empty value.
  std::optional<std::string> algorithm;
  // The embedded key is a whole finding held through Box. The optional separates a header with no
  // jwk from one that has it.
  std::optional<Box<CryptographicMetadata>> jwk;
  std::optional<std::string> content_type;
  std::optional<std::string> token_type;
  std::optional<std::string> url;
  std::optional<std::string> jwk_set_url;
  std::optional<std::string> key_id;
  std::optional<std::vector<std::string>> critical;
  std::optional<std::string> x509_url;
  std::optional<common::Bytes> nonce;
  // One byte string per chain entry, in vector order.
  std::optional<std::vector<common::Bytes>> x509_certificate_chain;
  std::optional<common::Bytes> x509_certificate_sha1_thumbprint;
  std::optional<common::Bytes> x509_certificate_sha256_thumbprint;
  template <class V> void fields(V& v) const {
    v("algorithm", algorithm);
    v("jwk", jwk);
    v("content_type", content_type);
    v("token_type", token_type);
    v("url", url);
    v("jwk_set_url", jwk_set_url);
    v("key_id", key_id);
    v("critical", critical);
    v("x509_url", x509_url);
    v("nonce", nonce);
    v("x509_certificate_chain", x509_certificate_chain);
    v("x509_certificate_sha1_thumbprint", x509_certificate_sha1_thumbprint);
    v("x509_certificate_sha256_thumbprint", x509_certificate_sha256_thumbprint);
  }
  void write_json(common::JsonWriter& w) const;
  void write_text(common::TextWriter& w) const;
  friend bool operator==(const JwsHeaderMetadata&, const JwsHeaderMetadata&) = default;
};

// The JWE header parameters the model keeps: those of a JWS header plus
// subject, key agreement, audience, compression, issuer and content cipher.
struct JweHeaderMetadata {
  static constexpr std::string_view kName = "JweHeaderMetadata";
  std::optional<std::string> algorithm;
  std::optional<Box<CryptographicMetadata>> jwk;
  std::optional<std::string> content_type;
  std::optional<std::string> subject;
  std::optional<std::string> token_type;
  std::optional<std::string> url;
  std::optional<std::string> jwk_set_url;
  std::optional<std::string> key_id;
  std::optional<std::vector<std::string>> critical;
  // The two key-agreement inputs, held as bytes.
  std::optional<common::Bytes> agreement_partyuinfo;
  std::optional<common::Bytes> agreement_partyvinfo;
  std::optional<std::string> audience;
  std::optional<std::string> compression;
  std::optional<std::string> issuer;
  std::optional<std::string> content_encryption;
  std::optional<std::string> x509_url;
  std::optional<common::Bytes> nonce;
  std::optional<std::vector<common::Bytes>> x509_certificate_chain;
  std::optional<common::Bytes> x509_certificate_sha1_thumbprint;
  std::optional<common::Bytes> x509_certificate_sha256_thumbprint;
  // Visits the JWS parameters in the same relative order, with the JWE-only ones inserted among
  // them. A parameter added to both header types needs a member and a call in both fields() lists.
  template <class V> void fields(V& v) const {
    v("algorithm", algorithm);
    v("jwk", jwk);
    v("content_type", content_type);
    v("subject", subject);
    v("token_type", token_type);
    v("url", url);
    v("jwk_set_url", jwk_set_url);
    v("key_id", key_id);
    v("critical", critical);
    v("agreement_partyuinfo", agreement_partyuinfo);
    v("agreement_partyvinfo", agreement_partyvinfo);
    v("audience", audience);
    v("compression", compression);
    v("issuer", issuer);
    v("content_encryption", content_encryption);
    v("x509_url", x509_url);
    v("nonce", nonce);
    v("x509_certificate_chain", x509_certificate_chain);
    v("x509_certificate_sha1_thumbprint", x509_certificate_sha1_thumbprint);
    v("x509_certificate_sha256_thumbprint", x509_certificate_sha256_thumbprint);
  }
  void write_json(common::JsonWriter& w) const;
  void write_text(common::TextWriter& w) const;
  friend bool operator==(const JweHeaderMetadata&, const JweHeaderMetadata&) = default;
};

// The four cases share two payload types: JwsHeader and ProtectedJwsHeader both wrap
// JwsHeaderMetadata, and the two JWE cases both wrap JweHeaderMetadata. Only the variant index
// tells paired cases apart, so equal payloads under different cases compare unequal.
struct JwtHeader {
  struct JwsHeader {
    static constexpr std::string_view kName = "JwsHeader";
    static constexpr std::string_view kJsonName = "jws_header";
    JwsHeaderMetadata value;
    friend bool operator==(const JwsHeader&, const JwsHeader&) = default;
  };
  // Taken from a header set rather than from a single header.
  struct ProtectedJwsHeader {
    static constexpr std::string_view kName = "ProtectedJwsHeader";
    static constexpr std::string_view kJsonName = "protected_jws_header";
    JwsHeaderMetadata value;
    friend bool operator==(const ProtectedJwsHeader&, const ProtectedJwsHeader&) = default;
  };
  struct JweHeader {
    static constexpr std::string_view kName = "JweHeader";
    static constexpr std::string_view kJsonName = "jwe_header";
    JweHeaderMetadata value;
    friend bool operator==(const JweHeader&, const JweHeader&) = default;
  };
  struct ProtectedJweHeader {
    static constexpr std::string_view kName = "ProtectedJweHeader";
    static constexpr std::string_view kJsonName = "protected_jwe_header";
    JweHeaderMetadata value;
    friend bool operator==(const ProtectedJweHeader&, const ProtectedJweHeader&) = default;
  };

  // Default-constructs to JwsHeader with every parameter absent.
  std::variant<JwsHeader, ProtectedJwsHeader, JweHeader, ProtectedJweHeader> value;

  void write_json(common::JsonWriter& w) const;
  void write_text(common::TextWriter& w) const;
  friend bool operator==(const JwtHeader&, const JwtHeader&) = default;
};

// A compact token. The signature is the last segment's bytes as they stand
// in the input, not decoded.
struct JwtMetadata {
  static constexpr std::string_view kName = "JwtMetadata";
  // Only the header and the signature of a compact token are members; the payload segment has no
  // field here.
  JwtHeader header;
  common::Bytes signature;
  template <class V> void fields(V& v) const {
    v("header", header);
    v("signature", signature);
  }
  void write_json(common::JsonWriter& w) const;
  void write_text(common::TextWriter& w) const;
  friend bool operator==(const JwtMetadata&, const JwtMetadata&) = default;
};

// ---------------------------------------------------------------- SSH

struct OpenSshPublicKeyMetadata {
  static constexpr std::string_view kName = "OpenSshPublicKeyMetadata";
  std::string comment;
  PublicKeyMetadata public_key;
  template <class V> void fields(V& v) const {
    v("comment", comment);
    v("public_key", public_key);
  }
  friend bool operator==(const OpenSshPublicKeyMetadata&, const OpenSshPublicKeyMetadata&) = default;
};

// Holds the public half beside the private one as two separate records. Nothing in this struct
// checks that they belong together.
struct OpenSshPrivateKeyMetadata {
  static constexpr std::string_view kName = "OpenSshPrivateKeyMetadata";
  std::string comment;
  PublicKeyMetadata public_key;
  PrivateKeyMetadata private_key;
  template <class V> void fields(V& v) const {
    v("comment", comment);
    v("public_key", public_key);
    v("private_key", private_key);
  }
  friend bool operator==(const OpenSshPrivateKeyMetadata&, const OpenSshPrivateKeyMetadata&) = default;
};

struct PuTTYKeyMetadata {
  static constexpr std::string_view kName = "PuTTYKeyMetadata";
  std::uint32_t version = 0;
  std::string comment;
  PublicKeyMetadata public_key;
  PrivateKeyMetadata private_key;
  // version is 0 until set. private_mac is held as a string, unlike the byte-valued fields
  // elsewhere in this header.
  std::string private_mac;
  template <class V> void fields(V& v) const {
    v("version", version);
    v("comment", comment);
    v("public_key", public_key);
    v("private_key", private_key);
    v("private_mac", private_mac);
  }
  friend bool operator==(const PuTTYKeyMetadata&, const PuTTYKeyMetadata&) = default;
};

struct SshMetadata {
  struct OpenSshPublicKey {
    static constexpr std::string_view kName = "OpenSshPublicKey";
    static constexpr std::string_view kJsonName = "open_ssh_public_key";
    OpenSshPublicKeyMetadata value;
    friend bool operator==(const OpenSshPublicKey&, const OpenSshPublicKey&) = default;
  };
  struct OpenSshPrivateKey {
    static constexpr std::string_view kName = "OpenSshPrivateKey";
    static constexpr std::string_view kJsonName = "open_ssh_private_key";
    OpenSshPrivateKeyMetadata value;
    friend bool operator==(const OpenSshPrivateKey&, const OpenSshPrivateKey&) = default;
  };
  struct PuttyKey {
    static constexpr std::string_view kName = "PuttyKey";
    static constexpr std::string_view kJsonName = "putty_key";
    PuTTYKeyMetadata value;
    friend bool operator==(const PuttyKey&, const PuttyKey&) = default;
  };

  // Default-constructs to OpenSshPublicKey. Each case wraps exactly one of the three key records
  // above.
  std::variant<OpenSshPublicKey, OpenSshPrivateKey, PuttyKey> value;

  void write_json(common::JsonWriter& w) const;
  void write_text(common::TextWriter& w) const;
  friend bool operator==(const SshMetadata&, const SshMetadata&) = default;
};

// ---------------------------------------------------------------- OpenPGP
// These enumerations write their declared names unchanged in JSON too.

struct PgpPrivateKeyMetadata {
  static constexpr std::string_view kName = "PgpPrivateKeyMetadata";
  // With no members, fields() never calls the visitor and any two values compare equal. For these
  // three kinds, the case chosen in PgpMetadata is the whole finding.
  template <class V> void fields(V&) const {}
  friend bool operator==(const PgpPrivateKeyMetadata&, const PgpPrivateKeyMetadata&) = default;
};
struct PgpPublicKeyMetadata {
  static constexpr std::string_view kName = "PgpPublicKeyMetadata";
  template <class V> void fields(V&) const {}
  friend bool operator==(const PgpPublicKeyMetadata&, const PgpPublicKeyMetadata&) = default;
};
struct PgpSignatureMetadata {
  static constexpr std::string_view kName = "PgpSignatureMetadata";
  template <class V> void fields(V&) const {}
  friend bool operator==(const PgpSignatureMetadata&, const PgpSignatureMetadata&) = default;
};

// The kind of an OpenPGP message.
enum class PgpMessageMetadata { Literal, Compressed, Signed, SignedOnePass, Encrypted };
// json_name below returns this same text, so any change to text_name changes the JSON output too.
std::string_view text_name(PgpMessageMetadata m);
inline std::string_view json_name(PgpMessageMetadata m) { return text_name(m); }

struct PgpMetadata {
  struct PrivateKey {
    static constexpr std::string_view kName = "PrivateKey";
    // kJsonName repeats kName here, unlike the snake_case names used by the cases of the other
    // wrappers.
    static constexpr std::string_view kJsonName = "PrivateKey";
    PgpPrivateKeyMetadata value;
    friend bool operator==(const PrivateKey&, const PrivateKey&) = default;
  };
  struct PublicKey {
    static constexpr std::string_view kName = "PublicKey";
    static constexpr std::string_view kJsonName = "PublicKey";
    PgpPublicKeyMetadata value;
    friend bool operator==(const PublicKey&, const PublicKey&) = default;
  };
  struct Message {
    static constexpr std::string_view kName = "Message";
    static constexpr std::string_view kJsonName = "Message";
    // A default-constructed Message records the Literal kind.
    PgpMessageMetadata value = PgpMessageMetadata::Literal;
    friend bool operator==(const Message&, const Message&) = default;
  };
  struct Signature {
    static constexpr std::string_view kName = "Signature";
    static constexpr std::string_view kJsonName = "Signature";
    PgpSignatureMetadata value;
    friend bool operator==(const Signature&, const Signature&) = default;
  };

  // Default-constructs to PrivateKey.
  std::variant<PrivateKey, PublicKey, Message, Signature> value;

  void write_json(common::JsonWriter& w) const;
  void write_text(common::TextWriter& w) const;
  friend bool operator==(const PgpMetadata&, const PgpMetadata&) = default;
};

}  // namespace quendrel::model
