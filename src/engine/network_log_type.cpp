#include "engine/network_log_type.hpp"

#include <array>
#include <cstddef>
#include <string_view>

#include "common/hex.hpp"
#include "common/utf8.hpp"

namespace quendrel::engine {

std::string_view text_name(NetworkLogType kind) {
  switch (kind) {
    case NetworkLogType::Http: return "Http";
    case NetworkLogType::Dns: return "Dns";
    case NetworkLogType::Tls: return "Tls";
    case NetworkLogType::X509: return "X509";
  }
  return "Http";
}

std::string_view json_name(NetworkLogType kind) { return text_name(kind); }

namespace {

constexpr std::size_t kMaxLines = 10;
// How deep the values under the two chain keys (or any skipped member) may
// nest before a line counts as unreadable.
constexpr int kMaxDepth = 128;

// The probe's keys in declared order; its array form lists them in this
// order too.
enum Field : std::size_t {
  kCertificate,
  kFingerprint,
  kCertChainFuids,
  kClientCertChainFuids,
  kValidationStatus,
  kServerName,
  kCipher,
  kMethod,
  kQuery,
  kFieldCount
};
constexpr std::array<std::string_view, kFieldCount> kFieldKeys = {"certificate",
                                                                  "fingerprint",
                                                                  "cert_chain_fuids",
                                                                  "client_cert_chain_fuids",
                                                                  "validation_status",
                                                                  "server_name",
                                                                  "cipher",
                                                                  "method",
                                                                  "query"};
constexpr std::array<std::string_view, 4> kCertificateKeys = {"subject", "issuer", "not_valid_before",
                                                              "not_valid_after"};

// The length of the Unicode White_Space prefix of `s`; bytes that are not
// valid UTF-8 are not white space.
std::size_t white_space_prefix(std::string_view s) {
  std::size_t pos = 0;
  while (pos < s.size()) {
    std::size_t next = pos;
    const auto cp = common::next_code_point(s, next);
    if (!cp || !common::is_unicode_white_space(*cp)) break;
    pos = next;
  }
  return pos;
}

// A resolved key, kept only as long as it could still be one of ours.
class KeyBuffer {
 public:
  void push(char c) {
    if (len_ < buf_.size()) {
      buf_[len_++] = c;
    } else {
      overflow_ = true;
    }
  }
  void push_utf8(char32_t c) {
    // Non-ASCII never matches a key; keep the length honest all the same.
    if (c < 0x80) {
      push(static_cast<char>(c));
    } else {
      overflow_ = true;
    }
  }
  // The index of the key in `keys`, or keys.size().
  template <std::size_t N> std::size_t find(const std::array<std::string_view, N>& keys) const {
    if (overflow_) return N;
    const std::string_view s(buf_.data(), len_);
    for (std::size_t i = 0; i < N; ++i) {
      if (keys[i] == s) return i;
    }
    return N;
  }

 private:
  std::array<char, 32> buf_{};
  std::size_t len_ = 0;
  bool overflow_ = false;
};

// A strict reader of one JSON line into the probe. With `fold`, every ASCII
// letter of the line is read as its lower-case form (escape results are not
// letters of the line, so they stay as they are), and bytes that are not
// valid UTF-8 are accepted inside strings as a replacement character would
// be.
class LineReader {
 public:
  LineReader(std::string_view line, bool fold) : s_(line), fold_(fold) {}

  struct Probe {
    std::array<bool, kFieldCount> present{};
    bool certificate_has_field = false;
  };

  bool read_probe(Probe& probe) {
    ws();
    const int c = peek();
    bool ok;
    if (c == '{') {
      ok = probe_object(probe);
    } else if (c == '[') {
      ok = probe_array(probe);
    } else {
      return false;
    }
    if (!ok) return false;
    // Trailing white space is trimmed, not read: JSON white space is a part
    // of Unicode White_Space, so the two readings agree, and this one stops
    // at the first stray byte instead of scanning a long line to its end.
    ws();
    const std::string_view rest = s_.substr(pos_);
    return white_space_prefix(rest) == rest.size();
  }

