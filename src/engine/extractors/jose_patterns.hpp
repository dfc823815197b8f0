#pragma once
// The two text patterns by which the JOSE extractor picks its files from the
// sniffed first bytes. Both are matched by hand, in one linear pass each, so
// no input can make them slow; a search counts a match anywhere in the text.

#include <string_view>

namespace quendrel::engine::extractors {

// "\{[[^:{]\s]+:[[^:}]\s]+": an opening brace, one or more characters other
// than ":" and "{", a colon, then a character other than ":" and "}".
struct JsonObjectPattern {
  bool is_match(std::string_view text) const;
};
inline constexpr JsonObjectPattern kJsonObjectPattern{};

// A compact token, where B is the base64url alphabet:
//   e[yw]B+ "." (e[yw]B+)? "." B{2,} ("." B{2,} "." B{2,})?
// and also the five-segment form of a JWE with an encrypted key,
//   e[yw]B+ "." B+ "." B{2,} "." B{2,} "." B{2,}
// whose second segment is random and so does not start like a JSON object.
struct JwtPattern {
  bool is_match(std::string_view text) const;
};
inline constexpr JwtPattern kJwtPattern{};

}  // namespace quendrel::engine::extractors
