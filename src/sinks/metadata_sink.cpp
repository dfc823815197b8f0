#include "sinks/metadata_sink.hpp"

namespace sink_traits::types {

std::string Error::text_form() const {
  std::string out;
  common::TextWriter w(out);
  write_text(w);
  return out;
}

}  // namespace sink_traits::types
