// The program with the screenshot tour and the automatic sign-in built in, for scripts/screenshots.sh
// and scripts/bench.sh. The program users run (main.cpp) has neither: an account and its password in
// the environment must not sign anyone in there.

#include "app/program.h"
#include "app/screenshots.h"

int main(int argc, char **argv)
{
    return App::run_program(argc, argv, App::start_screenshot_tour);
}
