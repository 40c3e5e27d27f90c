#pragma once

// The owner's name a stand-in sign-in shows when no script names one. Kept apart from the login
// service so that a program which checks what the daemon shows (the start benchmark) asks the same
// rule without linking the daemon.

#include <string>
#include <string_view>

namespace kel {

// The owner's name as the account states it: the full name of its GECOS field (before the first
// comma, "&" standing for the capitalised login name), else the login name.
std::string owner_name_from_account(std::string_view gecos, std::string_view login);
// The running account's owner name; $USER, then "Owner", when the account database has none.
std::string account_owner_name();

}  // namespace kel
