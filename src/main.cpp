/*
 * Hands the program's arguments to brenlo::run and returns its exit code.
 */
#include "host/host.hpp"

int main(int argc, char** argv) { return brenlo::run(argc, argv); }
