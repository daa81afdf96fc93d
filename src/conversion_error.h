#pragma once

// The error of the three conversion commands.

#include <string>
#include <system_error>
#include <variant>

namespace corvelant::core {

class ConversionError {
 public:
  struct Io {
    std::error_code code;
  };
  struct Message {
    std::string text;
  };
  struct Framework {
    std::string text;
  };

  static ConversionError io(std::error_code code) { return ConversionError(Io{code}); }
  static ConversionError message(std::string text) {
    return ConversionError(Message{std::move(text)});
  }
  static ConversionError framework(std::string text) {
    return ConversionError(Framework{std::move(text)});
  }

  const std::variant<Io, Message, Framework>& variant() const { return variant_; }
  // Io and Framework show their own text; Message shows "转换失败: " and the text.
  std::string display() const;

 private:
  explicit ConversionError(std::variant<Io, Message, Framework> v) : variant_(std::move(v)) {}
  std::variant<Io, Message, Framework> variant_;
};

}  // namespace corvelant::core
