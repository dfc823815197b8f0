// The process entry: banner, configuration (command line, file, merge,
// optional dump and rewrite), host identity, then the scan.

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/cli_scanner.hpp"
#include "app/host_info.hpp"
#include "app/process.hpp"
#include "app/startup.hpp"
#include "common/io_error.hpp"
#include "common/render.hpp"
#include "common/utf8.hpp"
#include "config/config_docs.hpp"
#include "config/dead_letters.hpp"
#include "config/error.hpp"
#include "config/loader.hpp"
#include "engine/content_readers.hpp"
#include "engine/decoding/openssl.hpp"
#include "platform/cpu_count.hpp"

namespace {

using quendrel::config::CliExit;
using quendrel::config::Error;
using quendrel::config::ScannerCli;
using quendrel::config::ScannerConfig;

// Help, version and usage errors: the parser's text as it is, then its code.
[[noreturn]] void end_with(const CliExit& exit) {
  if (exit.code == quendrel::app::kExitStopped) quendrel::app::stop_at_once(quendrel::config::kMissingProgramName);
  (void)quendrel::app::write_text(exit.stream == quendrel::config::OutputStream::Stdout ? STDOUT_FILENO : STDERR_FILENO,
                                  exit.text);
  quendrel::app::exit_process(exit.code);
}

std::filesystem::path config_file_path(std::span<const std::string> argv) {
  auto path = quendrel::config::get_config_file_path(argv);
  if (!path) end_with(path.error());
  return std::move(*path);
}

ScannerCli parse_cli(std::span<const std::string> argv) {
  auto cli = quendrel::config::parse_cmdline_args(argv);
  if (!cli) end_with(cli.error());
  return std::move(*cli);
}

std::tm local_now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  return local;
}

// Moves the configuration file aside and writes the effective one in its
// place, with a header telling where the old one went. The dead-letter lines
// move over as they stand, so the files they name stay skipped.
quendrel::common::Result<void, Error> rewrite_config_file(std::span<const std::string> argv,
                                                          const std::filesystem::path& path, std::string_view docs,
                                                          const ScannerConfig& merged) {
  std::filesystem::path backup = path;
  backup += "~";
  const std::string time_text = quendrel::app::rewrite_time_text(local_now());
  const ScannerCli cli = parse_cli(argv);
  auto previous = quendrel::config::load_or_create_default<ScannerConfig>(path, docs);
  if (!previous) return std::unexpected(std::move(previous.error()));
  const std::string header =
      quendrel::app::rewrite_header(time_text, quendrel::config::path_text_form(backup), cli, *previous);
  auto previous_text = quendrel::config::detail::read_text_file(path);
  if (!previous_text) {
    return std::unexpected(
        Error::loading("Error loading config from " + quendrel::config::path_text_form(path), previous_text.error()));
  }
  const std::string dead_letters(quendrel::config::dead_letter_lines(previous_text->value_or(std::string())));

  if (::rename(path.c_str(), backup.c_str()) != 0) {
    const quendrel::common::IoError cause = quendrel::common::IoError::from_errno(errno);
    return std::unexpected(Error::saving("Error rewriting the config file " + quendrel::config::path_text_form(path) +
                                             " with a new effective configuration: the file couldn't be renamed to " +
                                             quendrel::config::path_text_form(backup),
                                         cause));
  }
  return quendrel::config::save_to_file(merged, path, header, dead_letters);
}

// Steps of the configuration that may fail: load, merge, dump, rewrite.
quendrel::common::Result<ScannerConfig, Error> effective_config(std::span<const std::string> argv, ScannerCli cli,
                                                                std::string_view docs) {
  const std::filesystem::path path = config_file_path(argv);
  auto loaded = quendrel::config::load_or_create_default<ScannerConfig>(path, docs);
  if (!loaded) return std::unexpected(std::move(loaded.error()));

  const bool show = cli.show_effective_config;
  const bool write = cli.write_effective_config;
  ScannerConfig merged = quendrel::config::merge_cmdline_args_with_configs(std::move(cli), std::move(*loaded));

  if (show) {
    std::string dump = "EFFECTIVE PROGRAM CONFIGURATION: ";
    quendrel::common::append_text(dump, merged, true);
    dump += "\n\n";
    if (auto written = quendrel::app::write_text(STDERR_FILENO, dump); !written) {
      return std::unexpected(
          Error::loading("Error dumping the Effective Program Configuration to stderr", written.error()));
    }
  }
  if (write) {
    if (auto rewritten = rewrite_config_file(argv, path, docs, merged); !rewritten) {
      return std::unexpected(std::move(rewritten.error()));
    }
  }
  return merged;
}

// Runs the whole program on the calling thread. Help, version and usage
// errors end the process from inside; every other failure is the returned
// error text. `argv` is the whole argument list, program name first.
quendrel::common::Result<void, std::string> run(std::span<const std::string> argv) {
  (void)quendrel::app::write_text(STDOUT_FILENO, "quendrel-fs-scanner.exe starting...\n");

  const std::filesystem::path resolved = config_file_path(argv);
  const std::string path_text = quendrel::common::lossy_utf8(resolved.native());
  const std::string docs = quendrel::config::documented_config_models(quendrel::config::CONFIGS_DIR_SRC);
  ScannerCli cli = parse_cli(argv);

  auto config = effective_config(argv, std::move(cli), docs);
  if (!config) return std::unexpected("Error while merging configs & cmd line args: " + config.error().text_form());
  config->config_file_path = path_text;

  const quendrel::app::LocalMachineFetcher fetcher;
  auto host = fetcher.fetch_host_info();
  if (!host) return std::unexpected("Error while fetching host machine info: " + host.error().text_form());

  using Reader = quendrel::engine::CachedFileReader<quendrel::engine::PosixUncachedFileReader>;
  auto factory = [](std::string_view path) -> std::unique_ptr<quendrel::engine::ContentReader> {
    return std::make_unique<Reader>(quendrel::engine::PosixUncachedFileReader(std::string(path)));
  };
  // One extraction worker per CPU the process may run on, up to a few: the
  // walk and the ordered hand-over to the sink limit what more would give.
  // (`runtime_threads` plays no part: it is read and shown, never applied.)
  constexpr std::size_t kMaxWorkers = 8;
  quendrel::app::ScanOptions options;
  options.pipeline.workers = std::min(quendrel::platform::usable_cpu_count(), kMaxWorkers);
  auto metrics = quendrel::app::scan(std::move(*config), std::move(*host), factory, options);
  if (!metrics) return std::unexpected(std::move(metrics.error()));
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything else can touch OpenSSL, and so before the HTTP client
  // sets itself up.
  quendrel::engine::decoding::ensure_openssl_initialised();
  quendrel::app::prepare_process();

  try {
    std::vector<std::string> args;
    args.reserve(argc > 0 ? static_cast<std::size_t>(argc) : 0);
    for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
    auto result = run(args);
    if (!result) {
      (void)quendrel::app::write_text(STDERR_FILENO, quendrel::app::error_line(result.error()));
      quendrel::app::exit_process(quendrel::app::kExitError);
    }
    quendrel::app::exit_process(quendrel::app::kExitOk);
  } catch (const std::exception& e) {
    quendrel::app::stop_at_once(std::string("unexpected failure: ") + e.what());
  } catch (...) {
    quendrel::app::stop_at_once("unexpected failure");
  }
}