 private:
  // The character at the read position, folded; -1 at the end.
  int peek() const {
    if (pos_ >= s_.size()) return -1;
    unsigned char c = static_cast<unsigned char>(s_[pos_]);
    if (fold_ && c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
    return c;
  }
  int take() {
    const int c = peek();
    if (c >= 0) ++pos_;
    return c;
  }
  bool expect(char c) {
    if (peek() != static_cast<unsigned char>(c)) return false;
    ++pos_;
    return true;
  }
  void ws() {
    while (pos_ < s_.size()) {
      const char c = s_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      ++pos_;
    }
  }

  bool hex4(char32_t& out) {
    out = 0;
    for (int i = 0; i < 4; ++i) {
      const int c = take();
      const int v = c < 0 ? -1 : common::hex_digit_value(static_cast<char>(c));
      if (v < 0) return false;
      out = out * 16 + static_cast<char32_t>(v);
    }
    return true;
  }

  // A string at the read position. `key` (when given) receives its resolved
  // text; `escaped` tells whether it held any escape sequence.
  bool string(KeyBuffer* key, bool& escaped) {
    escaped = false;
    if (!expect('"')) return false;
    for (;;) {
      const int c = take();
      if (c < 0) return false;
      if (c == '"') return true;
      if (c < 0x20) return false;
      if (c != '\\') {
        if (key) {
          if (c < 0x80) {
            key->push(static_cast<char>(c));
          } else {
            key->push_utf8(0xFFFD);
          }
        }
        continue;
      }
      escaped = true;
      const int e = take();
      char32_t cp;
      switch (e) {
        case '"': cp = '"'; break;
        case '\\': cp = '\\'; break;
        case '/': cp = '/'; break;
        case 'b': cp = '\b'; break;
        case 'f': cp = '\f'; break;
        case 'n': cp = '\n'; break;
        case 'r': cp = '\r'; break;
        case 't': cp = '\t'; break;
        case 'u': {
          if (!hex4(cp)) return false;
          if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            char32_t low;
            if (take() != '\\' || take() != 'u' || !hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          break;
        }
        default: return false;
      }
      if (key) key->push_utf8(cp);
    }
  }

  bool literal(std::string_view word) {
    for (char w : word) {
      if (take() != static_cast<unsigned char>(w)) return false;
    }
    return true;
  }

  bool digits() {
    const int c = peek();
    if (c < '0' || c > '9') return false;
    while (peek() >= '0' && peek() <= '9') ++pos_;
    return true;
  }

  bool number() {
    expect('-');
    if (peek() == '0') {
      ++pos_;
    } else if (!digits()) {
      return false;
    }
    if (peek() == '.') {
      ++pos_;
      if (!digits()) return false;
    }
    if (peek() == 'e' || peek() == 'E') {
      ++pos_;
      if (peek() == '+' || peek() == '-') ++pos_;
      if (!digits()) return false;
    }
    return true;
  }

  // Any JSON value, checked and passed over.
  bool skip_value(int depth) {
    ws();
    const int c = peek();
    bool escaped;
    switch (c) {
      case '"': return string(nullptr, escaped);
      case 't': return literal("true");
      case 'f': return literal("false");
      case 'n': return literal("null");
      case '{': {
        if (depth >= kMaxDepth) return false;
        ++pos_;
        ws();
        if (expect('}')) return true;
        for (;;) {
          ws();
          if (!string(nullptr, escaped)) return false;
          ws();
          if (!expect(':')) return false;
          if (!skip_value(depth + 1)) return false;
          ws();
          if (expect('}')) return true;
          if (!expect(',')) return false;
        }
      }
      case '[': {
        if (depth >= kMaxDepth) return false;
        ++pos_;
        ws();
        if (expect(']')) return true;
        for (;;) {
          if (!skip_value(depth + 1)) return false;
          ws();
          if (expect(']')) return true;
          if (!expect(',')) return false;
        }
      }
      default: return (c == '-' || (c >= '0' && c <= '9')) && number();
    }
  }

  // A text field: null leaves it absent, a string without escapes makes it
  // present, anything else fails.
  bool text_field(bool& present) {
    ws();
    if (peek() == 'n') return literal("null");
    bool escaped;
    if (!string(nullptr, escaped) || escaped) return false;
    present = true;
    return true;
  }

  // A field that takes any value; only null leaves it absent.
  bool any_field(bool& present, int depth) {
    ws();
    if (peek() == 'n') return literal("null");
    if (!skip_value(depth)) return false;
    present = true;
    return true;
  }

  bool certificate_field(Probe& probe, bool& present, int depth) {
    ws();
    const int c = peek();
    if (c == 'n') return literal("null");
    std::array<bool, 4> fields{};
    bool ok;
    if (c == '{') {
      ok = object(kCertificateKeys, depth, [&](std::size_t i) { return text_field(fields[i]); });
    } else if (c == '[') {
      ok = fixed_array(4, depth, [&](std::size_t i) { return text_field(fields[i]); });
    } else {
      return false;
    }
    if (!ok) return false;
    present = true;
    for (bool f : fields) probe.certificate_has_field = probe.certificate_has_field || f;
    return true;
  }

  bool probe_field(Probe& probe, std::size_t i, int depth) {
    switch (i) {
      case kCertificate: return certificate_field(probe, probe.present[i], depth);
      case kCertChainFuids:
      case kClientCertChainFuids: return any_field(probe.present[i], depth);
      default: return text_field(probe.present[i]);
    }
  }

  bool probe_object(Probe& probe) {
    return object(kFieldKeys, 0, [&](std::size_t i) { return probe_field(probe, i, 1); });
  }
  bool probe_array(Probe& probe) {
    return fixed_array(kFieldCount, 0, [&](std::size_t i) { return probe_field(probe, i, 1); });
  }

  // An object whose members named in `keys` go to `on_key`, each at most
  // once; other members are checked and passed over.
  template <std::size_t N, class OnKey>
  bool object(const std::array<std::string_view, N>& keys, int depth, OnKey&& on_key) {
    if (depth >= kMaxDepth || !expect('{')) return false;
    std::array<bool, N> seen{};
    ws();
    if (expect('}')) return true;
    for (;;) {
      ws();
      KeyBuffer key;
      bool escaped;
      if (!string(&key, escaped)) return false;
      ws();
      if (!expect(':')) return false;
      const std::size_t i = key.find(keys);
      if (i < N) {
        if (seen[i]) return false;
        seen[i] = true;
        if (!on_key(i)) return false;
      } else if (!skip_value(depth + 1)) {
        return false;
      }
      ws();
      if (expect('}')) return true;
      if (!expect(',')) return false;
    }
  }

  // An array of exactly `count` elements, each given to `on_element`.
  template <class OnElement> bool fixed_array(std::size_t count, int depth, OnElement&& on_element) {
    if (depth >= kMaxDepth || !expect('[')) return false;
    ws();
    if (expect(']')) return count == 0;
    for (std::size_t i = 0;; ++i) {
      if (i >= count) return false;
      if (!on_element(i)) return false;
      ws();
      if (expect(']')) return i + 1 == count;
      if (!expect(',')) return false;
    }
  }

  std::string_view s_;
  std::size_t pos_ = 0;
  bool fold_;
};

std::optional<NetworkLogType> decide(const LineReader::Probe& p) {
  if (p.present[kFingerprint] || (p.present[kCertificate] && p.certificate_has_field)) {
    return NetworkLogType::X509;
  }
  if (p.present[kCertChainFuids] || p.present[kClientCertChainFuids] || p.present[kValidationStatus] ||
      p.present[kServerName] || p.present[kCipher]) {
    return NetworkLogType::Tls;
  }
  if (p.present[kMethod]) return NetworkLogType::Http;
  if (p.present[kQuery]) return NetworkLogType::Dns;
  return std::nullopt;
}

std::optional<NetworkLogType> detect(std::string_view text, bool fold) {
  std::size_t begin = 0;
  for (std::size_t n = 0; n < kMaxLines && begin < text.size(); ++n) {
    std::size_t nl = text.find('\n', begin);
    std::string_view line;
    if (nl == std::string_view::npos) {
      line = text.substr(begin);
      begin = text.size();
    } else {
      line = text.substr(begin, nl - begin);
      begin = nl + 1;
    }
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line.remove_prefix(white_space_prefix(line));
    if (line.empty()) continue;
    LineReader reader(line, fold);
    LineReader::Probe probe;
    if (!reader.read_probe(probe)) continue;
    if (auto kind = decide(probe)) return kind;
  }
  return std::nullopt;
}

}  // namespace

std::optional<NetworkLogType> detect_network_log_type(std::string_view text) { return detect(text, false); }

std::optional<NetworkLogType> detect_network_log_type_folded(std::string_view bytes) { return detect(bytes, true); }

}  // namespace quendrel::engine
