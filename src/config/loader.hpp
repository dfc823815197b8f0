#pragma once
// Keeps a root configuration record in one RON or YAML text file, chosen by
// the file name's extension: load it, create it with the defaults when it is
// missing, save it followed by a documentation block.

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "common/io_error.hpp"
#include "common/render.hpp"
#include "common/result.hpp"
#include "config/config_value.hpp"
#include "config/error.hpp"
#include "config/scanner_config.hpp"

namespace quendrel::config {

// A root configuration: has defaults, presents its stored fields as a flat
// key list, is rebuilt from one, and has a text form.
template <class C>
concept MervoRootConfig = std::default_initializable<C> && requires(const C& c, const KeyValues& kv, Dialect d) {
  { c.to_key_values() } -> std::same_as<KeyValues>;
  { C::from_key_values(kv, d) } -> std::same_as<common::Result<C, CodecError>>;
  { common::to_text(c) } -> std::same_as<std::string>;
};

// One entry of an embedded documentation table: a document, or a folder.
struct EmbeddedEntry {
  enum class Kind : std::uint8_t { File, Dir };
  Kind kind = Kind::File;
  std::string_view name;
  std::string_view contents;
  std::span<const EmbeddedEntry> children;
};

// The extension of the path's file name from its last ".", or nothing.
std::optional<std::string> ext_with_dot(const std::filesystem::path& path);

// The documentation text built from the table's documents, in table order.
std::string documented_config_models(std::span<const EmbeddedEntry> table);

// The text form of a path: lossy UTF-8, quoted and escaped.
std::string path_text_form(const std::filesystem::path& path);

enum class AutomaticCodec : std::uint8_t { Ron, Yaml };

namespace detail {
common::Result<AutomaticCodec, config::Error> for_file_extension(std::string_view ext);
std::string serialize_text(AutomaticCodec codec, const KeyValues& entries, std::string_view docs);
common::Result<KeyValues, config::Error> deserialize_text(AutomaticCodec codec, std::string_view text);
config::Error binding_error(AutomaticCodec codec, std::string_view text, const CodecError& e);

// Whole-file I/O on the path's bytes. A missing file reads as nullopt.
common::Result<std::optional<std::string>, common::IoError> read_text_file(const std::filesystem::path& path);
common::Result<void, common::IoError> write_text_file(const std::filesystem::path& path, std::string_view text);

std::string codec_setup_message(const std::filesystem::path& path);
config::Error no_extension_cause();
}  // namespace detail

// The codec chosen by an extension (with its dot), compared exactly.
struct Codec {
  AutomaticCodec format = AutomaticCodec::Ron;

  static common::Result<Codec, config::Error> for_file_extension(std::string_view ext) {
    auto c = detail::for_file_extension(ext);
    if (!c) return std::unexpected(std::move(c.error()));
    return Codec{*c};
  }

  // The complete file text: the configuration, then the documentation block
  // when `docs` is not empty.
  template <MervoRootConfig C>
  common::Result<std::string, config::Error> serialize_config(const C& config, std::string_view docs) const {
    return detail::serialize_text(format, config.to_key_values(), docs);
  }

  template <MervoRootConfig C> common::Result<C, config::Error> deserialize_config(std::string_view text) const {
    auto entries = detail::deserialize_text(format, text);
    if (!entries) return std::unexpected(std::move(entries.error()));
    auto config = C::from_key_values(*entries, format == AutomaticCodec::Ron ? Dialect::Ron : Dialect::Yaml);
    if (!config) return std::unexpected(detail::binding_error(format, text, config.error()));
    return std::move(*config);
  }
};

// Writes `config` to `path`, followed by the documentation block of `docs`
// and then `trailer` as it stands (dead-letter lines carried over). Nothing
// touches the file until the whole text is ready.
template <MervoRootConfig C>
common::Result<void, config::Error> save_to_file(const C& config, const std::filesystem::path& path,
                                                 std::string_view docs, std::string_view trailer = {}) {
  const auto ext = ext_with_dot(path);
  if (!ext)
    return std::unexpected(config::Error::saving(detail::codec_setup_message(path), detail::no_extension_cause()));
  auto codec = Codec::for_file_extension(*ext);
  if (!codec) return std::unexpected(config::Error::saving(detail::codec_setup_message(path), codec.error()));
  auto text = codec->serialize_config(config, docs);
  if (!text)
    return std::unexpected(
        config::Error::saving("Error serializing config for saving into " + path_text_form(path), text.error()));
  text->append(trailer);
  if (auto written = detail::write_text_file(path, *text); !written)
    return std::unexpected(config::Error::saving("Error saving config into " + path_text_form(path), written.error()));
  return {};
}

// Reads the configuration at `path`; when the file does not exist, writes the
// defaults there with `docs` and returns them. An existing file is never
// modified.
template <MervoRootConfig C>
common::Result<C, config::Error> load_or_create_default(const std::filesystem::path& path, std::string_view docs) {
  const auto ext = ext_with_dot(path);
  if (!ext)
    return std::unexpected(config::Error::loading(detail::codec_setup_message(path), detail::no_extension_cause()));
  auto text = detail::read_text_file(path);
  if (!text)
    return std::unexpected(config::Error::loading("Error loading config from " + path_text_form(path), text.error()));
  if (!*text) {
    C defaults{};
    if (auto saved = save_to_file(defaults, path, docs); !saved) return std::unexpected(std::move(saved.error()));
    return defaults;
  }
  auto codec = Codec::for_file_extension(*ext);
  if (!codec) return std::unexpected(config::Error::loading(detail::codec_setup_message(path), codec.error()));
  auto config = codec->template deserialize_config<C>(**text);
  if (!config)
    return std::unexpected(config::Error::loading(
        "Error deserializing config after loading from " + path_text_form(path), config.error()));
  return std::move(*config);
}

// The program's own configuration is loaded and saved by code compiled once,
// in loader.cpp.
extern template common::Result<void, config::Error> save_to_file<ScannerConfig>(const ScannerConfig&,
                                                                                const std::filesystem::path&,
                                                                                std::string_view, std::string_view);
extern template common::Result<ScannerConfig, config::Error> load_or_create_default<ScannerConfig>(
    const std::filesystem::path&, std::string_view);

}  // namespace quendrel::config
