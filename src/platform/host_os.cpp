/*
 * Reads the distribution name and version from os-release text and the kernel release from uname.
 * parse_os_release splits the text into lines, trims blanks, skips comments and malformed or
 * unwanted keys, and hands the value part to unquote, which follows shell quoting rules.
 * read_os_release only feeds it the file's first bytes.
 */
#include "platform/host_os.hpp"

#include <sys/utsname.h>

#include "platform/file_reader.hpp"

namespace quendrel::platform {

namespace {

// os-release is a few hundred bytes; a bigger file is read only this far.
constexpr std::size_t kReadLimit = 64 * 1024;

bool is_key_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The value part of one line, as the shell would assign it. Nothing when
// a quote is left open.
std::optional<std::string> unquote(std::string_view v) {
  // The value is built piece by piece, so quoted and bare parts next to each other join up: a'b
  // c'"d" gives ab cd.
  std::string out;
  std::size_t i = 0;
  while (i < v.size()) {
    const char c = v[i];
    // Single quotes keep everything up to the next quote literally, backslashes included: 'a\b'
    // gives a\b.
    if (c == '\'') {
      const std::size_t end = v.find('\'', i + 1);
      if (end == std::string_view::npos) return std::nullopt;
      out.append(v.substr(i + 1, end - i - 1));
      i = end + 1;
    } else if (c == '"') {
      ++i;
      bool closed = false;
      while (i < v.size()) {
        const char d = v[i];
        if (d == '"') {
          closed = true;
          ++i;
          break;
        }
        // Inside double quotes a backslash escapes only ", \, $ and `; before any other character
        // both bytes are kept, so "a\nb" stays a\nb.
        if (d == '\\' && i + 1 < v.size() &&
            (v[i + 1] == '"' || v[i + 1] == '\\' || v[i + 1] == '$' || v[i + 1] == '`')) {
          out += v[i + 1];
          i += 2;
          continue;
        }
        out += d;
        ++i;
      }
      if (!closed) return std::nullopt;
    } else if (c == '\\') {
      // A lone trailing backslash is dropped: i moves past the end and the loop stops.
      if (i + 1 < v.size()) out += v[i + 1];
      i += 2;
    } else if (is_blank(c)) {
      // An unquoted blank ends the assignment.
      break;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

}  // namespace

OsRelease parse_os_release(std::string_view text) {
  OsRelease result;
  while (!text.empty()) {
    std::size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    // A last line without a line feed is taken whole and empties the text.
    text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);

    while (!line.empty() && is_blank(line.front())) line.remove_prefix(1);
    while (!line.empty() && is_blank(line.back())) line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    const std::size_t eq = line.find('=');
    if (eq == 0 || eq == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, eq);
    bool valid_key = true;
    for (char c : key) valid_key = valid_key && is_key_char(c);
    if (!valid_key) continue;
    std::optional<std::string>* target = nullptr;
    if (key == "NAME") {
      target = &result.name;
    } else if (key == "VERSION_ID") {
      target = &result.version_id;
    } else {
      continue;
    }
    auto value = unquote(line.substr(eq + 1));
    // A value with an open quote is passed over and leaves any earlier value in place.
    if (!value) continue;
    // An empty value such as NAME="" clears an earlier NAME rather than storing an empty string.
    if (value->empty()) {
      target->reset();
    } else {
      *target = std::move(*value);
    }
  }
  return result;
}

OsRelease read_os_release(std::string_view path) {
  auto bytes = read_file_prefix(path, kReadLimit);
  if (!bytes) return {};
  return parse_os_release(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

std::string kernel_release() {
  utsname u{};
  if (::uname(&u) != 0) return {};
  return u.release;
}

}  // namespace quendrel::platform
