/*
 * Spawns a small Python server under uid 65534 and listens to its standard output through a pipe.
 * The constructor reads the first line, which says that the server listens, and leaves what
 * follows in the pipe. stop() ends the child and then collects those lines as the record of
 * requests. A failed start does not throw but leaves ready() false, so tests ask unavailable()
 * first and ready() afterwards.
 */
#include "support/foreign_listener.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

extern char** environ;

namespace test_support {

namespace {

// Full paths, because posix_spawn does not search PATH; unavailable() looks for the same two
// files.
constexpr const char* kSetpriv = "/usr/bin/setpriv";
constexpr const char* kPython = "/usr/bin/python3";

// argv: address, port, body, key ("" for none).
constexpr const char* kScript = R"PY(
import base64, hashlib, hmac, json, os, socket, sys
address, port, body, key = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
s = socket.socket(socket.AF_INET6 if ':' in address else socket.AF_INET)
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind((address, port)); s.listen(16)
print('ready', flush=True)
def b64(data): return base64.urlsafe_b64encode(data).rstrip(b'=').decode()
while True:
    c, _ = s.accept()
    data = b''
    while b'\r\n\r\n' not in data:
        more = c.recv(65536)
        if not more: break
        data += more
    if not data:
        c.close(); continue
    head, _, rest = data.partition(b'\r\n\r\n')
    lines = head.decode('latin-1').split('\r\n')
    length = 0
    for h in lines[1:]:
        if h.lower().startswith('content-length:'): length = int(h.split(':', 1)[1])
    while len(rest) < length:
        more = c.recv(65536)
        if not more: break
        rest += more
    print(lines[0], flush=True)
    for h in lines[1:]:
        if h.lower().startswith(('cookie:', 'authorization:')): print(h, flush=True)
    answer = body
    if key and lines[0].startswith('POST /.well-known/service/api/owner/challenge '):
        client = json.loads(rest or b'{}').get('clientNonce', '')
        nonce = b64(os.urandom(32))
        proof = b64(hmac.new(key.encode(), ('daemon:' + client + nonce).encode(), hashlib.sha256).digest())
        answer = json.dumps({'daemonNonce': nonce, 'daemonProof': proof})
    payload = answer.encode()
    c.sendall(b'HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: %d\r\n\r\n' % len(payload) + payload)
    c.close()
)PY";

}  // namespace

std::optional<std::string> ForeignListener::unavailable() {
    if (::geteuid() != 0) return "a listener of another account needs root";
    for (const char* tool : {kSetpriv, kPython})
        if (!std::filesystem::exists(tool)) return std::string("no ") + tool + " here";
    return std::nullopt;
}

ForeignListener::ForeignListener(Options options) {
    int seen[2];
    if (::pipe(seen) != 0) return;
    // setpriv changes the user, the group and the extra groups, then becomes Python. The four
    // values after the script are its sys.argv[1] to [4], and an empty key means that it answers
    // no challenge.
    std::vector<std::string> args{kSetpriv, "--reuid=65534", "--regid=65534", "--clear-groups", kPython, "-c",
                                  kScript,  options.address, std::to_string(options.port), options.body,
                                  options.key.value_or("")};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the write end of the pipe, and the read end stays with
    // the test alone.
    posix_spawn_file_actions_adddup2(&actions, seen[1], 1);
    posix_spawn_file_actions_addclose(&actions, seen[0]);
    const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    // The test's own write end is closed next. While it stayed open, reading the pipe would never
    // come to an end, even after the child is gone.
    posix_spawn_file_actions_destroy(&actions);
    ::close(seen[1]);
    output_ = seen[0];
    if (spawned != 0) {
        // Keeps stop() from signalling a process that never started; output_ stays set so that
        // stop() still closes it.
        pid_ = -1;
        return;
    }
    std::string line;
    // One byte at a time, so that no request line behind "ready" is swallowed. A child that dies
    // early ends the loop with a shorter line, and ready_ stays false.
    for (char c = 0; line.size() < 16 && ::read(output_, &c, 1) == 1 && c != '\n';) line.push_back(c);
    ready_ = line == "ready";
}

std::string ForeignListener::stop() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    std::string seen;
    if (output_ < 0) return seen;
    char buffer[4096];
    // What the child wrote outlives it in the pipe. The script flushes a request's lines before it
    // answers, so a request that got its answer is in here.
    for (ssize_t n; (n = ::read(output_, buffer, sizeof buffer)) > 0;) seen.append(buffer, std::size_t(n));
    ::close(output_);
    output_ = -1;
    return seen;
}

ForeignListener::~ForeignListener() { stop(); }

}  // namespace test_support
