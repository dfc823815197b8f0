/*
 * Chooses a codec from the file extension, reads and writes the configuration text, and builds the
 * documentation appended after the serialised root map. Loading calls read_text_file, which gives
 * no text for a missing file and rejects oversized or non-UTF-8 content. It then calls
 * deserialize_text, which parses only the part before the first dead-letter marker. Saving calls
 * serialize_text, which writes the root map and then the docs as a RON block comment or as "# "
 * lines, and then write_text_file. documented_config_models turns the embedded documents into
 * those docs through a fixed series of text passes.
 */
#include "config/loader.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/utf8.hpp"
#include "config/dead_letters.hpp"
#include "config/ron.hpp"
#include "config/yaml.hpp"
#include "platform/fd.hpp"
#include "platform/file_reader.hpp"

namespace quendrel::config {

namespace {

// Each rule heads the docs block in its format and ends with a line break.
constexpr std::string_view kRonRule = "///////////////////////////// DOCS //////////////////////////////\n";
constexpr std::string_view kYamlRule = "############################# DOCS ##############################\n";

// A RON block comment ends at "*/" and nests at "/*": a space between every
// adjacent '*' and '/' keeps any text inside the one comment it belongs to.
void append_comment_safe(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (i + 1 < text.size() && ((text[i] == '*' && text[i + 1] == '/') || (text[i] == '/' && text[i + 1] == '*')))
      out += ' ';
  }
}

// Every line start of the text, including the very end after a final "\n",
// gets the comment prefix.
void append_yaml_comment(std::string& out, std::string_view text) {
  // Example: "x\n" gives "# x\n# ", ending in a bare prefix.
  out += "# ";
  for (char c : text) {
    out += c;
    if (c == '\n') out += "# ";
  }
}

// -------------------------------------------------------- documentation

bool line_starts(std::string_view s, std::size_t nl, std::string_view prefix) {
  // nl must be an index inside s. substr(nl + 1) is empty when the break is the last character, so
  // nothing matches there.
  return s.substr(nl + 1).starts_with(prefix);
}

// Removes every "\n" + prefix + rest of its line (the line's own "\n" stays).
std::string remove_lines(std::string_view s, std::initializer_list<std::string_view> prefixes) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    bool removed = false;
    // Only a line preceded by a break is tested, so the very first line of s is never removed. The
    // removed span stops before the line's own break, which then separates the lines on either
    // side.
    if (s[i] == '\n') {
      for (auto p : prefixes) {
        if (line_starts(s, i, p)) {
          const auto end = s.find('\n', i + 1);
          i = end == std::string_view::npos ? s.size() : end;
          removed = true;
          break;
        }
      }
    }
    if (!removed) out += s[i++];
  }
  return out;
}

// An implementation block: from the line break before a line starting
// "impl " to the nearest later "}" that stands first on a line, plus the line
// break right after it; replaced by one line break.
std::string remove_impl_blocks(std::string_view s) {
  constexpr std::string_view kOpen = "\nimpl ";
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    if (s.substr(i).starts_with(kOpen)) {
      const auto close = s.find("\n}", i + kOpen.size());
      if (close == std::string_view::npos) {
        out.append(s.substr(i));  // no later block end: nothing more can match
        break;
      }
      // The break after the brace is swallowed too. The single break added below replaces the
      // whole span and keeps the text before and after on separate lines.
      std::size_t end = close + 2;
      if (end < s.size() && s[end] == '\n') ++end;
      out += '\n';
      i = end;
      continue;
    }
    out += s[i++];
  }
  return out;
}

std::string collapse_blank_lines(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    // Example: "a\n\n\n\nb" becomes "a\n\nb", while a single break is copied as it is.
    if (s[i] == '\n' && i + 1 < s.size() && s[i + 1] == '\n') {
      while (i < s.size() && s[i] == '\n') ++i;
      out += "\n\n";
      continue;
    }
    out += s[i++];
  }
  return out;
}

common::IoError io_error_from_errno(int code) { return common::IoError::from_errno(code); }

}  // namespace

std::optional<std::string> ext_with_dot(const std::filesystem::path& path) {
  const std::string& s = path.native();
  // The last component, ignoring empty and "." components as a path
  // library normalises them; a final ".." has no file name.
  std::string_view name;
  std::size_t end = s.size();
  for (;;) {
    while (end > 0 && s[end - 1] == '/') --end;
    if (end == 0) return std::nullopt;
    const auto slash = s.rfind('/', end - 1);
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    name = std::string_view(s).substr(start, end - start);
    // Example: "conf/app.yaml/./" skips the trailing slash and the ".", giving the name "app.yaml"
    // and the result ".yaml".
    if (name != ".") break;
    end = start;
  }
  if (name == "..") return std::nullopt;
  if (!common::is_valid_utf8(name)) return std::nullopt;
  const auto dot = name.rfind('.');
  // Only the last dot counts: "x.tar.gz" yields ".gz".
  if (dot == std::string_view::npos) return std::nullopt;
  return std::string(name.substr(dot));
}

