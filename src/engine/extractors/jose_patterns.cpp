#include "engine/extractors/jose_patterns.hpp"

#include <cstddef>

namespace scanner_core_common_impls {

namespace {

constexpr std::size_t npos = std::string_view::npos;

bool is_b64url(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// The first index at or after `p` that does not hold a base64url character.
std::size_t run_end(std::string_view t, std::size_t p) {
  while (p < t.size() && is_b64url(t[p])) ++p;
  return p;
}

bool is_at(std::string_view t, std::size_t p, char c) { return p < t.size() && t[p] == c; }

bool starts_object(std::string_view t, std::size_t p) {
  return is_at(t, p, 'e') && (is_at(t, p + 1, 'y') || is_at(t, p + 1, 'w'));
}

// A run of at least `min` base64url characters at `p`; `end` receives its end.
bool segment(std::string_view t, std::size_t p, std::size_t min, std::size_t& end) {
  if (p > t.size()) return false;
  end = run_end(t, p);
  return end - p >= min;
}

// Everything after the first segment's "." at `k`.
bool tail_matches(std::string_view t, std::size_t k) {
  std::size_t end = 0;
  // Empty second segment.
  if (is_at(t, k, '.') && segment(t, k + 1, 2, end)) return true;
  // Second segment that starts like a JSON object.
  if (starts_object(t, k) && segment(t, k, 3, end) && is_at(t, end, '.') && segment(t, end + 1, 2, end)) {
    return true;
  }
  // Any second segment, then three more.
  std::size_t e2 = 0;
  std::size_t e3 = 0;
  std::size_t e4 = 0;
  return segment(t, k, 1, e2) && is_at(t, e2, '.') && segment(t, e2 + 1, 2, e3) && is_at(t, e3, '.') &&
         segment(t, e3 + 1, 2, e4) && is_at(t, e4, '.') && segment(t, e4 + 1, 2, end);
}

}  // namespace

bool JsonObjectPattern::is_match(std::string_view t) const {
  std::size_t open = t.find('{');
  while (open != npos) {
    // The run after the brace stops at the first ":" or "{"; a "{" starts
    // the next candidate.
    const std::size_t stop = t.find_first_of(":{", open + 1);
    if (stop == npos) return false;
    if (t[stop] == '{') {
      open = stop;
      continue;
    }
    if (stop > open + 1 && stop + 1 < t.size() && t[stop + 1] != ':' && t[stop + 1] != '}') return true;
    open = t.find('{', stop + 1);
  }
  return false;
}

bool JwtPattern::is_match(std::string_view t) const {
  std::size_t p = 0;
  while (p < t.size()) {
    if (!is_b64url(t[p])) {
      ++p;
      continue;
    }
    // A first segment may begin anywhere inside a run, but it always ends
    // where the run ends, so one tail test serves the whole run.
    const std::size_t end = run_end(t, p);
    if (is_at(t, end, '.')) {
      bool start = false;
      for (std::size_t i = p; i + 2 < end && !start; ++i) start = starts_object(t, i);
      if (start && tail_matches(t, end + 1)) return true;
    }
    p = end;
  }
  return false;
}

}  // namespace scanner_core_common_impls
