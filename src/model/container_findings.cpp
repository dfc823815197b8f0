#include "model/container_findings.hpp"

namespace fs_scan_models {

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

}  // namespace fs_scan_models
