// The JOSE alternative of a file finding, its token and header records.

#include "model/file_findings.hpp"
#include "model/out_of_line.hpp"

namespace quendrel::model {

QUENDREL_FINDING_ALTERNATIVE_MEMBERS(Jwt, JwtMetadata);

QUENDREL_RECORD_WRITERS(JwtMetadata);
QUENDREL_RECORD_WRITERS(JwsHeaderMetadata);
QUENDREL_RECORD_WRITERS(JweHeaderMetadata);

void JwtHeader::write_json(common::JsonWriter& w) const { w.value(value); }
void JwtHeader::write_text(common::TextWriter& w) const { w.value(value); }

}  // namespace quendrel::model
