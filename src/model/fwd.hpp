#pragma once
// The model types that interfaces name in declarations only (parameters,
// return types, owning pointers), so such a header does not pull in the
// whole model. A file that builds, copies or destroys one includes its header.

namespace quendrel::model {

struct CertificateMetadata;
struct CryptographicAlgorithm;
struct CryptographicMetadata;
struct ExtendedKeyUsage;
struct ExtendedUsage;
class OnPremCryptographicMetadata;
struct OpenSshPublicKeyMetadata;
struct Permissions;
struct Pkcs12Metadata;

}  // namespace quendrel::model
