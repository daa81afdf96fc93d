/*
 * Renders a ConversionError as display text by visiting its variant with one lambda per
 * alternative.
 */
#include "src/conversion_error.h"

namespace corvelant::core {

namespace {
// Merges the lambdas' call operators into one overload set for std::visit.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;
}  // namespace

std::string ConversionError::display() const {
  return std::visit(Overloaded{
                        [](const Io& e) { return e.code.message(); },
                        [](const Message& e) { return std::string("转换失败: ") + e.text; },
                        [](const Framework& e) { return e.text; },
                    },
                    variant_);
}

}  // namespace corvelant::core
