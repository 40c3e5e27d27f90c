#include "service.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <thread>

#include <httplib.h>

#include "cli.hpp"
#include "encoding.hpp"
#include "port_owner.hpp"

extern char** environ;

namespace kel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kPollInterval = std::chrono::milliseconds(50);
constexpr auto kStartDeadline = std::chrono::seconds(10);
constexpr auto kStopGrace = std::chrono::seconds(10);
constexpr int kStatusDown = 3;

struct Record {
    pid_t pid = 0;
    uint16_t port = 0;
    std::string host;
    bool web = true;
    fs::path home;
    bool ipv6_only = false;
    std::vector<std::string> args;
};

fs::path state_dir() {
    std::string from_env = env_or("KEL_STANDIN_STATE", "");
    if (!from_env.empty()) return from_env;
    return fs::path(env_or("HOME", "/tmp")) / ".kel" / "run";
}

std::string daemon_name(const DaemonOptions& o) { return o.instance.empty() ? "primary" : o.instance; }

fs::path record_path(const std::string& name) { return state_dir() / (name + ".json"); }
fs::path log_path(const std::string& name) { return state_dir() / (name + ".log"); }

std::optional<Record> load_record(const std::string& name) {
    std::ifstream in(record_path(name));
    if (!in) return std::nullopt;
    std::stringstream buffer;
    buffer << in.rdbuf();
    auto parsed = parse_json(buffer.str());
    if (!parsed || !parsed->is_object()) return std::nullopt;
    try {
        Record r;
        r.pid = parsed->at("pid").get<pid_t>();
        r.port = parsed->at("port").get<uint16_t>();
        r.host = parsed->at("host").get<std::string>();
        r.web = parsed->at("web").get<bool>();
        r.home = parsed->at("home").get<std::string>();
        r.ipv6_only = parsed->value("ipv6Only", false);
        r.args = parsed->at("args").get<std::vector<std::string>>();
        return r;
    } catch (const Json::exception&) {
        return std::nullopt;
    }
}

// A record path taken by something that is not a file (a folder left by a crash or a hand) would
// refuse every write and hide the daemon for good: it is moved aside, kept, and said once.
void move_aside_unless_file(const fs::path& record) {
    std::error_code ec;
    const auto kind = fs::symlink_status(record, ec).type();
    if (ec || kind == fs::file_type::not_found || kind == fs::file_type::regular) return;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch()).count();
    // One taken by an earlier move in the same second is not replaced.
    fs::path aside = record.string() + ".unreadable-" + std::to_string(seconds);
    for (int n = 2; fs::symlink_status(aside, ec).type() != fs::file_type::not_found && n < 100; ++n)
        aside = record.string() + ".unreadable-" + std::to_string(seconds) + "-" + std::to_string(n);
    fs::rename(record, aside, ec);
    if (ec)
        std::cerr << "kel-linux-x64: the record " << record << " is not a file and could not be moved aside: "
                  << ec.message() << "\n";
    else
        std::cerr << "kel-linux-x64: the record " << record << " was not a file; it was moved to " << aside << "\n";
}

void save_record(const std::string& name, const Record& r) {
    std::error_code ec;
    fs::create_directories(state_dir(), ec);
    Json j = {{"pid", r.pid}, {"port", r.port},         {"host", r.host},     {"web", r.web},
              {"home", r.home.string()}, {"ipv6Only", r.ipv6_only}, {"args", r.args}};
    const fs::path record = record_path(name);
    fs::path tmp = record.string() + ".tmp";
    {
        std::ofstream out(tmp, std::ios::trunc);
        out << dump_json(j) << "\n";
        out.flush();
        if (!out) {
            std::cerr << "kel-linux-x64: cannot write the record " << record << "\n";
            fs::remove(tmp, ec);
            return;
        }
    }
    move_aside_unless_file(record);
    fs::rename(tmp, record, ec);
    if (ec) {
        std::cerr << "kel-linux-x64: cannot write the record " << record << ": " << ec.message() << "\n";
        fs::remove(tmp, ec);
    }
}

