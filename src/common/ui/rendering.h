#pragma once
// How the embedded web views are drawn: through OpenGL on the GPU, or in software. Without a GPU
// (Xvfb, a machine without drivers) OpenGL is emulated on the CPU, and a window that holds a web
// view is then composed again on the CPU, whole, for every small repaint anywhere in it; drawn in
// software, a repaint costs only what it covers. Decided once at start, before the first window.
//
// KOVREL_RENDERING overrides the choice: "gpu" or "software"; empty or "auto" decides by the display.

#include <optional>
#include <string>
#include <string_view>

namespace Common {

enum class Rendering {
    Gpu,
    Software,
};

struct RenderingChoice
{
    Rendering rendering = Rendering::Gpu;
    std::string reason; // why, for the start message
};

// The choice for an override text and the OpenGL renderer the display offers (nullopt: no OpenGL).
RenderingChoice choose_rendering(std::string_view override, const std::optional<std::string> &renderer);

// The name of the display's OpenGL renderer ("llvmpipe (LLVM 15.0.6, 256 bits)"), or nullopt when
// no OpenGL context can be made. Needs the GUI application object.
std::optional<std::string> opengl_renderer();

// Decides from KOVREL_RENDERING and the display and sets the web views' graphics up for it. Call
// once, after the application object is made and before any window is.
RenderingChoice apply_rendering();

// "software rendering (no GPU: llvmpipe ...)", "GPU rendering (Mesa Intel(R) ...)".
std::string rendering_text(const RenderingChoice &choice);

} // namespace Common
