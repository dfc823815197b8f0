// The SSH and OpenPGP alternatives of a file finding.

#include "model/file_findings.hpp"
#include "model/out_of_line.hpp"

namespace fs_scan_models {

QUENDREL_FINDING_ALTERNATIVE_MEMBERS(Ssh, SshMetadata);
QUENDREL_FINDING_ALTERNATIVE_MEMBERS(Pgp, PgpMetadata);

}  // namespace fs_scan_models
