/*
 * Holds the configuration documents as embedded text in a Rust-like record notation and lists them
 * in CONFIGS_DIR_SRC. documented_config_models in the loader joins the file entries in table
 * order. It deletes every line beginning with "//!", "mod ", "pub use ", "use " or "#", cuts out
 * each impl block and squeezes runs of blank lines. What reaches the file's documentation block is
 * therefore the struct and enum declarations, with their "///" comments and trailing "//
 * flattened" and "// not stored" notes. In RON output a space is put between any adjacent "*" and
 * "/". In YAML output every line gets a "# " prefix.
 */
#include "config/config_docs.hpp"

namespace quendrel::config {
namespace {

using config::EmbeddedEntry;

// The "//!" heading, the "use" line, both attribute lines and the impl Default block are all
// stripped. The "}" closing the impl stands at column 0, while its inner braces are indented. That
// is what makes the block removal stop at the right brace.
constexpr std::string_view kDalConfig = R"DOC(//! The directory walk: which walker runs, and over which trees.

use super::scanner_config::Flattened;

/// Data Access Layer configurations
#[config_record]
pub struct DalConfig {
    pub dal_impl: Option<DalImpl>,
    pub common_options: CommonFilesystemTraversalOptions, // flattened: its fields are top-level keys
}

impl Default for DalConfig {
    fn default() -> Self {
        Self { dal_impl: Some(DalImpl::AsyncStatelessFilesystemTraversal), common_options: Default::default() }
    }
}

/// The implementations available for traversing the filesystems
#[config_enum]
pub enum DalImpl {
    /// EXPERIMENTAL: always re-scans all the filesystem using the synchronous directory-walking APIs.
    /// It is 2.5x faster than `AsyncStatelessFilesystemTraversal` for the directory traversal alone,
    /// but it needs at least 2 worker threads of the async runtime: without them there is
    /// no effective concurrency, and it may be 10x slower.
    SyncStatelessFilesystemTraversal,
    /// The recommended "stateless" implementation -- always re-scans all the filesystem using the asynchronous APIs.
    AsyncStatelessFilesystemTraversal,
    /// Keeps a "state" datastore and only re-scans new or changed files.
    /// Trades off opening scanned files everytime for having a local datastore
    /// to consult if re-reading them is really necessary.\
    /// This might reduce the traffic when scanning huge network shares.
    StatefulFilesystemTraversal,
    /// Only useful for long-runners -- do a `StatelessFilesystemTraversal` then
    /// uses the OS FS Notify APIs to detect changed files.\
    /// This is the preferred implementation if the process is a long-runner:
    /// when it is able to perform several scans between restarts.
    LongRunnerFsNotify,
}

#[config_record]
pub struct CommonFilesystemTraversalOptions {
    /// One or more paths to scan for cryptographic material
    pub included_root_paths: Vec<String>,
    /// One or more regular expressions that, if matched, will exclude the path from the scan
    pub excluded_path_regexes: Vec<String>,
}

impl Default for CommonFilesystemTraversalOptions {
    fn default() -> Self {
        Self { included_root_paths: vec!["/etc".into()], excluded_path_regexes: vec![] }
    }
}
)DOC";

// Only the struct, with its field note, and the three-variant enum survive stripping. The "#"
// attribute lines are removed.
constexpr std::string_view kLogConfig = R"DOC(//! The handling of the program's log messages.

/// Specifies what the application should do with its log messages
#[config_record]
pub struct LogConfig {
    pub dummy: Option<Dummy>, // not stored in this file
}

#[config_enum]
pub enum Dummy {
    One,
    Two,
    Three,
}
)DOC";

// Four records survive with their "///" text. The "NOTE" line is a "///" line too, so it reaches
// the reader as written. The ScanningOptions impl is removed, and with it the defaults it shows.
constexpr std::string_view kLogicConfig = R"DOC(//! The scan logic: what is looked for, how fast, and which scans run.

use super::runtime_config::RuntimeConfig;

#[config_record]
pub struct LogicConfig {
    pub wanted_metadata: Vec<CryptographicMetadataTypes>, // not stored in this file
    pub throttling_options: ThrottlingOptions, // flattened: its fields are top-level keys
    pub runtime: RuntimeConfig, // not stored in this file
    pub enabled_scans: ScanningOptions, // flattened: its fields are top-level keys
}

/// NOTE: Keep the variants in sync with [scanner_core_traits::CryptographicMetadata]
#[config_enum]
pub enum CryptographicMetadataTypes {
    /// Attempt to detect symmetric keys in selected files, configurations, and key stores
    SymmetricKey,
    /// Attempt to detect public keys in selected files, configurations, and key stores
    PublicKey,
    /// Attempt to detect private keys in selected files, configurations, and key stores
    PrivateKey,
    /// Attempt to detect certificates in selected locations and files
    Certificate,
}

#[config_record]
pub struct ThrottlingOptions {
    /// Restricts the maximum rate at which the filesystem is traversed, so to reduce the IO required for scanning.\
    /// Set it to 100 to keep the process at sub-1% CPU usage.
    pub maximum_traversed_files_per_second: Option<NonZeroU32>,
    /// Restricts the maximum rate at which files (that appear to be of interest) are opened and analyzed,
    /// which may help to reduce both the RAM and CPU required by the scanning process. \
    /// Set it to 5 to keep the process at sub-1% CPU usage and RAM below 10MiB usage.
    pub maximum_inspected_files_per_second: Option<NonZeroU32>,
}

