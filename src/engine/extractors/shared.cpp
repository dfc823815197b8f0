#include "engine/extractors/shared.hpp"

#include "engine/sniff.hpp"
#include "model/finding.hpp"

namespace scanner_core_common_impls {

bool SharedMatchAndExtract::matches(std::string_view path, scanner_core_traits::ContentReader& content_reader,
                                    scanner_core_traits::FileContext& file_context) const {
  populate_match_data(path, content_reader, file_context);
  return false;
}

scanner_core_traits::ExtractResult SharedMatchAndExtract::extract(std::string_view,
                                                                  scanner_core_traits::ContentReader&,
                                                                  scanner_core_traits::FileContext&) const {
  return scanner_core_traits::Finding{};
}

scanner_core_traits::ExtractResult SharedMatchAndExtract::operation(std::string_view, const FileContents&) {
  return scanner_core_traits::Finding{};
}

}  // namespace scanner_core_common_impls
