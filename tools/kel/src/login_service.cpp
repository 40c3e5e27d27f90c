/*
 * Provides what the login handlers share: who the owner is, the access key that proves it, the
 * session and ceremony cookies, and the session, logout and refresh routes. Identity values come
 * from the daemon's script first and from the account running the process otherwise.
 * prepare_login_secrets has to run before a typed key can match, since is_access_key refuses
 * everything while the stored key is empty. Ceremony state sits in daemon.login_service behind its
 * mutex, while login tokens are opened, looked up, renewed and ended through daemon.logins.
 */
#include "login_service.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <iostream>

#include "http_reply.hpp"
#include "hox_rpc.hpp"
#include "routes.hpp"

namespace kel {

namespace fs = std::filesystem;

namespace {

std::string script_string(DaemonContext& daemon, const std::vector<std::string>& keys, const std::string& fallback) {
    // A script value that is missing, not a string or empty counts as unset and gives the
    // fallback.
    Json v = daemon.script.value(keys);
    return v.is_string() && !v.get<std::string>().empty() ? v.get<std::string>() : fallback;
}

// Writes a secret for the person running the tests to read; never to the log.
void write_private_file(const fs::path& file, const std::string& text) {
    // A directory that cannot be created raises nothing here; it shows up as the open below
    // failing.
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    ::unlink(file.c_str());
    // The old file is unlinked first because O_EXCL refuses an existing name, and because the 0600
    // mode applies only to a file that open itself creates.
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::cerr << "kel-linux-x64: cannot write " << file.string() << "\n";
        return;
    }
    if (!write_all(fd, text + "\n")) std::cerr << "kel-linux-x64: cannot write " << file.string() << "\n";
    ::close(fd);
}

}  // namespace

// With gecos "& Smith,Room 4" and login "sam", the cut at the comma leaves "& Smith" and the "&"
// expands to "Sam", giving "Sam Smith". Without a comma, find returns npos and substr keeps the
// whole field.
std::string owner_name_from_account(std::string_view gecos, std::string_view login) {
    std::string_view full = gecos.substr(0, gecos.find(','));
    while (!full.empty() && std::isspace(uint8_t(full.front()))) full.remove_prefix(1);
    while (!full.empty() && std::isspace(uint8_t(full.back()))) full.remove_suffix(1);
    // The login may be empty too, so the result can be empty; account_owner_name checks for that.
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
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r returns 0 with a null result when the user has no entry, so both are tested. The
    // entry's strings point into the buffer, so the name is built as an owned string while the
    // buffer lives.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
        std::string name = owner_name_from_account(found->pw_gecos ? found->pw_gecos : "",
                                                   found->pw_name ? found->pw_name : "");
        if (!name.empty()) return name;
    }
    return env_or("USER", "Owner");
}

// The role is scriptable here; install_knock overwrites it with "owner" afterwards, so a scripted
// role does not change what the first owner gets.
Identity configured_identity(DaemonContext& daemon, const std::string& source_provider) {
    return Identity{script_string(daemon, {"identity", "did"}, "did:key:z6MkStandinOwner"),
                    script_string(daemon, {"identity", "displayName"}, account_owner_name()),
                    script_string(daemon, {"identity", "role"}, "owner"), source_provider};
}

std::chrono::seconds access_ttl(DaemonContext& daemon) {
    Json v = daemon.script.value({"oauth", "accessTtl"});
    // Only a positive integer counts: 60 gives one minute, while 0, -5 or the string "60" gives
    // 3600 seconds.
    if (v.is_number_integer() && v.get<int64_t>() > 0) return std::chrono::seconds(v.get<int64_t>());
    return std::chrono::seconds(3600);
}

void set_login_cookie(httplib::Response& res, const std::string& session_token) {
    // Without Max-Age this is a browser-session cookie. HttpOnly keeps page scripts from reading
    // it.
    res.set_header("Set-Cookie", "login_token=" + session_token + "; Path=/; HttpOnly; SameSite=Lax");
}

