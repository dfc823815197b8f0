#include "engine/extractors/jose_patterns.hpp"

#include <array>
#include <cstddef>
#include <cstring>

namespace quendrel::engine::extractors {

namespace {

constexpr std::size_t npos = std::string_view::npos;

constexpr std::array<bool, 256> kB64url = [] {
  std::array<bool, 256> table{};
  for (int c = 'A'; c <= 'Z'; ++c) table[static_cast<std::size_t>(c)] = true;
  for (int c = 'a'; c <= 'z'; ++c) table[static_cast<std::size_t>(c)] = true;
  for (int c = '0'; c <= '9'; ++c) table[static_cast<std::size_t>(c)] = true;
  table[static_cast<unsigned char>('-')] = true;
  table[static_cast<unsigned char>('_')] = true;
  return table;
}();

bool is_b64url(char c) { return kB64url[static_cast<unsigned char>(c)]; }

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
  // Every token has a "." right after its first segment, and most text has
  // few dots, so the search goes from dot to dot and looks only at the run
  // of base64url characters just before each.
  const char* const base = t.data();
  std::size_t from = 0;
  while (from < t.size()) {
    const void* hit = std::memchr(base + from, '.', t.size() - from);
    if (hit == nullptr) return false;
    const auto dot = static_cast<std::size_t>(static_cast<const char*>(hit) - base);
    // A first segment may begin anywhere inside the run, but it always ends
    // at this dot, so one tail test serves the whole run. The run cannot
    // reach back past `from`: the byte before it is the previous dot.
    std::size_t begin = dot;
    while (begin > from && is_b64url(t[begin - 1])) --begin;
    bool start = false;
    for (std::size_t i = begin; i + 2 < dot && !start; ++i) start = starts_object(t, i);
    if (start && tail_matches(t, dot + 1)) return true;
    from = dot + 1;
  }
  return false;
}

}  // namespace quendrel::engine::extractors
