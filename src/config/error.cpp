#include "config/error.hpp"

namespace mervo_config_meld::types {

void Error::write_text(common::TextWriter& w) const { w.value(kind); }

std::string Error::text() const { return common::to_text(*this); }

}  // namespace mervo_config_meld::types