// Only fills in the body and the cookie header; the caller still has to send the body. The cookie
// and sessionToken carry the same access token.
void grant_cookie_session(DaemonContext& daemon, const Identity& identity, Json& body, httplib::Response& res) {
    IssuedTokens tokens = daemon.logins.open(identity);
    body["sessionToken"] = tokens.access;
    body["refreshToken"] = tokens.refresh;
    set_login_cookie(res, tokens.access);
}

// Takes the non-recursive login_service mutex, so a caller must not already hold it. The answer
// can be outdated once the lock is released, which is why install_knock tests the flag again under
// its own lock before claiming.
bool knock_claimed(DaemonContext& daemon) {
    if (daemon.script.value({"knock", "claimed"}) == true) return true;
    std::lock_guard lock(daemon.login_service.mutex);
    return daemon.login_service.claimed;
}

void add_ceremony_cookies(DaemonContext& daemon, httplib::Response& res) {
    if (knock_claimed(daemon)) {
        res.set_header("Set-Cookie", "kel_owner_bootstrap_session=; Path=/; Max-Age=0");
        res.set_header("Set-Cookie", "kel_owner_claim=; Path=/; Max-Age=0");
        return;
    }
    // The cookie value is copied inside a short locked scope, entered only after knock_claimed has
    // released the same mutex.
    std::string value;
    {
        std::lock_guard lock(daemon.login_service.mutex);
        value = daemon.login_service.bootstrap_cookie;
    }
    res.set_header("Set-Cookie", "kel_owner_bootstrap_session=" + value + "; Path=/; HttpOnly; SameSite=Strict");
}

void send_json(httplib::Response& res, int status, const Json& body) {
    res.status = status;
    res.set_content(dump_json(body), "application/json");
}

void send_failure(httplib::Response& res, int status, const std::string& code, const std::string& message) {
    send_reply(res, plain_failure(status, code, message));
}

namespace {

// The length must be exact: a key of 42 characters, or one with a space in it, is rejected, and
// prepare_login_secrets then replaces it.
bool is_access_key_text(std::string_view text) {
    return text.size() == 43 && std::ranges::all_of(text, [](char c) {
               return std::isalnum(uint8_t(c)) || c == '-' || c == '_';
           });
}

// The key a home already holds, when its file is a private regular file with a well-formed key.
std::optional<std::string> stored_access_key(const fs::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    // The checks use the open descriptor rather than the path, so the file examined is the one
    // read. It must be a regular file owned by the effective user; otherwise n becomes -1 and the
    // key counts as missing.
    struct stat st {};
    char buffer[128] = {};
    ssize_t n = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()
                    ? ::read(fd, buffer, sizeof buffer - 1)
                    : -1;
    ::close(fd);
    if (n <= 0) return std::nullopt;
    std::string_view text(buffer, size_t(n));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    // write_private_file ends the key with a newline, so line endings are stripped before the
    // length is tested.
    if (!is_access_key_text(text)) return std::nullopt;
    ::chmod(file.c_str(), 0600);
    return std::string(text);
}

}  // namespace

// Keeps a usable key across restarts; otherwise a new one replaces the file and the old key stops
// working. It writes access_key without the mutex, so it belongs before request handling starts. A
// failed write is only reported on stderr, and the new key still holds for this run.
void prepare_login_secrets(DaemonContext& daemon) {
    const fs::path file = access_key_file(daemon);
    if (auto kept = stored_access_key(file)) {
        daemon.login_service.access_key = *kept;
        return;
    }
    daemon.login_service.access_key = random_token();
    write_private_file(file, daemon.login_service.access_key);
}

fs::path access_key_file(const DaemonContext& daemon) {
    return daemon.home / ".hox" / "access-key";
}

bool is_access_key(DaemonContext& daemon, std::string_view typed) {
    std::string expected;
    {
        std::lock_guard lock(daemon.login_service.mutex);
        expected = daemon.login_service.access_key;
    }
    // The empty tests stop a blank field from matching a key that has not been set. The comparison
    // takes constant time so that its duration does not show how much of a guess was right.
    return !typed.empty() && !expected.empty() && constant_time_equal(typed, expected);
}

