#include "traversal/watchdog_services.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "common/dead_letter_entry.hpp"
#include "common/io_error.hpp"
#include "common/render.hpp"
#include "common/utf8.hpp"
#include "platform/fd.hpp"
#include "platform/file_reader.hpp"

namespace quendrel::traversal {

void flush_stdio() {
  // Another thread may be inside stdio with the stream locked; flush only
  // what can be flushed without waiting for it.
  for (FILE* f : {stdout, stderr}) {
    if (::ftrylockfile(f) == 0) {
      ::fflush_unlocked(f);
      ::funlockfile(f);
    }
  }
}

void write_and_exit(const std::string& text, int code) {
  (void)platform::write_all(STDERR_FILENO, text);
  flush_stdio();
  ::_exit(code);
}

// The scan's watchdog, compiled here once for every file that holds one.
template class Watchdog<std::uint64_t, std::string, WatchdogHooks>;

}  // namespace quendrel::traversal

namespace quendrel::traversal {

namespace {

using engine::DeadLetterError;
using engine::Error;

constexpr std::string_view kMarker = "\n# dl:";

// The whole file, or nothing when it does not exist.
common::Result<std::string, common::IoError> read_config_text(const std::string& path) {
  auto bytes = platform::read_whole_file(path, platform::FileKinds::AnyButDirectory);
  if (!bytes) {
    // Opened whatever it is, so the only errors are the system's.
    const int err = bytes.error().os_code;
    if (err == ENOENT || err == ENOTDIR) return std::string();
    return std::unexpected(common::IoError::from_errno(err));
  }
  std::string text(bytes->begin(), bytes->end());
  if (!common::is_valid_utf8(text)) {
    return std::unexpected(
        common::IoError::custom(common::IoErrorKind::InvalidData, "stream did not contain valid UTF-8"));
  }
  return text;
}

// Appends `lines` to the file at `path`, created if missing: 0 or what
// failed (see platform::write_all), a failed close included.
int append_to(const std::string& path, std::string_view lines) {
  platform::Fd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666));
  if (!fd) return errno;
  if (const int e = platform::write_all(fd.get(), lines); e != 0) return e;
  return fd.close();
}

}  // namespace

common::Result<std::shared_ptr<DeadLetterManager>, Error> load_dead_letter_list(const std::string& config_file_path) {
  auto text = read_config_text(config_file_path);
  if (!text) return std::unexpected(Error(DeadLetterError{"Can't load the dead-letter list:", text.error()}));
  std::unordered_set<std::string> listed;
  std::size_t pos = text->find(kMarker);
  while (pos != std::string::npos) {
    const std::size_t begin = pos + kMarker.size();
    const std::size_t end = text->find(kMarker, begin);
    listed.insert(common::decode_dead_letter_entry(
        std::string_view(*text).substr(begin, end == std::string::npos ? std::string::npos : end - begin)));
    pos = end;
  }
  return std::make_shared<DeadLetterManager>(config_file_path, std::move(listed));
}

void WatchdogHooks::on_meltdown(std::vector<std::pair<std::uint64_t, std::string>> in_flight) {
  std::vector<std::string> paths;
  paths.reserve(in_flight.size());
  for (auto& [id, path] : in_flight) paths.push_back(std::move(path));

  // The progress line may be on screen without its line end, so the
  // message starts a line of its own.
  // The listing printed so far goes out before the message, so that on a
  // shared terminal the message stays last.
  traversal::flush_stdio();
  std::string kicked = "\n## watchdog kicked in after failing to scan files ";
  common::append_text(kicked, paths);
  kicked += '\n';
  (void)platform::write_all(STDERR_FILENO, kicked);

  std::string lines;
  for (const auto& p : paths) lines.append(kMarker).append(common::encode_dead_letter_entry(p));
  const int err = append_to(manager_->config_file_path(), lines);
  if (err != 0) {
    traversal::write_and_exit(
        "## Error appending the dead-letter list information to the configuration file after a watchdog "
        "meltdown: " +
            common::IoError::from_write_all(err).display() + "\n",
        17);
  }
  traversal::write_and_exit(std::string(), 17);
}

void WatchdogHooks::on_slow_work(const std::uint64_t&, const std::string& path, std::chrono::milliseconds took) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f", std::chrono::duration<double>(took).count());
  // Its own line, like the meltdown message, and in one write.
  std::string line = "\n## watchdog: slow file ";
  common::append_text_string(line, path);
  line.append(" took ").append(seconds).append(" s\n");
  (void)platform::write_all(STDERR_FILENO, line);
}

common::Result<WatchdogServices, Error> start_watchdog_services(const std::string& config_file_path,
                                                                traversal::Timings timings) {
  auto manager = load_dead_letter_list(config_file_path);
  if (!manager) return std::unexpected(std::move(manager.error()));
  auto dog = ScanWatchdog::start(WatchdogHooks(*manager), 0, timings);
  return WatchdogServices{std::move(dog), std::move(*manager)};
}

}  // namespace quendrel::traversal