std::string read_small_file(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// A pid only counts as our daemon while it runs `serve`: a recycled pid must never be signalled.
bool daemon_alive(pid_t pid) {
    if (pid <= 0) return false;
    if (kill(pid, 0) != 0 && errno == ESRCH) return false;
    std::string stat = read_small_file("/proc/" + std::to_string(pid) + "/stat");
    auto close_paren = stat.rfind(')');
    if (close_paren != std::string::npos && close_paren + 2 < stat.size() && stat[close_paren + 2] == 'Z')
        return false;
    std::string cmdline = read_small_file("/proc/" + std::to_string(pid) + "/cmdline");
    if (cmdline.empty()) return !fs::exists("/proc/self");
    std::string_view args(cmdline);
    return args.find(std::string_view("\0serve\0", 7)) != std::string_view::npos;
}

bool config_answers(uint16_t port, bool ipv6_only) {
    httplib::Client client(ipv6_only ? "::1" : "127.0.0.1", port);
    client.set_connection_timeout(std::chrono::seconds(1));
    client.set_read_timeout(std::chrono::seconds(2));
    auto res = client.Get("/api/desktop-workspace/config");
    if (!res || res->status != 200) return false;
    auto body = parse_json(res->body);
    return body && body->is_object() && body->value("ok", false) == true;
}

// Whether a socket table row's local address is one a loopback connection reaches: 127.0.0.0/8,
// ::1, ::ffff:127.x, or the wildcard of its family.
bool loopback_reachable(std::string_view address) {
    if (address == "00000000" || address == std::string(32, '0')) return true;
    if (address.size() == 8) return address.substr(6) == "7F";
    return address == "00000000000000000000000001000000" ||
           (address.substr(0, 24) == "0000000000000000FFFF0000" && address.substr(30) == "7F");
}

// Whether process `pid` itself listens on loopback `port`: a listening socket in the kernel's
// tables holds the port and is one of the process's descriptors. Another program answering on the
// port (an account that bound it first, while the child then failed to) does not count.
bool process_listens_on(pid_t pid, uint16_t port) {
    const auto inodes = socket_inodes(pid);
    if (inodes.empty()) return false;
    for (const ListenerRow& row : listeners_on(port))
        if (loopback_reachable(row.address) && inodes.contains(row.inode)) return true;
    return false;
}

// The daemon of the record serves: it is the one listening on its port, and it answers there.
bool record_serves(pid_t pid, uint16_t port, bool ipv6_only) {
    return process_listens_on(pid, port) && config_answers(port, ipv6_only);
}

std::string last_line(const std::string& text) {
    auto end = text.find_last_not_of("\r\n ");
    if (end == std::string::npos) return "";
    auto start = text.rfind('\n', end);
    return text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
}

void log_tool_run(const std::vector<std::string>& args) {
    std::string file = env_or("KEL_STANDIN_TOOL_LOG", "");
    if (file.empty()) return;
    std::vector<std::string> argv{"service"};
    argv.insert(argv.end(), args.begin(), args.end());
    Json line = {{"argv", argv}, {"kelHome", std::getenv("KEL_HOME") != nullptr}};
    std::ofstream out(file, std::ios::app);
    out << dump_json(line) << "\n";
}

std::vector<std::string> serve_args_of(pid_t pid) {
    const std::string cmdline = read_small_file("/proc/" + std::to_string(pid) + "/cmdline");
    std::vector<std::string> argv;
    for (size_t at = 0; at < cmdline.size();) {
        size_t end = cmdline.find('\0', at);
        if (end == std::string::npos) end = cmdline.size();
        argv.push_back(cmdline.substr(at, end - at));
        at = end + 1;
    }
    if (argv.size() < 2 || argv[1] != "serve") return {};
    return {argv.begin() + 2, argv.end()};
}

// Where the daemon named by `o` listens when its record cannot tell: the asked port, else the shared
// daemon's own (as the program finds it), else the port file an instance writes into its home.
std::optional<uint16_t> expected_port(const DaemonOptions& o) {
    if (o.port) return o.port;
    if (o.instance.empty()) return shared_daemon_port();
    return read_port_file(port_file_path(resolve_home(o)));
}

// A record that is missing or cannot be read (garbled, cut short by a full disk, not a file) must not
// hide a running daemon: status would say "down" and stop would leave it serving while the program
// goes on using it. The daemon is then the process of this account that listens on its port and runs
// `serve` with this daemon's name, and the record is written again from what that process was
// started with.
std::optional<Record> recover_record(const std::string& name, const DaemonOptions& o) {
    auto port = expected_port(o);
    if (!port || *port == 0) return std::nullopt;
    auto pid = own_listener_pid(*port);
    if (!pid || !daemon_alive(*pid)) return std::nullopt;
    const std::vector<std::string> args = serve_args_of(*pid);
    auto started = parse_daemon_options(args);
    if (!started || started->instance != o.instance) return std::nullopt;
    Record r{.pid = *pid, .port = *port, .host = started->host, .web = started->web, .home = resolve_home(*started),
             .ipv6_only = started->ipv6 == Ipv6Mode::Only, .args = args};
    std::error_code ec;
    const bool was_there = fs::symlink_status(record_path(name), ec).type() != fs::file_type::not_found;
    save_record(name, r);
    std::cerr << "kel-linux-x64: the record of " << name << (was_there ? " could not be read" : " was missing")
              << "; found the daemon on port " << *port << " (pid " << *pid << ") and wrote the record again\n";
    return r;
}

// The daemon's record, else the daemon found as its port's owner.
std::optional<Record> find_daemon(const std::string& name, const DaemonOptions& o) {
    if (auto record = load_record(name); record && daemon_alive(record->pid)) return record;
    if (auto found = recover_record(name, o)) return found;
    return load_record(name);
}

int fail(const DaemonOptions& o, const std::string& message) {
    std::cerr << "kel-linux-x64: " << message << "\n";
    if (o.json) std::cout << dump_json(Json{{"ok", false}, {"error", message}}) << "\n";
    return 1;
}

// `host` as asked; `lan.bindHost` where it listens, which is loopback unless it was allowed
// beyond.
Json up_status(const Record& r) {
    auto started = parse_daemon_options(r.args);
    const std::string bound = started ? started->listen_host() : r.host;
    return Json{{"status", "up"}, {"pid", r.pid},  {"port", r.port},
                {"host", r.host}, {"lan", {{"bindHost", bound}}}, {"web", r.web}};
}

int status_command(const DaemonOptions& o) {
    if (auto delay = std::atoi(env_or("KEL_STANDIN_STATUS_DELAY_MS", "0").c_str()); delay > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    std::string prefix = env_or("KEL_STANDIN_STATUS_PREFIX", "");
    if (!prefix.empty()) std::cout << prefix << (prefix.ends_with('\n') ? "" : "\n");
    if (const char* forced = std::getenv("KEL_STANDIN_STATUS_JSON")) {
        std::cout << forced << "\n";
        return 0;
    }
    auto record = find_daemon(daemon_name(o), o);
    bool up = record && daemon_alive(record->pid);
    Json status = up ? up_status(*record) : Json{{"status", "down"}};
    if (o.json) {
        std::cout << dump_json(status) << "\n";
    } else {
        std::cout << daemon_name(o) << ": " << (up ? "up on port " + std::to_string(record->port) : "down") << "\n";
    }
    // As service tools do: 3 says "not running", so a script can test it without reading the output.
    return up ? 0 : kStatusDown;
}

void stop_daemon(const std::string& name, std::optional<Record> record) {
    if (!record) return;
    if (daemon_alive(record->pid)) {
        kill(record->pid, SIGTERM);
        auto deadline = Clock::now() + kStopGrace;
        while (daemon_alive(record->pid) && Clock::now() < deadline) {
            waitpid(record->pid, nullptr, WNOHANG);
            std::this_thread::sleep_for(kPollInterval);
        }
        if (daemon_alive(record->pid)) {
            kill(record->pid, SIGKILL);
            while (daemon_alive(record->pid)) {
                waitpid(record->pid, nullptr, WNOHANG);
                std::this_thread::sleep_for(kPollInterval);
            }
        }
    }
    std::error_code ec;
    move_aside_unless_file(record_path(name));
    fs::remove(record_path(name), ec);
    if (name != "primary") fs::remove(port_file_path(record->home), ec);
}

void stop_daemon(const std::string& name) { stop_daemon(name, load_record(name)); }

int stop_command(const DaemonOptions& o) {
    const std::string name = daemon_name(o);
    auto record = find_daemon(name, o);
    if (!record) {
        // A garbled record that no daemon answers for is only in the way of the next start.
        move_aside_unless_file(record_path(name));
        std::error_code ec;
        fs::remove(record_path(name), ec);
    }
    stop_daemon(name, std::move(record));
    if (o.json) std::cout << dump_json(Json{{"ok", true}, {"status", "down"}}) << "\n";
    return 0;
}

std::optional<fs::path> own_executable() {
    std::error_code ec;
    auto p = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return p;
}

pid_t spawn_serve(const fs::path& exe, const std::vector<std::string>& serve_args, const fs::path& log) {
    std::vector<std::string> argv_storage{exe.string(), "serve"};
    argv_storage.insert(argv_storage.end(), serve_args.begin(), serve_args.end());
    std::vector<char*> argv;
    for (auto& a : argv_storage) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid != 0) return pid;
    setsid();
    int null_in = open("/dev/null", O_RDONLY);
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (null_in >= 0) dup2(null_in, STDIN_FILENO);
    if (out >= 0) {
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
    }
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    execv(argv_storage[0].c_str(), argv.data());
    _exit(127);
}

int start_command(DaemonOptions o) {
    const std::string name = daemon_name(o);
    const fs::path home = resolve_home(o);
    o.home = home;
    if (!o.port && o.instance.empty()) o.port = shared_daemon_port();
    // In the arguments, so a start allowed beyond loopback differs from one that is not, and the
    // record says where the daemon listens.
    o.allow_lan = o.lan_allowed();
    const std::vector<std::string> serve_args = o.to_serve_args();
    const bool ipv6_only = o.ipv6 == Ipv6Mode::Only;

    if (env_or("KEL_STANDIN_REFUSE_START", "") == "1") return fail(o, "start refused (KEL_STANDIN_REFUSE_START)");

    // The live daemon of this name, even one whose record went missing: a second one could not bind its port.
    auto live = find_daemon(name, o);
    if (live && daemon_alive(live->pid) && live->args == serve_args &&
        record_serves(live->pid, live->port, live->ipv6_only)) {
        if (o.json) std::cout << dump_json(Json{{"ok", true}, {"status", "up"}, {"pid", live->pid}, {"port", live->port}}) << "\n";
        return 0;
    }
    stop_daemon(name, std::move(live));

    if (auto delay = std::atoi(env_or("KEL_STANDIN_START_DELAY_MS", "0").c_str()); delay > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));

    auto exe = own_executable();
    if (!exe) return fail(o, "cannot find this executable to start the daemon");
    std::error_code ec;
    fs::create_directories(state_dir(), ec);
    if (!o.instance.empty()) fs::remove(port_file_path(home), ec);

    Record record{.pid = 0, .port = o.port.value_or(0), .host = o.host, .web = o.web, .home = home,
                  .ipv6_only = ipv6_only, .args = serve_args};
    record.pid = spawn_serve(*exe, serve_args, log_path(name));
    if (record.pid < 0) return fail(o, std::string("cannot start the daemon: ") + std::strerror(errno));
    save_record(name, record);
    if (env_or("KEL_STANDIN_START_NO_WAIT", "") == "1") return 0;

    const auto deadline = Clock::now() + kStartDeadline;
    while (Clock::now() < deadline) {
        int wstatus = 0;
        if (waitpid(record.pid, &wstatus, WNOHANG) == record.pid) {
            fs::remove(record_path(name), ec);
            std::string why = last_line(read_small_file(log_path(name)));
            if (why.starts_with("kel-linux-x64: ")) why.erase(0, 15);
            return fail(o, why.empty() ? "the daemon exited during start" : why);
        }
        std::optional<uint16_t> port = record.port;
        if (!o.instance.empty()) port = read_port_file(port_file_path(home));
        if (port && *port != 0 && record_serves(record.pid, *port, ipv6_only)) {
            record.port = *port;
            save_record(name, record);
            if (const char* forced = std::getenv("KEL_STANDIN_PORT_FILE"); forced && !o.instance.empty()) {
                std::ofstream(port_file_path(home), std::ios::trunc) << forced;
            }
            if (o.json) std::cout << dump_json(Json{{"ok", true}, {"status", "up"}, {"pid", record.pid}, {"port", record.port}}) << "\n";
            return 0;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    stop_daemon(name);
    return fail(o, "the daemon did not answer within 10 s");
}

}  // namespace

int run_service_command(const std::vector<std::string>& args) {
    // Records hold the daemon's arguments (a control token among them): keep them to the user.
    umask(077);
    log_tool_run(args);
    if (args.empty()) {
        std::cerr << "usage: kel-linux-x64 service status|start|stop [options]\n";
        return 2;
    }
    auto options = parse_daemon_options(std::vector<std::string>(args.begin() + 1, args.end()));
    if (!options) {
        std::cerr << "kel-linux-x64: " << options.error() << "\n";
        return 2;
    }
    if (args[0] == "status") return status_command(*options);
    if (args[0] == "start") return start_command(*options);
    if (args[0] == "stop") return stop_command(*options);
    std::cerr << "kel-linux-x64: unknown service command \"" << args[0] << "\"\n";
    return 2;
}

}  // namespace kel
