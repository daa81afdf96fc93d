#pragma once

// How the web views render: composited with the GPU, or painted on the CPU. Where no GPU is
// usable, compositing runs on software GL, and its first frame alone costs about a second of
// start-up; painting on the CPU puts the page on screen in a third of the time and still turns
// the page's animations smoothly. Where a GPU is present the engine's own default stands, and so
// it does while WebDriver drives the views: WebKitGTK 2.50 never answers its screenshot command
// for a view that does not composite (forcing the CPU under WebDriver hangs every screenshot).

#include <optional>
#include <string>

namespace corvelant::platform::gtk {

enum class RenderingMode { Gpu, Cpu };

// What the choice looks at; all of it cheap to find out.
struct RenderingFacts {
  std::optional<std::string> forced;  // CORVELANT_RENDERING: "gpu", "cpu" or "auto"
  bool software_gl_forced = false;    // LIBGL_ALWAYS_SOFTWARE asks for software GL
  bool has_render_node = false;       // the kernel offers a GPU render node
  bool automated = false;             // WebDriver drives the views
};

struct RenderingChoice {
  RenderingMode mode = RenderingMode::Gpu;
  std::string reason;   // why, for the log
  std::string problem;  // a value of CORVELANT_RENDERING that was not understood, else empty
};

RenderingChoice choose_rendering(const RenderingFacts& facts);

// The facts of this process and machine: the two variables and /dev/dri (not `automated`, which
// the shell knows).
RenderingFacts rendering_facts();

}  // namespace corvelant::platform::gtk