std::string documented_config_models(std::span<const EmbeddedEntry> table) {
  // The leading break lets remove_lines match the first line of the first document, since it only
  // tests lines that follow a break.
  std::string text = "\n";
  for (const EmbeddedEntry& e : table) {
    if (e.kind != EmbeddedEntry::Kind::File) continue;  // folders are not descended
    text += '\n';
    common::append_lossy_utf8(text, e.contents);
  }
  // The passes run in sequence over the whole joined text, so a listed prefix removes its line
  // whichever document it came from. Impl blocks are cut after the attribute lines are already
  // gone.
  text = remove_lines(text, {"//!"});
  text = remove_lines(text, {"mod ", "pub use "});
  text = remove_lines(text, {"use "});
  text = remove_lines(text, {"#"});
  text = remove_impl_blocks(text);
  return collapse_blank_lines(text);
}

std::string path_text_form(const std::filesystem::path& path) {
  std::string out;
  common::append_text_string(out, path.native());  // lossy UTF-8 inside
  return out;
}

namespace detail {

std::string codec_setup_message(const std::filesystem::path& path) {
  return "Failed setting up the automatic codec for the config file " + path_text_form(path);
}

config::Error no_extension_cause() {
  return config::Error::unsupported("Config file without an extension is not supported");
}

common::Result<AutomaticCodec, config::Error> for_file_extension(std::string_view ext) {
  if (ext == ".ron") return AutomaticCodec::Ron;
  if (ext == ".yaml" || ext == ".yml") return AutomaticCodec::Yaml;
  std::string m = "`cli-config`: Unsupported config file extension: '";
  m.append(ext);
  m += "'. Supported extensions are '.ron', '.yaml' and '.yml'";
  return std::unexpected(config::Error::unsupported(std::move(m)));
}

std::string serialize_text(AutomaticCodec codec, const KeyValues& entries, std::string_view docs) {
  std::string out;
  if (codec == AutomaticCodec::Ron) {
    out = ron::write_root_map(entries);
    // Empty docs add nothing, leaving only the root map.
    if (!docs.empty()) {
      out += "\n\n/*\n";
      out += kRonRule;
      append_comment_safe(out, docs);
      out += "\n*/\n";
    }
  } else {
    out = yaml::write_root_map(entries);
    if (!docs.empty()) {
      out += '\n';
      out += kYamlRule;
      append_yaml_comment(out, docs);
    }
  }
  return out;
}

config::Error binding_error(AutomaticCodec codec, std::string_view text, const CodecError& e) {
  std::string m = codec == AutomaticCodec::Ron ? "RON deserialization error for config text '"
                                               : "YAML deserialization error for config text '";
  // The quoted text is the whole input, dead-letter lines included, although only the part before
  // them was parsed.
  m.append(text);
  m += '\'';
  if (codec == AutomaticCodec::Ron) return config::Error{config::RonError{std::move(m), common::AnyError::of(e)}};
  return config::Error{config::YamlError{std::move(m), common::AnyError::of(e)}};
}

common::Result<KeyValues, config::Error> deserialize_text(AutomaticCodec codec, std::string_view text) {
  const std::string_view config = config_text_before_dead_letters(text);
  auto entries = codec == AutomaticCodec::Ron ? ron::read_root_map(config) : yaml::read_root_map(config);
  if (!entries) return std::unexpected(binding_error(codec, text, entries.error()));
  return std::move(*entries);
}

common::Result<std::optional<std::string>, common::IoError> read_text_file(const std::filesystem::path& path) {
  auto bytes = platform::read_whole_file(path.native(), platform::FileKinds::AnyButDirectory);
  if (!bytes) {
    // Opened whatever it is, so the only errors are the system's.
    const int e = bytes.error().os_code;
    // A missing file, or a path through a non-directory, yields success with no text rather than
    // an error.
    if (e == ENOENT || e == ENOTDIR) return std::optional<std::string>{};
    if (e == EFBIG)
      return std::unexpected(
          common::IoError::custom(common::IoErrorKind::FileTooLarge, "the configuration file is larger than 4 GiB"));
    return std::unexpected(io_error_from_errno(e));
  }
  std::string text(bytes->begin(), bytes->end());
  // Validation covers the whole file, dead-letter lines included.
  if (!common::is_valid_utf8(text))
    return std::unexpected(
        common::IoError::custom(common::IoErrorKind::InvalidData, "the configuration file is not valid UTF-8"));
  return std::optional<std::string>(std::move(text));
}

common::Result<void, common::IoError> write_text_file(const std::filesystem::path& path, std::string_view text) {
  // O_TRUNC replaces any previous contents, and the process umask reduces the 0666 mode.
  platform::Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666));
  if (!fd) return std::unexpected(io_error_from_errno(errno));
  if (const int e = platform::write_all(fd.get(), text); e != 0)
    return std::unexpected(common::IoError::from_write_all(e));
  // A failure reported by close is also returned as the result.
  if (const int e = fd.close(); e != 0) return std::unexpected(io_error_from_errno(e));
  return {};
}

}  // namespace detail
// Explicit instantiations of the header's templates for ScannerConfig, compiled in this unit.
template common::Result<void, config::Error> save_to_file<ScannerConfig>(const ScannerConfig&,
                                                                         const std::filesystem::path&, std::string_view,
                                                                         std::string_view);
template common::Result<ScannerConfig, config::Error> load_or_create_default<ScannerConfig>(
    const std::filesystem::path&, std::string_view);

}  // namespace quendrel::config
