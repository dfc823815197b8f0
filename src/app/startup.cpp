/*
 * Formats the time stamp and the header written at the top of a rewritten configuration file.
 */
#include "app/startup.hpp"

#include <cstdio>

#include "common/render.hpp"

namespace quendrel::app {

std::string rewrite_time_text(const std::tm& local) {
  char head[64] = {};
  char year[16] = {};
  // strftime returns 0 when the text does not fit, leaving the buffer contents indeterminate, so
  // the piece is blanked.
  if (std::strftime(head, sizeof head, "%a %b %e %H:%M:%S", &local) == 0) head[0] = '\0';
  if (std::strftime(year, sizeof year, "%Y", &local) == 0) year[0] = '\0';
  const long offset = local.tm_gmtoff;
  const long magnitude = offset < 0 ? -offset : offset;
  char zone[32] = {};
  // tm_gmtoff is in seconds east of UTC. For -19800, the magnitude 19800 gives 5 hours and 1800 /
  // 60 = 30 minutes, so the result is "-05:30".
  std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", offset < 0 ? '-' : '+', magnitude / 3600, magnitude % 3600 / 60);
  std::string out = head;
  out += ' ';
  out += zone;
  out += ' ';
  out += year;
  return out;
}

std::string rewrite_header(std::string_view time_text, std::string_view backup_path_text, const config::ScannerCli& cli,
                           const config::ScannerConfig& previous) {
  std::string out = "\nRewriten from merging the previous configs & the command line options at ";
  out.append(time_text);
  out += "\n(previous configuration file backed up to ";
  out.append(backup_path_text);
  out += ")\n\nCOMMAND LINE OPTIONS: ";
  common::append_text(out, cli, true);
  out += "\n\nPREVIOUS CONFIG: ";
  common::append_text(out, previous, true);
  out += "\n\n";
  return out;
}

}  // namespace quendrel::app
