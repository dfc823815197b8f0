// The PKCS#7 alternative of a file finding; its signed data holds whole
// certificate and revocation-list records.

#include "model/file_findings.hpp"
#include "model/out_of_line.hpp"

namespace quendrel::model {

QUENDREL_FINDING_ALTERNATIVE_MEMBERS(Pkcs7, Pkcs7Metadata);

}  // namespace quendrel::model
