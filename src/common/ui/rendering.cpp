/*
 * Chooses between GPU and software drawing from an environment override and the name of the OpenGL
 * renderer. apply_rendering reads the variable, probes the display unless the override settles the
 * matter, and hands both to choose_rendering, which works on its arguments alone. The choice
 * carries its reason with it, and rendering_text joins the two into one line.
 */
#include "common/ui/rendering.h"

#include <algorithm>
#include <array>
#include <cctype>

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>

namespace Common {

namespace {

constexpr const char *kOverride = "KOVREL_RENDERING";

std::string lower(std::string_view text)
{
    std::string out(text);
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // plain char can give for non-ASCII bytes.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

// OpenGL drivers that run on the CPU.
bool is_software_renderer(const std::string &renderer)
{
    static constexpr std::array kSoftware = {
        "llvmpipe",
        "softpipe",
        "swrast",
        "software rasterizer",
        "swiftshader",
        "microsoft basic render",
    };
    const std::string name = lower(renderer);
    // A substring match, so "llvmpipe (LLVM 15.0.6, 256 bits)" is caught by "llvmpipe"; entries
    // must be lower case because name is.
    return std::any_of(
        kSoftware.begin(), kSoftware.end(), [&name](const char *s) { return name.find(s) != std::string::npos; });
}

} // namespace

RenderingChoice choose_rendering(std::string_view override, const std::optional<std::string> &renderer)
{
    // Case is ignored but spaces are not: "GPU" is taken, " gpu" is reported as not understood.
    const std::string asked = lower(override);
    if (asked == "gpu")
        return {Rendering::Gpu, std::string(kOverride) + "=gpu"};
    if (asked == "software")
        return {Rendering::Software, std::string(kOverride) + "=software"};
    // Anything else decides by the display, and says that the text was not understood.
    const std::string unknown = asked.empty() || asked == "auto"
        ? std::string()
        : "; " + std::string(kOverride) + "=" + std::string(override) + " not understood";
    // Only nullopt means no OpenGL; an empty name falls through to the GPU.
    if (!renderer)
        return {Rendering::Software, "no OpenGL" + unknown};
    if (is_software_renderer(*renderer))
        return {Rendering::Software, "no GPU: " + *renderer + unknown};
    return {Rendering::Gpu, *renderer + unknown};
}

std::optional<std::string> opengl_renderer()
{
    QOpenGLContext context;
    if (!context.create())
        return std::nullopt;
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface))
        return std::nullopt;
    const auto *name = reinterpret_cast<const char *>(context.functions()->glGetString(GL_RENDERER));
    // Copied while the context is still current, since the driver owns the string.
    std::string renderer = name ? name : "";
    context.doneCurrent();
    return renderer;
}

RenderingChoice apply_rendering()
{
    const QByteArray override = qgetenv(kOverride);
    const std::string asked = lower(override.toStdString());
    // A given choice needs no look at the display, which costs a context.
    const std::optional<std::string> renderer
        = asked == "gpu" || asked == "software" ? std::optional<std::string>() : opengl_renderer();
    // The nullopt of a skipped probe is never read as "no OpenGL": choose_rendering returns on the
    // override first.
    const RenderingChoice choice = choose_rendering(override.toStdString(), renderer);
    // Qt WebEngine follows the scene graph: with software the browsers composite in software too.
    if (choice.rendering == Rendering::Software)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    return choice;
}

std::string rendering_text(const RenderingChoice &choice)
{
    return std::string(choice.rendering == Rendering::Software ? "software rendering" : "GPU rendering") + " ("
        + choice.reason + ")";
}

} // namespace Common
