#pragma once

namespace App {

// Debug aid for scripts/screenshots.sh, off unless KOVREL_SCREENSHOT_DIR names a folder: the program
// tours its own windows as a new user of the demo would and saves each as a PNG file there, then ends
// without the close question.
void start_screenshot_tour();

} // namespace App
