#include "src/conversion_error.h"

#include <gtest/gtest.h>

namespace corvelant::core {
namespace {

TEST(ConversionErrorTest, DisplayTexts) {
  const auto message = ConversionError::message("FFmpeg video conversion failed").display();
  EXPECT_EQ(message, "转换失败: FFmpeg video conversion failed");
  // The prefix is four CJK characters, an ASCII colon and one blank: 14 bytes.
  EXPECT_EQ(message.substr(0, 14), "\xE8\xBD\xAC\xE6\x8D\xA2\xE5\xA4\xB1\xE8\xB4\xA5: ");
  EXPECT_EQ(ConversionError::framework("shell said no").display(), "shell said no");
  const auto io = ConversionError::io(std::make_error_code(std::errc::no_such_file_or_directory));
  EXPECT_EQ(io.display(), std::make_error_code(std::errc::no_such_file_or_directory).message());
}

}  // namespace
}  // namespace corvelant::core
