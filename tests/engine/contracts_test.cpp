/*
 * Tests how engine `Error` values print: each alternative's text form in its declared order,
 * quoting and escaping of messages, I/O causes shown with code, kind and message, and the clamping
 * of `to_unix_millis` at the epoch.
 */
#include "engine/contracts.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

using namespace quendrel::engine;
using namespace quendrel::engine;

TEST(EngineError, TextFormsOfEveryVariant) {
  const auto io = quendrel::common::IoError::from_errno(ENOENT);
  const auto io_text = io.text_form();
  struct Case {
    Error error;
    std::string expected;
  };
  const Case cases[] = {
      {DalError{"walk", quendrel::common::AnyError::from_text("TraversalError { message: \"x\", cause: y }")},
       "DalError { message: \"walk\", cause: TraversalError { message: \"x\", cause: y } }"},
      {ContentReaderError{"read", io}, "ContentReaderError { message: \"read\", cause: " + io_text + " }"},
      {HostInfoFetchingError{"host", quendrel::common::AnyError::from_text("E")},
       "HostInfoFetchingError { message: \"host\", cause: E }"},
      {SinkError{"sink", quendrel::common::AnyError::from_text("S")}, "SinkError { message: \"sink\", cause: S }"},
      {DeadLetterError{"dl", io}, "DeadLetterError { message: \"dl\", cause: " + io_text + " }"},
      {NetworkLogError{"Invalid JSON in Http log", quendrel::common::AnyError::from_text("J")},
       "NetworkLogError { message: \"Invalid JSON in Http log\", cause: J }"},
      {misc_error("No PEM blocks"), "MiscError { message: \"No PEM blocks\" }"},
  };
  // The cases are listed in variant order and each one's `index()` is checked, so reordering the
  // alternatives fails here. `display()` must match `text_form()` for every one.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(cases[i].error.index(), i);
    EXPECT_EQ(cases[i].error.text_form(), cases[i].expected);
    EXPECT_EQ(cases[i].error.display(), cases[i].expected);
  }
}

TEST(EngineError, MessageIsQuotedAndEscaped) {
  // Quotes, backslashes and newlines in a message are escaped inside the quoted text.
  EXPECT_EQ(misc_error("a \"b\" \\ c\n").text_form(), "MiscError { message: \"a \\\"b\\\" \\\\ c\\n\" }");
  const std::string owned = "owned";
  // Building from a `std::string` gives the same value as a `MiscError` built directly.
  EXPECT_EQ(misc_error(owned), Error(MiscError{"owned"}));
}

TEST(EngineError, IoCauseShowsCodeKindAndMessage) {
  const Error e = ContentReaderError{"m", quendrel::common::IoError::from_errno(EACCES)};
  EXPECT_EQ(e.text_form(),
            "ContentReaderError { message: \"m\", cause: Os { code: 13, kind: PermissionDenied, "
            "message: \"Permission denied\" } }");
}

TEST(FileTimeMillis, BeforeEpochIsZero) {
  using namespace std::chrono;
  EXPECT_EQ(to_unix_millis(FileTime(nanoseconds(-1))), 0u);
  EXPECT_EQ(to_unix_millis(FileTime(seconds(-5))), 0u);
  // 1,234,567,890 ns becomes 1234 ms, with the remainder dropped; negative times give 0 rather
  // than wrapping.
  EXPECT_EQ(to_unix_millis(FileTime(nanoseconds(1'234'567'890))), 1234u);
  EXPECT_EQ(to_unix_millis(FileTime(seconds(0))), 0u);
}

}  // namespace
