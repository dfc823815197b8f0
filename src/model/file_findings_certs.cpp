// The certificate, request, revocation-list and PFX alternatives of a file
// finding and their records.

#include "model/file_findings.hpp"
#include "model/out_of_line.hpp"

namespace quendrel::model {

QUENDREL_FINDING_ALTERNATIVE_MEMBERS(Certificate, CertificateMetadata);
QUENDREL_FINDING_ALTERNATIVE_MEMBERS(TrustedCertificate, TrustedCertificateMetadata);
QUENDREL_FINDING_ALTERNATIVE_MEMBERS(CertificateSigningRequest, model::CertificateSigningRequest);
QUENDREL_FINDING_ALTERNATIVE_MEMBERS(CertificateRevocationList, model::CertificateRevocationList);
QUENDREL_FINDING_ALTERNATIVE_MEMBERS(Pkcs12, Pkcs12Metadata);

QUENDREL_RECORD_WRITERS(CertificateMetadata);
QUENDREL_RECORD_WRITERS(TrustedCertificateMetadata);
QUENDREL_RECORD_WRITERS(CertificateSigningRequest);
QUENDREL_RECORD_WRITERS(CertificateRevocationList);
QUENDREL_RECORD_WRITERS(Pkcs12Metadata);

}  // namespace quendrel::model
