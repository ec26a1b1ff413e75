#pragma once

namespace App {

// Debug aid built into kovrel-tour alone (scripts/screenshots.sh, scripts/bench.sh), never into the
// program users run. Off unless KOVREL_SCREENSHOT_DIR names a folder: the program tours its own windows
// as a new user of the demo would (picking the account KOVREL_SCREENSHOT_ACCOUNT, 10001 by default) and
// saves each as a PNG file there, then ends without the close question. With KOVREL_SCREENSHOT_LOGIN
// ("qq:password") it types that account and password in instead; with that alone it only signs in,
// and the program goes on by itself.
void start_screenshot_tour();

} // namespace App
