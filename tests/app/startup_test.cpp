#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "app/process.hpp"
#include "app/startup.hpp"

namespace {

std::tm at(int year, int mon, int mday, int hour, int min, int sec, int wday, long gmtoff) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = mon - 1;
  t.tm_mday = mday;
  t.tm_hour = hour;
  t.tm_min = min;
  t.tm_sec = sec;
  t.tm_wday = wday;
  t.tm_gmtoff = gmtoff;
  return t;
}

TEST(RewriteTime, PadsTheDayAndWritesTheOffsetAsHoursAndMinutes) {
  EXPECT_EQ(quendrel::app::rewrite_time_text(at(2024, 3, 5, 7, 8, 9, 2, 19800)), "Tue Mar  5 07:08:09 +05:30 2024");
  EXPECT_EQ(quendrel::app::rewrite_time_text(at(1999, 12, 31, 23, 59, 60, 5, -28800)),
            "Fri Dec 31 23:59:60 -08:00 1999");
  EXPECT_EQ(quendrel::app::rewrite_time_text(at(2025, 1, 19, 0, 0, 0, 0, 0)), "Sun Jan 19 00:00:00 +00:00 2025");
  EXPECT_EQ(quendrel::app::rewrite_time_text(at(2025, 6, 1, 12, 0, 0, 0, -(9 * 3600 + 30 * 60))),
            "Sun Jun  1 12:00:00 -09:30 2025");
}

TEST(RewriteHeader, StandsWhereTheDocumentationWould) {
  quendrel::config::ScannerCli cli;
  cli.show_effective_config = true;
  quendrel::config::ScannerConfig previous;
  const std::string header =
      quendrel::app::rewrite_header("Tue Mar  5 07:08:09 +05:30 2024", "\"/x/a.config.ron~\"", cli, previous);
  const std::string cli_text = quendrel::common::to_text(cli, true);
  const std::string previous_text = quendrel::common::to_text(previous, true);
  EXPECT_EQ(header,
            "\nRewriten from merging the previous configs & the command line options at Tue Mar  5 07:08:09 "
            "+05:30 2024\n(previous configuration file backed up to \"/x/a.config.ron~\")\n\n"
            "COMMAND LINE OPTIONS: " +
                cli_text + "\n\nPREVIOUS CONFIG: " + previous_text + "\n\n");
  // The pretty form: one field per line.
  EXPECT_EQ(cli_text.rfind("ScannerCli {\n    config_file: None,\n    write_effective_config: false,\n"
                           "    show_effective_config: true,\n",
                           0),
            0u)
      << cli_text;
}

TEST(ErrorLines, QuoteTheWholeText) {
  using quendrel::app::error_line;
  using quendrel::app::stop_message;
  EXPECT_EQ(error_line("plain"), "Error: \"plain\"\n");
  EXPECT_EQ(error_line("MiscError { message: \"a\\b\" }\n"), "Error: \"MiscError { message: \\\"a\\\\b\\\" }\\n\"\n");
  EXPECT_EQ(stop_message("No sinks have been configured"),
            "quendrel-fs-scanner stopped: \"No sinks have been configured\"\n");
}

off_t size_of(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? st.st_size : -1;
}

// In a child: more than stdio's usual block stays in standard output's
// buffer, goes out before anything written to standard error, and what
// follows goes out at the exit.
TEST(ProcessDeathTest, StandardOutputWaitsForStandardErrorOrTheExit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A fixed name: the child runs this body again from the start.
  const std::string name = QUENDREL_BINARY_DIR "/stdout-block-test.out";
  const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  const std::string block(32 << 10, 'a');
  EXPECT_EXIT(
      {
        std::fflush(stdout);
        ::dup2(fd, STDOUT_FILENO);
        quendrel::app::prepare_process();
        (void)quendrel::app::write_text(STDOUT_FILENO, block);
        const bool held = size_of(fd) == 0;
        (void)quendrel::app::write_text(STDERR_FILENO, held ? "held\n" : "written at once\n");
        const bool sent_first = size_of(fd) == static_cast<off_t>(block.size());
        (void)quendrel::app::write_text(STDOUT_FILENO, "tail\n");
        quendrel::app::exit_process(sent_first ? 7 : 8);
      },
      ::testing::ExitedWithCode(7), "^held\n$");
  std::ifstream in(name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), block + "tail\n");
  ::close(fd);
  ::unlink(name.c_str());
}

}  // namespace
