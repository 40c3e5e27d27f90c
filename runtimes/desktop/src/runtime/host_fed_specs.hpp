#pragma once

// Records the store hands to the page window for data only it can fetch in the background.

#include <string>

struct PropBindSpec {
    std::string node_id;
    std::string prop;  // state_key::kSrcText for a text node's text read from its `src`
    std::string source;

    bool operator==(const PropBindSpec&) const = default;
};

struct AcquireFromSpec {
    std::string key;  // action|param|value|locale
    std::string action;
    std::string param;
    std::string value;

    bool operator==(const AcquireFromSpec&) const = default;
};
