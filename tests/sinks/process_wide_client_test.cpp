/*
 * Covers sink_factory, which turns SinkSettings into an ordered list of sinks, and
 * get_http_client, the single HTTP client shared by the whole process.
 */
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "sink_test_support.hpp"
#include "sinks/sink_factory.hpp"

namespace {

using namespace sink_tests;

// Only the three sink choices are set; every other field keeps its default.
quendrel::sinks::SinkSettings settings_with(std::optional<quendrel::sinks::AccumulatorSettings> acc, bool to_stdout,
                                            std::optional<std::string> local_file = {}) {
  quendrel::sinks::SinkSettings s;
  s.send_to_stdout = to_stdout;
  s.send_to_local_file = std::move(local_file);
  s.send_to_accumulator_server = std::move(acc);
  return s;
}

TEST(SinkFactory, StdoutAloneAndTheLocalFileNote) {
  TempDir dir;
  const int fd = ::open(dir.path("out").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // The descriptor receives the factory's notes; a local file by itself gives an empty list plus a
  // note naming the path.
  auto only_note = quendrel::sinks::sink_factory(settings_with(std::nullopt, false, "C:\\scan.log"), fd);
  ASSERT_TRUE(only_note);
  EXPECT_TRUE(only_note->empty()) << "a local file alone makes no sink";
  auto with_stdout = quendrel::sinks::sink_factory(settings_with(std::nullopt, true), fd);
  ASSERT_TRUE(with_stdout);
  ASSERT_EQ(with_stdout->size(), 1u);
  EXPECT_NE(dynamic_cast<quendrel::sinks::StdoutSink*>(with_stdout->front().get()), nullptr);
  ::close(fd);
  EXPECT_EQ(read_file(dir.path("out")),
            "NOTE: The LocalFileWriter sink is not yet implemented -- not writing to 'C:\\scan.log'\n");
}

// The process-wide HTTP client is built once per process, so everything
// that touches it lives in this one test, in order.
TEST(ProcessWideHttpClient, FailedBuildsLeaveNothingAndTheFirstClientStays) {
  const quendrel::sinks::AccumulatorSettings placeholder{"127.0.0.1", 1234, quendrel::sinks::TlsConfig{}};
  // The placeholder TLS paths can't be read, so sink creation fails, with the cause wrapped as
  // SinkError around AccumulatorClientError around HttpClientError.
  auto failed = quendrel::sinks::sink_factory(settings_with(placeholder, true));
  ASSERT_FALSE(failed);
  const std::string text = failed.error().text_form();
  EXPECT_TRUE(
      text.starts_with("SinkError { message: \"Error instantiating sink\", cause: AccumulatorClientError { "
                       "message: \"Couldn't instantiate the `AccumulatorSink`\", cause: HttpClientError { "))
      << text;
  EXPECT_NE(text.find("cause: \"reading CA failed: No such file or directory (os error 2)\" } } }"), std::string::npos)
      << text;

  // Asking the client cache directly with the same paths fails again with the same reason, which
  // it reports as a plain string.
  auto again = quendrel::sinks::client::get_http_client(true, placeholder.tls->ca_file, placeholder.tls->identity_file);
  ASSERT_FALSE(again) << "a failed build is retried, not remembered";
  EXPECT_EQ(again.error(), "reading CA failed: No such file or directory (os error 2)");

  // The first successful build is kept: a later call gets the same client even when it asks for
  // TLS with paths that don't exist.
  auto first = quendrel::sinks::client::get_http_client(false, "", "");
  ASSERT_TRUE(first) << first.error();
  auto second = quendrel::sinks::client::get_http_client(true, "/nonexistent/ca.pem", "/nonexistent/id.pem");
  ASSERT_TRUE(second) << "later arguments are not looked at";
  EXPECT_EQ(first->get(), second->get());

  // Stdout first, accumulator last: the orchestration keeps the last.
  auto both =
      quendrel::sinks::sink_factory(settings_with(quendrel::sinks::AccumulatorSettings{"127.0.0.1", 1234, {}}, true));
  ASSERT_TRUE(both) << both.error().text_form();
  ASSERT_EQ(both->size(), 2u);
  EXPECT_NE(dynamic_cast<quendrel::sinks::StdoutSink*>(both->front().get()), nullptr);
  EXPECT_NE(dynamic_cast<quendrel::sinks::AccumulatorSink*>(both->back().get()), nullptr);
}

}  // namespace
