#pragma once

// Tables keyed by text, as a page's stores keep them: by node id, list key, path or URL.

#include <string>
#include <unordered_map>
#include <unordered_set>

namespace runtime {

template <class T>
using StrMap = std::unordered_map<std::string, T>;
using StrSet = std::unordered_set<std::string>;

}  // namespace runtime
