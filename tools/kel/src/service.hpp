#pragma once

#include <string>
#include <vector>

namespace kel {

// `service status|start|stop [options]`: supervises the shared daemon and named instances.
// Returns the process exit status.
int run_service_command(const std::vector<std::string>& args);

}  // namespace kel
