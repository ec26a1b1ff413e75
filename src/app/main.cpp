/*
 * Runs the whole program without a beforeLogin hook and returns its exit code.
 */
#include "app/program.h"

int main(int argc, char **argv)
{
    return App::run_program(argc, argv);
}
