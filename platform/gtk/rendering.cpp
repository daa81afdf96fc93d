/*
 * Decides whether web views composite on the GPU or paint on the CPU. rendering_facts gathers two
 * environment variables and probes /dev/dri, and choose_rendering turns those facts into a mode, a
 * reason for the log and, for an override it cannot read, a problem text. An explicit gpu or cpu
 * override wins outright. Otherwise automation, software GL and the render node are checked in
 * that order.
 */
#include "platform/gtk/rendering.h"

#include <dirent.h>

#include <cstdlib>
#include <string_view>

#include "platform/support/setting_text.h"

namespace corvelant::platform::gtk {

namespace {
constexpr const char* kForceVariable = "CORVELANT_RENDERING";

// Mesa's own reading of a yes/no variable.
bool is_true(const char* value) {
  if (value == nullptr) return false;
  // Only "1", "true", "yes" and "y" as returned by trimmed_lower count as true; an unset variable
  // is false.
  const std::string text = trimmed_lower(value);
  return text == "1" || text == "true" || text == "yes" || text == "y";
}

// A render node is what a GPU's driver offers for rendering without a display; software GL
// needs none. Listing one directory costs far less than starting GL to ask for its renderer.
bool has_render_node() {
  // A missing or unreadable /dev/dri counts as having no render node.
  DIR* dri = opendir("/dev/dri");
  if (dri == nullptr) return false;
  bool found = false;
  while (const dirent* entry = readdir(dri)) {
    // Render nodes are the entries named renderD plus a number, e.g. renderD128; card entries do
    // not count.
    if (std::string_view(entry->d_name).starts_with("renderD")) {
      found = true;
      break;
    }
  }
  closedir(dri);
  return found;
}
}  // namespace

RenderingChoice choose_rendering(const RenderingFacts& facts) {
  RenderingChoice choice;
  if (facts.forced) {
    const std::string forced = trimmed_lower(*facts.forced);
    if (forced == "gpu") return {RenderingMode::Gpu, "CORVELANT_RENDERING=gpu", {}};
    if (forced == "cpu") return {RenderingMode::Cpu, "CORVELANT_RENDERING=cpu", {}};
    // An empty value or "auto" falls through silently; any other value, e.g. "fast", is recorded
    // in problem, and the automatic choice below still decides.
    if (!forced.empty() && forced != "auto") {
      choice.problem = std::string(kForceVariable) + ": `" + *facts.forced +
                       "` is not one of gpu, cpu, auto; auto is used";
    }
  }
  // Automation is checked first, so WebDriver keeps compositing even without a render node or when
  // software GL is requested.
  if (facts.automated) {
    choice.mode = RenderingMode::Gpu;
    choice.reason = "WebDriver drives the view, and its screenshots need compositing";
  } else if (facts.software_gl_forced) {
    choice.mode = RenderingMode::Cpu;
    choice.reason = "LIBGL_ALWAYS_SOFTWARE asks for software GL";
  } else if (!facts.has_render_node) {
    choice.mode = RenderingMode::Cpu;
    choice.reason = "no GPU render node in /dev/dri";
  } else {
    choice.mode = RenderingMode::Gpu;
    choice.reason = "a GPU render node is present";
  }
  return choice;
}

RenderingFacts rendering_facts() {
  RenderingFacts facts;
  // automated is left false here, because only the caller knows it.
  if (const char* forced = std::getenv(kForceVariable)) facts.forced = forced;
  facts.software_gl_forced = is_true(std::getenv("LIBGL_ALWAYS_SOFTWARE"));
  facts.has_render_node = has_render_node();
  return facts;
}

}  // namespace corvelant::platform::gtk
