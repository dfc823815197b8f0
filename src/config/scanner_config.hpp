#pragma once
// The effective configuration of one run, as a tree of small records. The
// configuration file is flat: every stored field is one top-level key.
//
// Default construction gives the configuration defaults (what a new file is
// written with); `empty()` gives the command-line form, in which an option
// that is not given holds no value and so never overrides the file.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "common/uuid.hpp"
#include "config/config_value.hpp"
#include "sinks/tls_config.hpp"

namespace quendrel::config {

using common::Uuid;

enum class DalImpl : std::uint8_t {
  SyncStatelessFilesystemTraversal,
  AsyncStatelessFilesystemTraversal,
  StatefulFilesystemTraversal,
  LongRunnerFsNotify,
};
inline constexpr std::array<DalImpl, 4> kAllDalImpls = {
    DalImpl::SyncStatelessFilesystemTraversal,
    DalImpl::AsyncStatelessFilesystemTraversal,
    DalImpl::StatefulFilesystemTraversal,
    DalImpl::LongRunnerFsNotify,
};
// The name used in the file and the text form.
std::string_view text_name(DalImpl v);
std::string_view json_name(DalImpl v);
std::optional<DalImpl> dal_impl_from_name(std::string_view name);
// The command-line spelling: the name with a lower-case first letter.
std::string_view cli_name(DalImpl v);
std::optional<DalImpl> dal_impl_from_cli_name(std::string_view name);

enum class CryptographicMetadataTypes : std::uint8_t { SymmetricKey, PublicKey, PrivateKey, Certificate };
std::string_view text_name(CryptographicMetadataTypes v);
std::string_view json_name(CryptographicMetadataTypes v);

enum class Dummy : std::uint8_t { One, Two, Three };
std::string_view text_name(Dummy v);
std::string_view json_name(Dummy v);

struct LogConfig {
  static constexpr std::string_view kName = "LogConfig";
  std::optional<Dummy> dummy;

  static LogConfig empty() { return {}; }
  template <class V> void fields(V& v) const { v("dummy", dummy); }
  friend bool operator==(const LogConfig&, const LogConfig&) = default;
};

struct CommonFilesystemTraversalOptions {
  static constexpr std::string_view kName = "CommonFilesystemTraversalOptions";
  std::vector<std::string> included_root_paths{"/etc"};
  std::vector<std::string> excluded_path_regexes;

  static CommonFilesystemTraversalOptions empty() {
    CommonFilesystemTraversalOptions o;
    o.included_root_paths.clear();
    return o;
  }
  template <class V> void fields(V& v) const {
    v("included_root_paths", included_root_paths);
    v("excluded_path_regexes", excluded_path_regexes);
  }
  friend bool operator==(const CommonFilesystemTraversalOptions&, const CommonFilesystemTraversalOptions&) = default;
};

struct DalConfig {
  static constexpr std::string_view kName = "DalConfig";
  std::optional<DalImpl> dal_impl = DalImpl::AsyncStatelessFilesystemTraversal;
  CommonFilesystemTraversalOptions common_options;

  static DalConfig empty() {
    DalConfig d;
    d.dal_impl.reset();
    d.common_options = CommonFilesystemTraversalOptions::empty();
    return d;
  }
  template <class V> void fields(V& v) const {
    v("dal_impl", dal_impl);
    v("common_options", common_options);
  }
  friend bool operator==(const DalConfig&, const DalConfig&) = default;
};

// Both rates are never 0 when present.
struct ThrottlingOptions {
  static constexpr std::string_view kName = "ThrottlingOptions";
  std::optional<std::uint32_t> maximum_traversed_files_per_second;
  std::optional<std::uint32_t> maximum_inspected_files_per_second;

  static ThrottlingOptions empty() { return {}; }
  template <class V> void fields(V& v) const {
    v("maximum_traversed_files_per_second", maximum_traversed_files_per_second);
    v("maximum_inspected_files_per_second", maximum_inspected_files_per_second);
  }
  friend bool operator==(const ThrottlingOptions&, const ThrottlingOptions&) = default;
};

struct RuntimeConfig {
  static constexpr std::string_view kName = "RuntimeConfig";
  std::uint16_t runtime_threads = 0;

