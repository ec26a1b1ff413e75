// How the web views are drawn: the choice between the GPU and software from the display's OpenGL
// renderer, and the user's override.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/ui/rendering.h"

using Common::Rendering;

// Passes the override and the renderer name straight to choose_rendering, so every combination can
// be checked without a display or an environment variable.
TEST(Rendering, SoftwareWithoutAGpuUnlessTheUserChoosesOtherwise)
{
    struct Case
    {
        // Matched without regard to case. Empty and "auto" leave the choice to the renderer; an
        // unknown word does the same, but is reported in the text.
        const char *override;
        // nullopt means that there is no OpenGL at all, which is a different reason in the text
        // from a renderer that draws in software.
        std::optional<std::string> renderer;
        Rendering rendering;
        const char *text;
    };
    const std::string llvmpipe = "llvmpipe (LLVM 15.0.6, 256 bits)";
    const std::string intel = "Mesa Intel(R) UHD Graphics 620 (KBL GT2)";
    // A valid override wins over the renderer: "gpu" gives Gpu even with llvmpipe or without
    // OpenGL. With "fast" and llvmpipe the renderer decides, so the result is Software and the
    // text names both the renderer and the word not understood.
    const Case cases[] = {
        {"", llvmpipe, Rendering::Software, "software rendering (no GPU: llvmpipe (LLVM 15.0.6, 256 bits))"},
        {"", "softpipe", Rendering::Software, "software rendering (no GPU: softpipe)"},
        {"", "Software Rasterizer", Rendering::Software, "software rendering (no GPU: Software Rasterizer)"},
        {"auto", "Google SwiftShader", Rendering::Software, "software rendering (no GPU: Google SwiftShader)"},
        {"", std::nullopt, Rendering::Software, "software rendering (no OpenGL)"},
        {"", intel, Rendering::Gpu, "GPU rendering (Mesa Intel(R) UHD Graphics 620 (KBL GT2))"},
        {"AUTO", "NVIDIA GeForce GTX 1050/PCIe/SSE2", Rendering::Gpu,
            "GPU rendering (NVIDIA GeForce GTX 1050/PCIe/SSE2)"},
        {"gpu", llvmpipe, Rendering::Gpu, "GPU rendering (KOVREL_RENDERING=gpu)"},
        {"GPU", std::nullopt, Rendering::Gpu, "GPU rendering (KOVREL_RENDERING=gpu)"},
        {"software", intel, Rendering::Software, "software rendering (KOVREL_RENDERING=software)"},
        {"Software", std::nullopt, Rendering::Software, "software rendering (KOVREL_RENDERING=software)"},
        {"opengl", intel, Rendering::Gpu,
            "GPU rendering (Mesa Intel(R) UHD Graphics 620 (KBL GT2); KOVREL_RENDERING=opengl not understood)"},
        {"fast", llvmpipe, Rendering::Software,
            "software rendering (no GPU: llvmpipe (LLVM 15.0.6, 256 bits); KOVREL_RENDERING=fast not understood)"},
    };
    for (const Case &c : cases) {
        const Common::RenderingChoice choice = Common::choose_rendering(c.override, c.renderer);
        EXPECT_EQ(choice.rendering, c.rendering) << c.override << " " << c.renderer.value_or("(none)");
        EXPECT_EQ(Common::rendering_text(choice), c.text);
    }
}
