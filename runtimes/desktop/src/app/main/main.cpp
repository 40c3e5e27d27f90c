/*
 * Process entry point: passes the arguments on and returns the result.
 */
#include "app/main/startup.hpp"

int main(int argc, char** argv) { return app::run_kel_desktop(argc, argv); }
