/*
 * Lets googletest print a login field by field when a comparison fails; argument-dependent lookup
 * finds PrintTo because it sits in namespace auth.
 */
#pragma once

// Readable test failures for credentials.

#include "net/auth/credentials.hpp"

#include <ostream>

namespace auth {

inline void PrintTo(const Credentials& c, std::ostream* os) {
    *os << (c.kind == CredentialKind::OAuth ? "OAuth{client=" + c.client_id + ", " : std::string("Cookie{"))
        << "token=" << c.token << ", refresh=" << c.refresh_token.value_or("(none)");
    if (c.expires_at) *os << ", expires=" << *c.expires_at;
    *os << "}";
}

}  // namespace auth
