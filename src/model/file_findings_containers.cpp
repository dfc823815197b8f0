// The SSH and OpenPGP alternatives of a file finding.

#include "model/file_findings.hpp"
#include "model/out_of_line.hpp"

namespace quendrel::model {

QUENDREL_FINDING_ALTERNATIVE_MEMBERS(Ssh, SshMetadata);
QUENDREL_FINDING_ALTERNATIVE_MEMBERS(Pgp, PgpMetadata);

}  // namespace quendrel::model
