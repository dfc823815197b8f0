/*
 * Checks the error wrapper templates: a message-only error, a message with a cause, a cause-first
 * field order, an optional cause, and a variant that gathers them all. One table drives three text
 * paths (text_form, display and to_text) and expects the same string from each. A second test
 * shows that two alternatives with the same shape but different names stay distinct inside the
 * variant, by index, by typed access and by equality.
 */
#include "common/error_types.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/any_error.hpp"
#include "common/io_error.hpp"

namespace {

using Plain = quendrel::common::MessageError<"Plain">;
using WithText = quendrel::common::MessageCauseError<"WithText", quendrel::common::AnyError>;
using WithIo = quendrel::common::MessageCauseError<"WithIo", quendrel::common::IoError>;
using CauseFirst = quendrel::common::MessageCauseError<"CauseFirst", std::optional<quendrel::common::AnyError>,
                                                       quendrel::common::FieldOrder::CauseFirst>;
// Same shape as WithText, another name: must stay its own alternative.
using Twin = quendrel::common::MessageCauseError<"Twin", quendrel::common::AnyError>;
using Either = quendrel::common::VariantError<Plain, WithText, WithIo, CauseFirst, Twin>;

TEST(ErrorTypes, TextFormsQuoteTheMessageAndNestTheCause) {
  // Every row must give one identical string on all three paths, so a change to quoting or cause
  // nesting in only one path shows up here. The rows cover an escaped quote and newline, an
  // IoError cause, a present and an absent optional cause, and an empty message.
  const struct {
    Either error;
    std::string text;
  } cases[] = {
      {Plain{"a \"quoted\"\nline"}, R"(Plain { message: "a \"quoted\"\nline" })"},
      {WithText{"outer", quendrel::common::AnyError::of(Plain{"inner"})},
       R"(WithText { message: "outer", cause: Plain { message: "inner" } })"},
      {WithIo{"read", quendrel::common::IoError::from_errno(2)},
       R"(WithIo { message: "read", cause: Os { code: 2, kind: NotFound, message: "No such file or directory" } })"},
      {CauseFirst{"bad", quendrel::common::AnyError::from_text("Syntax(\"x\")")},
       R"(CauseFirst { cause: Some(Syntax("x")), message: "bad" })"},
      {CauseFirst{"none", std::nullopt}, R"(CauseFirst { cause: None, message: "none" })"},
      {Twin{"", quendrel::common::AnyError::from_text("Unit")}, R"(Twin { message: "", cause: Unit })"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.text_form(), c.text);
    EXPECT_EQ(c.error.display(), c.text);
    EXPECT_EQ(quendrel::common::to_text(c.error), c.text) << "nested in another value, it writes the same text";
  }
}

TEST(ErrorTypes, AlternativesOfOneShapeStayApart) {
  const Either twin = Twin{"m", quendrel::common::AnyError::from_text("c")};
  const Either with_text = WithText{"m", quendrel::common::AnyError::from_text("c")};
  EXPECT_NE(twin, with_text);
  // The index is the position in the Either list (Plain 0, WithText 1, WithIo 2, CauseFirst 3,
  // Twin 4), so reordering that list changes this number.
  EXPECT_EQ(twin.index(), 4u);
  ASSERT_NE(twin.get_if<Twin>(), nullptr);
  EXPECT_EQ(twin.get_if<Twin>()->message, "m");
  EXPECT_EQ(twin.get_if<WithText>(), nullptr);
  EXPECT_EQ(with_text, Either(WithText{"m", quendrel::common::AnyError::from_text("c")}));
  // Equality also compares the cause: the same alternative and message with cause text c against d
  // must differ.
  EXPECT_NE(with_text, Either(WithText{"m", quendrel::common::AnyError::from_text("d")}));
}

}  // namespace
