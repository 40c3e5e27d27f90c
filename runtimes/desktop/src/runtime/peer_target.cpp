/*
 * Builds a peer's address; url() extends what origin() returns.
 */
#include "runtime/peer_target.hpp"

std::string PeerTarget::origin() const { return "http://" + host + ":" + std::to_string(port); }

std::string PeerTarget::url() const { return origin() + "/?tinket=" + tinket; }
