#pragma once

#include "cli.hpp"

namespace kel {

// `serve`: runs the HTTP daemon until SIGTERM or SIGINT. Returns the process exit status.
int run_serve(DaemonOptions options);

}  // namespace kel
