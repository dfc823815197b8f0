#pragma once
// Definitions for the members the model headers declare but do not define,
// so each record's copies, comparison and renderers are compiled in one file
// of src/model instead of in every file that holds a finding. Only the
// src/model sources include this.

#include <utility>

// The members of the file-finding alternative CryptographicMetadata::Alt,
// which holds one record.
#define QUENDREL_FINDING_ALTERNATIVE_MEMBERS(Alt, Record)                                      \
  CryptographicMetadata::Alt::Alt(Record v) : value(std::move(v)) {}                           \
  CryptographicMetadata::Alt::Alt(const Alt&) = default;                                       \
  CryptographicMetadata::Alt::Alt(Alt&&) noexcept = default;                                   \
  CryptographicMetadata::Alt& CryptographicMetadata::Alt::operator=(const Alt&) = default;     \
  CryptographicMetadata::Alt& CryptographicMetadata::Alt::operator=(Alt&&) noexcept = default; \
  CryptographicMetadata::Alt::~Alt() = default;                                                \
  bool operator==(const CryptographicMetadata::Alt&, const CryptographicMetadata::Alt&) = default

// The two renderings of a record that lists its fields.
#define QUENDREL_RECORD_WRITERS(Record)                                                             \
  void Record::write_json(quendrel::common::JsonWriter& w) const { w.record_fields(*this); }        \
  void Record::write_text(quendrel::common::TextWriter& w) const { w.record_fields(kName, *this); } \
  static_assert(true)
