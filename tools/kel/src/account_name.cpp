/*
 * Finds a display name for the account the process runs as, by looking up its user id, cleaning
 * the full name it finds there, and falling back to the login name, the environment and a fixed
 * word.
 */
#include "account_name.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace kel {

std::string owner_name_from_account(std::string_view gecos, std::string_view login) {
    // Without a comma, find gives npos and the whole field is taken. For "& Smith,Room 1" and
    // login "ann" the result is "Ann Smith".
    std::string_view full = gecos.substr(0, gecos.find(','));
    while (!full.empty() && std::isspace(uint8_t(full.front()))) full.remove_prefix(1);
    while (!full.empty() && std::isspace(uint8_t(full.back()))) full.remove_suffix(1);
    if (full.empty()) return std::string(login);
    // The old finger convention: "&" stands for the login name with a capital first letter.
    std::string name;
    for (char c : full) {
        if (c != '&') {
            name += c;
        } else if (!login.empty()) {
            name += char(std::toupper(uint8_t(login.front())));
            name += login.substr(1);
        }
    }
    return name;
}

std::string account_owner_name() {
    // Holds the strings that entry points to, so it must live until the name is built.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
        std::string name = owner_name_from_account(found->pw_gecos ? found->pw_gecos : "",
                                                   found->pw_name ? found->pw_name : "");
        if (!name.empty()) return name;
    }
    const char* user = std::getenv("USER");
    return user != nullptr && *user != '\0' ? user : "Owner";
}

}  // namespace kel