bool has_owner_proof(DaemonContext& daemon, const httplib::Request& req,
                     std::string_view typed_key) {
    if (is_access_key(daemon, typed_key)) return true;
    // Each credential is tried separately, so an expired or non-owner Bearer token does not hide
    // an owner's login cookie.
    for (const auto& credential : {bearer_token(req), login_cookie(req)}) {
        if (!credential) continue;
        if (auto identity = daemon.logins.identity_for(*credential);
            identity && identity->role == "owner")
            return true;
    }
    return false;
}

std::string form_field(const httplib::Request& req, const char* name) {
    // A parameter that is present wins even when empty, and the JSON body is then not looked at.
    if (req.has_param(name)) return req.get_param_value(name);
    // Matching the prefix also accepts "application/json; charset=utf-8". Malformed JSON, or a
    // field that is not a string, counts as absent.
    if (req.get_header_value("Content-Type").starts_with("application/json")) {
        if (auto parsed = parse_json(req.body); parsed && parsed->is_object()) {
            if (auto it = parsed->find(name); it != parsed->end() && it->is_string())
                return it->get<std::string>();
        }
    }
    return "";
}

void write_email_code(DaemonContext& daemon, const std::string& code) {
    write_private_file(daemon.home / ".hox" / "email-code", code);
}

void install_session_routes(RouteTable& routes, DaemonContext& daemon) {
    routes.get("/.well-known/service/api/did/session",
               public_because("says only whether the credential the request itself carries is live, and whose it is"),
               [&daemon](const httplib::Request& req, httplib::Response& res) {
        if (apply_fault(daemon, req, res, nullptr)) return;
        HostInfo host = classify_host(req.get_header_value("Host"), daemon.options.allow_hosts);
        // For a mesh peer's host the request's credentials are not consulted: the answer is the
        // tree lookup's error or "not authenticated".
        if (host.kind == HostKind::MeshPeer) {
            if (auto tree = peer_tree(daemon, req, host); !tree) return send_reply(res, tree.error());
            return send_json(res, 200, Json{{"authenticated", false}});
        }
        auto identity = request_identity(req, daemon.logins);
        // Being signed out is a normal answer here, sent with status 200 rather than 401.
        send_json(res, 200, identity ? session_answer(*identity) : Json{{"authenticated", false}});
    });
    routes.get("/.well-known/service/api/did/logout", public_because("ends only the credentials the request itself carries"),
               [&daemon](const httplib::Request& req, httplib::Response& res) {
        if (apply_fault(daemon, req, res, nullptr)) return;
        // Both credentials the client may hold end: the Bearer token and the login cookie.
        if (auto credential = request_credential(req)) daemon.logins.end(*credential);
        if (auto cookie = login_cookie(req)) daemon.logins.end(*cookie);
        // The path has to match the one in set_login_cookie, or the browser would keep the cookie.
        res.set_header("Set-Cookie", "login_token=; Path=/; Max-Age=0");
        send_json(res, 200, Json{{"ok", true}});
    });
    routes.post("/.well-known/service/api/did/refreshSession", public_because("the refresh token it carries is its credential"),
                [&daemon](const httplib::Request& req, httplib::Response& res) {
        if (apply_fault(daemon, req, res, nullptr)) return;
        std::optional<IssuedTokens> tokens;
        // Only the Bearer header is read, not the cookie. A missing token and a refused one end in
        // the same 401.
        if (auto refresh = bearer_token(req)) tokens = daemon.logins.refresh(*refresh, "");
        if (!tokens) return send_failure(res, 401, "UNAUTHORIZED", "refresh token is not valid");
        set_login_cookie(res, tokens->access);
        send_json(res, 200, Json{{"ok", true}, {"sessionToken", tokens->access}, {"refreshToken", tokens->refresh}});
    });
}

}  // namespace kel
