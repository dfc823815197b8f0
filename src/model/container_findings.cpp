/*
 * Defines the text names of the PGP message kinds and the JSON and text writers of the container
 * findings. Two records get their writers from QUENDREL_RECORD_WRITERS. The four wrapper types
 * each forward both renderings to their held value, so each one renders as that value alone.
 */
#include "model/container_findings.hpp"

#include "model/file_findings.hpp"
#include "model/out_of_line.hpp"

namespace quendrel::model {

std::string_view text_name(PgpMessageMetadata m) {
  switch (m) {
    case PgpMessageMetadata::Literal: return "Literal";
    case PgpMessageMetadata::Compressed: return "Compressed";
    case PgpMessageMetadata::Signed: return "Signed";
    case PgpMessageMetadata::SignedOnePass: return "SignedOnePass";
    case PgpMessageMetadata::Encrypted: return "Encrypted";
  }
  return "Literal";  // not reached: every enumerator is handled above
}

QUENDREL_RECORD_WRITERS(Pkcs7SignerInfoMetadata);
QUENDREL_RECORD_WRITERS(Pkcs7SignedDataMetadata);

void Pkcs7SignerIdentifieroMetadata::write_json(common::JsonWriter& w) const { w.value(value); }
void Pkcs7SignerIdentifieroMetadata::write_text(common::TextWriter& w) const { w.value(value); }
void Pkcs7Metadata::write_json(common::JsonWriter& w) const { w.value(value); }
void Pkcs7Metadata::write_text(common::TextWriter& w) const { w.value(value); }
void SshMetadata::write_json(common::JsonWriter& w) const { w.value(value); }
void SshMetadata::write_text(common::TextWriter& w) const { w.value(value); }
void PgpMetadata::write_json(common::JsonWriter& w) const { w.value(value); }
void PgpMetadata::write_text(common::TextWriter& w) const { w.value(value); }

}  // namespace quendrel::model
