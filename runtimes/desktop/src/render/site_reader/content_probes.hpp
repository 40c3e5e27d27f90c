#pragma once

// Whether a site route has a content folder, asked for every link of every render: each route is
// probed on the file system once per bundle, then answered from the bundle's cache.

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

struct VopAppBundle;

namespace site_reader {

struct ContentProbes {
    std::unordered_map<std::string, bool> has_content;  // by route
};

bool has_content_dir(const VopAppBundle& bundle, std::string_view route);

// File-system probes made in this process (tests count them).
std::size_t content_probe_count();

}  // namespace site_reader
