/*
 * Checks how choose_rendering picks GPU or CPU rendering from a RenderingFacts value, and how
 * rendering_facts fills that value from two environment variables. The table feeds the facts in
 * directly, so it needs no environment; the second test sets both variables itself and leaves them
 * unset when it ends.
 */
#include "platform/gtk/rendering.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace corvelant::platform::gtk {
namespace {

// One row of the table, with name used only to label failing rows.
struct Case {
  const char* name;
  RenderingFacts facts;
  RenderingMode mode;
  bool problem;
};

TEST(RenderingTest, ChoosesTheModeFromTheVariableThenTheMachine) {
  // The facts are the forced value, software GL asked for, render node present and driven by
  // WebDriver, in that order as the row names give them. A recognised forced value wins over
  // everything: " GPU\n" is trimmed and matched without case. An empty or unknown value falls back
  // to auto and then follows the machine, so "gpu2" with a node still gives Gpu, though with a
  // problem text.
  const Case cases[] = {
      {"no render node", {std::nullopt, false, false, false}, RenderingMode::Cpu, false},
      {"render node", {std::nullopt, false, true, false}, RenderingMode::Gpu, false},
      {"software GL asked for", {std::nullopt, true, true, false}, RenderingMode::Cpu, false},
      {"driven by WebDriver", {std::nullopt, true, false, true}, RenderingMode::Gpu, false},
      {"forced gpu without a node", {"gpu", false, false, false}, RenderingMode::Gpu, false},
      {"forced cpu with a node", {"cpu", false, true, false}, RenderingMode::Cpu, false},
      {"forced cpu under WebDriver", {"cpu", false, false, true}, RenderingMode::Cpu, false},
      {"forced, case and blanks", {" GPU\n", true, false, false}, RenderingMode::Gpu, false},
      {"auto", {"auto", false, true, false}, RenderingMode::Gpu, false},
      {"empty means auto", {"", false, false, false}, RenderingMode::Cpu, false},
      {"unknown value", {"fast", false, false, false}, RenderingMode::Cpu, true},
      {"unknown value, node", {"gpu2", false, true, false}, RenderingMode::Gpu, true},
  };
  // Every row needs a non-empty reason, and a problem text exactly when the forced value is not
  // recognised.
  for (const auto& c : cases) {
    const RenderingChoice choice = choose_rendering(c.facts);
    EXPECT_EQ(choice.mode, c.mode) << c.name;
    EXPECT_FALSE(choice.reason.empty()) << c.name;
    EXPECT_EQ(!choice.problem.empty(), c.problem) << c.name;
  }
  // The problem text is matched in full because it names the bad value, the accepted ones and the
  // fallback.
  EXPECT_EQ(choose_rendering({"fast", false, false, false}).problem,
            "CORVELANT_RENDERING: `fast` is not one of gpu, cpu, auto; auto is used");
}

TEST(RenderingTest, ReadsItsTwoVariables) {
  ::setenv("CORVELANT_RENDERING", "cpu", 1);
  ::setenv("LIBGL_ALWAYS_SOFTWARE", "True", 1);
  RenderingFacts facts = rendering_facts();
  EXPECT_EQ(facts.forced, std::optional<std::string>("cpu"));
  EXPECT_TRUE(facts.software_gl_forced);

  ::unsetenv("CORVELANT_RENDERING");
  ::setenv("LIBGL_ALWAYS_SOFTWARE", "0", 1);
  facts = rendering_facts();
  EXPECT_EQ(facts.forced, std::nullopt);
  EXPECT_FALSE(facts.software_gl_forced);
  ::unsetenv("LIBGL_ALWAYS_SOFTWARE");
}

}  // namespace
}  // namespace corvelant::platform::gtk