  static RuntimeConfig empty() { return {}; }
  template <class V> void fields(V& v) const { v("runtime_threads", runtime_threads); }
  friend bool operator==(const RuntimeConfig&, const RuntimeConfig&) = default;
};

struct ScanningOptions {
  static constexpr std::string_view kName = "ScanningOptions";
  std::optional<bool> network_scan_enabled = false;    // network scans are disabled by default
  std::optional<bool> filesystem_scan_enabled = true;  // filesystem scans are enabled by default

  static ScanningOptions empty() {
    ScanningOptions s;
    s.network_scan_enabled.reset();
    s.filesystem_scan_enabled.reset();
    return s;
  }
  template <class V> void fields(V& v) const {
    v("network_scan_enabled", network_scan_enabled);
    v("filesystem_scan_enabled", filesystem_scan_enabled);
  }
  friend bool operator==(const ScanningOptions&, const ScanningOptions&) = default;
};

struct LogicConfig {
  static constexpr std::string_view kName = "LogicConfig";
  std::vector<CryptographicMetadataTypes> wanted_metadata{
      CryptographicMetadataTypes::SymmetricKey, CryptographicMetadataTypes::PublicKey,
      CryptographicMetadataTypes::PrivateKey, CryptographicMetadataTypes::Certificate};
  ThrottlingOptions throttling_options;
  RuntimeConfig runtime;
  ScanningOptions enabled_scans;

  static LogicConfig empty() {
    LogicConfig l;
    l.wanted_metadata.clear();
    l.throttling_options = ThrottlingOptions::empty();
    l.runtime = RuntimeConfig::empty();
    l.enabled_scans = ScanningOptions::empty();
    return l;
  }
  template <class V> void fields(V& v) const {
    v("wanted_metadata", wanted_metadata);
    v("throttling_options", throttling_options);
    v("runtime", runtime);
    v("enabled_scans", enabled_scans);
  }
  friend bool operator==(const LogicConfig&, const LogicConfig&) = default;
};

struct AccumulatorSinkConfig {
  static constexpr std::string_view kName = "AccumulatorSinkConfig";
  std::optional<sinks::TlsConfig> tls = sinks::TlsConfig{};
  std::string host = "127.0.0.1";
  std::uint16_t port = 1234;

  template <class V> void fields(V& v) const {
    v("tls", tls);
    v("host", host);
    v("port", port);
  }
  friend bool operator==(const AccumulatorSinkConfig&, const AccumulatorSinkConfig&) = default;
};

struct CommonSinkOptions {
  static constexpr std::string_view kName = "CommonSinkOptions";
  // Drawn afresh whenever the record is built, so every run has its own.
  Uuid agent_group_id = Uuid::new_v4();

  template <class V> void fields(V& v) const { v("agent_group_id", agent_group_id); }
  friend bool operator==(const CommonSinkOptions&, const CommonSinkOptions&) = default;
};

struct SinkConfig {
  static constexpr std::string_view kName = "SinkConfig";
  bool send_to_stdout = false;
  std::optional<std::string> send_to_local_file;
  std::optional<AccumulatorSinkConfig> send_to_accumulator_server = AccumulatorSinkConfig{};
  CommonSinkOptions common_options;

  template <class V> void fields(V& v) const {
    v("send_to_stdout", send_to_stdout);
    v("send_to_local_file", send_to_local_file);
    v("send_to_accumulator_server", send_to_accumulator_server);
    v("common_options", common_options);
  }
  friend bool operator==(const SinkConfig&, const SinkConfig&) = default;
};

struct ScannerConfig {
  static constexpr std::string_view kName = "ScannerConfig";
  std::string config_file_path;
  LogConfig log;
  DalConfig dal;
  LogicConfig logic;
  SinkConfig sink;

  template <class V> void fields(V& v) const {
    v("config_file_path", config_file_path);
    v("log", log);
    v("dal", dal);
    v("logic", logic);
    v("sink", sink);
  }
  friend bool operator==(const ScannerConfig&, const ScannerConfig&) = default;

  // The stored fields as the file's flat key list, in file order.
  config::KeyValues to_key_values() const;
  // Rebuilds a configuration from the entries of a file's root map. Fields
  // that are not stored take their after-reading values.
  static common::Result<ScannerConfig, config::CodecError> from_key_values(const config::KeyValues& entries,
                                                                           config::Dialect dialect);
};

}  // namespace quendrel::config

namespace quendrel::common {
// The configuration's text forms are compiled once, in scanner_config.cpp.
extern template void append_text<config::ScannerConfig>(std::string&, const config::ScannerConfig&, bool);
}  // namespace quendrel::common