#[config_record]
pub struct ScanningOptions {
    pub network_scan_enabled: Option<bool>,
    pub filesystem_scan_enabled: Option<bool>,
}

impl Default for ScanningOptions {
    fn default() -> Self {
        Self {
            network_scan_enabled: Some(false),   // network scans are disabled by default
            filesystem_scan_enabled: Some(true), // filesystem scans are enabled by default
        }
    }
}
)DOC";

// Every line here begins with "//!", "mod " or "pub use ", so this document adds only line breaks.
// collapse_blank_lines then folds these into the surrounding blank line.
constexpr std::string_view kMod = R"DOC(//! The configuration records, one document per concern.

mod dal_config;
mod log_config;
mod logic_config;
mod runtime_config;
mod scanner_config;
mod sink_config;
mod webhook_config;

pub use dal_config::*;
pub use log_config::*;
pub use logic_config::*;
pub use runtime_config::*;
pub use scanner_config::*;
pub use sink_config::*;
)DOC";

// The root record. Its trailing notes tell the reader which nested records have their fields
// written at the top level of the file.
constexpr std::string_view kScannerConfig = R"DOC(//! The root of the configuration: one record per concern.

use super::*;

/// Shared configs for all the Filesystem Scanner CLI Applications
#[root_config]
pub struct ScannerConfig {
    pub config_file_path: String, // not stored in this file
    pub log: LogConfig, // not stored in this file
    pub dal: DalConfig, // flattened: its fields are top-level keys
    pub logic: LogicConfig, // flattened: its fields are top-level keys
    pub sink: SinkConfig, // flattened: its fields are top-level keys
}
)DOC";

constexpr std::string_view kSinkConfig = R"DOC(//! Where the scanned metadata goes.

use super::tls::TlsConfig;

#[config_record]
pub struct SinkConfig {
    /// If present, will activate the "stdout sink"
    pub send_to_stdout: bool,
    /// If present, will activate the "file writer sink"
    pub send_to_local_file: Option<String>,
    /// If present, will activate the "accumulator server sink"
    pub send_to_accumulator_server: Option<AccumulatorSinkConfig>, // flattened: its fields are top-level keys
    pub common_options: CommonSinkOptions, // not stored in this file
}

#[config_record]
pub struct CommonSinkOptions {
    /// The agent group UUID this instance belongs to, as registered in the Filesystem Scanner Accumulator
    pub agent_group_id: Uuid,
}

impl Default for CommonSinkOptions {
    fn default() -> Self {
        Self { agent_group_id: Uuid::new_v4() }
    }
}

/// Specifies the target places where the scanned metadata may go
#[config_record]
pub struct AccumulatorSinkConfig {
    /// If present, implies HTTPS
    pub tls: Option<TlsConfig>, // flattened: its fields `ca_file` and `identity_file` are top-level keys
    /// host (or IP address) of the machine where the `quendrel-scanner` is running
    pub host: String,
    /// port where the `quendrel-scanner` is configured to spawn the HTTPS server for
    /// filesystem scanner -- this is the port where the "fs-accumulator" service will bind to
    pub port: u16,
}

impl Default for AccumulatorSinkConfig {
    fn default() -> Self {
        Self { tls: Some(Default::default()), host: "127.0.0.1".into(), port: 1234 }
    }
}
)DOC";

// It follows sink_config in the table, so it is rendered after it rather than in name order.
constexpr std::string_view kRuntimeConfig = R"DOC(//! The asynchronous runtime.

/// Configuration of the asynchronous runtime that runs the program's asynchronous operations
#[config_record]
pub struct RuntimeConfig {
    /// The number of threads to dedicate to async tasks -- if not 1, make it no greater than the number of CPUs.
    /// Set it to 0 to use all available CPUs the process has access to
    pub runtime_threads: u16, // not stored in this file
}
)DOC";

// It consists only of a "//!" line, so nothing of it remains after stripping.
constexpr std::string_view kWebhookConfig = R"DOC(//! Reserved for the configuration of webhook notifications.
)DOC";

}  // namespace

// Eight file entries and no folders. documented_config_models skips any entry that is not a file,
// and the order here is the order of the rendered documentation. The array size must match the
// extern declaration in config_docs.hpp.
const std::array<EmbeddedEntry, 8> CONFIGS_DIR_SRC = {{
    {EmbeddedEntry::Kind::File, "dal_config", kDalConfig, {}},
    {EmbeddedEntry::Kind::File, "log_config", kLogConfig, {}},
    {EmbeddedEntry::Kind::File, "logic_config", kLogicConfig, {}},
    {EmbeddedEntry::Kind::File, "mod", kMod, {}},
    {EmbeddedEntry::Kind::File, "scanner_config", kScannerConfig, {}},
    {EmbeddedEntry::Kind::File, "sink_config", kSinkConfig, {}},
    {EmbeddedEntry::Kind::File, "runtime_config", kRuntimeConfig, {}},
    {EmbeddedEntry::Kind::File, "webhook_config", kWebhookConfig, {}},
}};

}  // namespace quendrel::config
