/*
 * Hands the arguments to start_program and returns its exit code.
 */
#include "app/start_program.h"

int main(int argc, char* argv[]) {
    return morvanel::start_program(argc, argv);
}
