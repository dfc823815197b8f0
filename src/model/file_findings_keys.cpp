// The key and parameter alternatives of a file finding and their records.

#include "model/file_findings.hpp"
#include "model/out_of_line.hpp"

namespace quendrel::model {

QUENDREL_FINDING_ALTERNATIVE_MEMBERS(SymmetricKey, SymmetricKeyMetadata);
QUENDREL_FINDING_ALTERNATIVE_MEMBERS(PublicKey, PublicKeyMetadata);
QUENDREL_FINDING_ALTERNATIVE_MEMBERS(PrivateKey, PrivateKeyMetadata);
QUENDREL_FINDING_ALTERNATIVE_MEMBERS(Parameters, ParametersMetadata);

QUENDREL_RECORD_WRITERS(SymmetricKeyMetadata);
QUENDREL_RECORD_WRITERS(PublicKeyMetadata);
QUENDREL_RECORD_WRITERS(PrivateKeyMetadata);

}  // namespace quendrel::model
