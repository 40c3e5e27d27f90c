/*
 * Carries one HTTP/1.1 exchange over a non-blocking socket to a loopback address. loopback_target
 * decides whether a URL qualifies and splits it into addresses, port, authority and request
 * target; loopback_exchange then connects, checks the listener if asked, sends, and reads head and
 * body through an AnswerReader. One Deadline, started before the first connect, bounds the waits
 * for connecting, sending and receiving, and cancelling the thread's request ends them too. The
 * reading helpers report trouble as a Stop, which becomes a Send failure when no answer byte
 * arrived and a Read failure otherwise.
 */
#include "net/auth/loopback_http.hpp"
#include "net/auth/request_cancel.hpp"

#include "net/auth/socket_owner.hpp"
#include "net/auth/text.hpp"
#include "runtime/url_parts.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <expected>

namespace auth {

namespace {

using Clock = std::chrono::steady_clock;

// A timeout of zero or less means none, as libcurl reads it.
class Deadline {
public:
    explicit Deadline(long timeout_ms) : start_(Clock::now()), timeout_ms_(timeout_ms) {}
    // Milliseconds poll may wait: -1 for no deadline, 0 once it has passed.
    int wait_ms() const {
        if (timeout_ms_ <= 0) return -1;
        long left = timeout_ms_ - elapsed_ms();
        return left <= 0 ? 0 : static_cast<int>(left);
    }
    long elapsed_ms() const {
        return static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count());
    }

private:
    Clock::time_point start_;
    long timeout_ms_;
};

class Socket {
public:
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    // The moved-from socket is left with -1, so its destructor closes nothing. connect_to hands
    // its result out by move, and the descriptor has to survive that.
    Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Socket& operator=(Socket&&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// Waits for `events` on `fd` until the deadline; false when it passed first, or when the thread's
// read was cancelled meanwhile (`timed_out` then says so).
bool wait_for(int fd, short events, const Deadline& deadline) {
    const ThreadCancel cancel = thread_cancel();
    for (;;) {
        // Checked before each poll, so a cancellation that came before the wait, or together with
        // an interrupting signal, is not slept through.
        if (thread_request_cancelled()) return false;
        // The cancel descriptors are polled beside the socket; without them a cancellation would
        // go unnoticed until the socket stirred or the deadline passed.
        pollfd p[3] = {{fd, events, 0}, {cancel.own_fd, POLLIN, 0}, {cancel.abandon_fd, POLLIN, 0}};
        int ready = ::poll(p, 3, deadline.wait_ms());
        // Cancellation wins when the socket became ready in the same poll.
        if (ready > 0 && (p[1].revents != 0 || p[2].revents != 0)) return false;
        // The socket may have reported an error or hang-up instead of `events`. That counts as
        // ready too, because the caller's next call on it gets the actual error.
        if (ready > 0) return true;
        if (ready == 0) return false;
        if (errno != EINTR) return true;  // the read or write that follows reports it
    }
}

std::string timed_out(const Deadline& deadline, std::size_t received) {
    // The flag is read afresh, so a wait that ran out just before a cancellation is reported as
    // cancelled.
    if (thread_request_cancelled()) return std::string(kCancelledText);
    return fill("Operation timed out after {} milliseconds with {} bytes received",
                deadline.elapsed_ms(), received);
}

struct ConnectFailure {
    std::string text;
    bool refused = false;
};

// Picks the errors that surface as `connect_failed`. Other connect errors, timeouts and
// cancellations leave that flag false, though they are Send failures as well.
bool refused_errno(int error) {
    return error == ECONNREFUSED || error == EHOSTUNREACH || error == ENETUNREACH ||
           error == EADDRNOTAVAIL;
}

// `address` must be numeric, as loopback_target supplies it: text that is not IPv4 is taken for
// IPv6, and no name is looked up.
std::expected<Socket, ConnectFailure> connect_to(const std::string& address, std::uint16_t port,
                                                 const Deadline& deadline) {
    sockaddr_storage storage{};
    socklen_t length = 0;
    int family = AF_INET;
    if (auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
        ::inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        length = sizeof *v4;
    } else {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
        ::inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        length = sizeof *v6;
        family = AF_INET6;
    }
    auto failure = [&](int error) {
        return std::unexpected(ConnectFailure{
            fill("Failed to connect to {} port {}: {}", address, port, std::strerror(error)),
            refused_errno(error)});
    };
    // Non-blocking, so connect, send and recv return at once and the waiting happens in wait_for,
    // where the deadline and cancellation apply. SOCK_CLOEXEC keeps the descriptor out of programs
    // this process executes.
    Socket socket(::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (socket.fd() < 0) return failure(errno);
    if (::connect(socket.fd(), reinterpret_cast<sockaddr*>(&storage), length) == 0) return socket;
    if (errno != EINPROGRESS) return failure(errno);
    if (!wait_for(socket.fd(), POLLOUT, deadline)) {
        if (thread_request_cancelled()) return std::unexpected(ConnectFailure{std::string(kCancelledText), false});
        return std::unexpected(ConnectFailure{
            fill("Connection timed out after {} milliseconds", deadline.elapsed_ms()), false});
    }
    // Writability says only that the attempt has ended. SO_ERROR holds how: zero for a connection,
    // otherwise the errno that connect would have given.
    int error = 0;
    socklen_t size = sizeof error;
    ::getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &error, &size);
    if (error != 0) return failure(error);
    return socket;
}

bool has_header(const HttpRequest& request, std::string_view name) {
    for (const auto& header : request.headers)
        if (iequals(header.first, name)) return true;
    return false;
}

// A name that is an HTTP token, and a value without the bytes that would end the line.
bool sendable(const std::pair<std::string, std::string>& header) {
    if (header.first.empty()) return false;
    for (unsigned char c : header.first)
        if (c <= 0x20 || c >= 0x7F || c == ':') return false;
    for (char c : header.second)
        if (c == '\r' || c == '\n' || c == '\0') return false;
    return true;
}

std::string compose(const HttpRequest& request, const LoopbackTarget& target) {
    std::string out = auth::fill("{} {} HTTP/1.1\r\n", request.post ? "POST" : "GET", target.target);
    // has_header looks at names only. An Accept given with an empty value therefore suppresses the
    // default here and is dropped by the loop below, so no Accept line goes out at all.
    if (!has_header(request, "host")) out += fill("Host: {}\r\n", target.authority);
    if (!has_header(request, "accept")) out += "Accept: */*\r\n";
    for (const auto& [name, value] : request.headers) {
        // An empty value asks for the header not to be sent at all, as with libcurl.
        if (trim_ascii_space(value).empty()) continue;
        out += fill("{}: {}\r\n", name, value);
    }
    // Written for an empty body too, as "Content-Length: 0", so the server need not wait for one.
    if (request.post) out += fill("Content-Length: {}\r\n", request.body.size());
    // One exchange per connection: the server ends it, and a close-delimited body needs that.
    out += "Connection: close\r\n\r\n";
    if (request.post) out += request.body;
    return out;
}

// What stopped an exchange once it was under way.
struct Stop {
    // Closed leaves fill_buffer without a text, since its meaning depends on where it fell: a
    // normal end for take_all, a cut-off answer elsewhere. The callers that treat it as an error
    // supply the wording.
    enum class Kind { Closed, TimedOut, Malformed, Socket };
    Kind kind;
    std::string text;
};

// The answer's bytes as they arrive, read no further ahead than the deadline allows.
class AnswerReader {
public:
    AnswerReader(int fd, const Deadline& deadline) : fd_(fd), deadline_(deadline) {}

    std::size_t received() const { return received_; }

    // The next line without its ending (CRLF or a bare LF), at most `limit` bytes long.
    std::expected<std::string, Stop> line(std::size_t limit, std::string_view too_long) {
        for (;;) {
            std::size_t end = buffer_.find('\n', pos_);
            if (end != std::string::npos) {
                // The length compared here still includes a CR before the line feed, so a CRLF
                // line has one byte less for its text.
                if (end - pos_ > limit)
                    return std::unexpected(Stop{Stop::Kind::Malformed, std::string(too_long)});
                std::string text = buffer_.substr(pos_, end - pos_);
                pos_ = end + 1;
                if (!text.empty() && text.back() == '\r') text.pop_back();
                return text;
            }
            // Applies the limit to a line that has not ended yet. Without it, a server that never
            // sends a line feed could grow the buffer until the deadline.
            if (buffer_.size() - pos_ > limit)
                return std::unexpected(Stop{Stop::Kind::Malformed, std::string(too_long)});
            if (auto more = fill_buffer(); !more) return std::unexpected(more.error());
        }
    }

    // Exactly `count` bytes appended to `out`.
    std::optional<Stop> take(std::size_t count, std::string& out) {
        while (count > 0) {
            if (pos_ == buffer_.size()) {
                // Bytes already appended stay in `out` on failure; read_body counts them to say
                // how many were missing.
                if (auto more = fill_buffer(); !more) return more.error();
            }
            // Serves what is buffered first, since the start of a body often arrives in the same
            // read as the headers.
            std::size_t n = std::min(count, buffer_.size() - pos_);
            out.append(buffer_, pos_, n);
            pos_ += n;
            count -= n;
        }
        return std::nullopt;
    }

    // Everything up to the server's close appended to `out`, stopping past `limit` bytes.
    std::optional<Stop> take_all(std::size_t limit, std::string& out) {
        for (;;) {
            out.append(buffer_, pos_);
            pos_ = buffer_.size();
            // Going past the limit is not a Stop here. read_body compares the size afterwards and
            // reports the excess, so a caller must make that check itself.
            if (out.size() > limit) return std::nullopt;
            auto more = fill_buffer();
            // With no announced length, the server's close is the regular end of the body; a
            // timeout or socket error is still passed on.
            if (!more)
                return more.error().kind == Stop::Kind::Closed ? std::nullopt
                                                               : std::optional(more.error());
        }
    }

private:
    std::expected<void, Stop> fill_buffer() {
        // The buffer is emptied only once all of it has been consumed. Otherwise new bytes go
        // behind the unread ones and `pos_` keeps its meaning, as when a line is split over two
        // reads.
        if (pos_ > 0 && pos_ == buffer_.size()) {
            buffer_.clear();
            pos_ = 0;
        }
        char chunk[16 * 1024];
        for (;;) {
            if (!wait_for(fd_, POLLIN, deadline_))
                return std::unexpected(Stop{Stop::Kind::TimedOut, timed_out(deadline_, received_)});
            ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n > 0) {
                buffer_.append(chunk, static_cast<std::size_t>(n));
                received_ += static_cast<std::size_t>(n);
                return {};
            }
            if (n == 0) return std::unexpected(Stop{Stop::Kind::Closed, {}});
            // A wake-up with nothing to read goes back to waiting under the same deadline, which
            // is not restarted.
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            return std::unexpected(
                Stop{Stop::Kind::Socket, fill("Recv failure: {}", std::strerror(errno))});
        }
    }

    // Both this and the deadline are borrowed: the Socket closes the descriptor, and the Deadline
    // has to outlive the reader.
    int fd_;
    const Deadline& deadline_;
    std::string buffer_;
    std::size_t pos_ = 0;
    // Raw bytes over the whole exchange, never reset. Zero tells loopback_exchange that no answer
    // began.
    std::size_t received_ = 0;
};

// "HTTP/1.x NNN reason": the status, or none when the line is anything else.
std::optional<std::uint16_t> status_of(std::string_view line) {
    // The shortest form, "HTTP/1.1 200", has 12 characters: the minor version at index 7, a blank
    // at 8 and the code at 9 to 11. The size check makes those fixed positions valid.
    if (!line.starts_with("HTTP/1.") || line.size() < 12) return std::nullopt;
    char minor = line[7];
    if (minor < '0' || minor > '9' || line[8] != ' ') return std::nullopt;
    std::uint16_t status = 0;
    for (char c : line.substr(9, 3)) {
        if (c < '0' || c > '9') return std::nullopt;
        status = static_cast<std::uint16_t>(status * 10 + (c - '0'));
    }
    // The reason may be missing altogether, but "HTTP/1.1 2000" is refused here rather than read
    // as 200.
    if (line.size() > 12 && line[12] != ' ') return std::nullopt;
    if (status < 100) return std::nullopt;
    return status;
}

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

Stop malformed(std::string text) {
    return Stop{Stop::Kind::Malformed, std::move(text)};
}

// One answer's status line and headers; interim (1xx) answers are read past and leave nothing.
std::optional<Stop> read_head(AnswerReader& reader, HttpExchange& out) {
    // One budget covers the final head and the interim answers before it, so an endless run of 1xx
    // answers stops as well.
    std::size_t budget = kMaxHeaderBytes;
    auto next_line = [&]() -> std::expected<std::string, Stop> {
        auto line = reader.line(budget, fill("answer headers exceed {} bytes", kMaxHeaderBytes));
        // The 2 accounts for the line ending. The minimum keeps the unsigned budget from wrapping:
        // with 10 left, a 10-byte line costs 12 and leaves 0.
        if (line) budget -= std::min(budget, line->size() + 2);
        return line;
    };
    for (;;) {
        auto status_line = next_line();
        if (!status_line) return status_line.error();
        auto status = status_of(*status_line);
        if (!status) return malformed("malformed status line in the answer");
        out.headers.clear();
        for (;;) {
            auto line = next_line();
            if (!line) return line.error();
            if (line->empty()) break;
            std::string_view text = *line;
            auto colon = text.find(':');
            // A name with blanks, or a folded continuation line, is not a header HTTP/1.1 allows.
            if (colon == std::string_view::npos || colon == 0 ||
                text.substr(0, colon).find_first_of(" \t") != std::string_view::npos)
                return malformed("malformed header line in the answer");
            out.headers.emplace_back(std::string(text.substr(0, colon)),
                                     std::string(trim_blanks(text.substr(colon + 1))));
        }
        if (*status >= 200) {
            out.status = *status;
            return std::nullopt;
        }
    }
}

// The last of several headers with the name wins. The pointer goes into `out.headers` and is valid
// only until that vector changes.
const std::string* last_header(const HttpExchange& out, std::string_view name) {
    const std::string* found = nullptr;
    for (const auto& header : out.headers)
        if (iequals(header.first, name)) found = &header.second;
    return found;
}

// Only the final coding counts, as it is the one that frames the body: "gzip, chunked" is chunked,
// "chunked, gzip" is not.
bool is_chunked(const HttpExchange& out) {
    const std::string* coding = last_header(out, "transfer-encoding");
    if (coding == nullptr) return false;
    std::string_view text = *coding;
    auto comma = text.rfind(',');
    if (comma != std::string_view::npos) text = text.substr(comma + 1);
    return iequals(trim_blanks(text), "chunked");
}

// Every Content-Length the answer sent, which must agree; none when it sent none.
std::expected<std::optional<std::uint64_t>, Stop> content_length(const HttpExchange& out) {
    std::optional<std::uint64_t> length;
    for (const auto& [name, value] : out.headers) {
        if (!iequals(name, "content-length")) continue;
        std::uint64_t n = 0;
        // At most 18 digits keeps the number below 10^18, so the multiplication below cannot
        // overflow 64 bits.
        if (value.empty() || value.size() > 18)
            return std::unexpected(malformed("malformed Content-Length in the answer"));
        for (char c : value) {
            if (c < '0' || c > '9')
                return std::unexpected(malformed("malformed Content-Length in the answer"));
            n = n * 10 + static_cast<std::uint64_t>(c - '0');
        }
        // Equal repeats are accepted; differing ones would leave the end of the body ambiguous.
        if (length && *length != n)
            return std::unexpected(malformed("conflicting Content-Length in the answer"));
        length = n;
    }
    return length;
}

Stop over_limit(std::size_t limit) {
    return Stop{Stop::Kind::Malformed, fill("answer body exceeds {} bytes", limit)};
}

// RFC 9112 §7.1: chunks of hexadecimal size, extensions and trailers read past.
std::optional<Stop> read_chunked(AnswerReader& reader, std::size_t limit, std::string& body) {
    const std::string too_long = "malformed chunk in the answer";
    // Rewords a close only. Timeouts, socket errors and malformed input keep the text they came
    // with.
    auto closed = [](Stop stop) {
        if (stop.kind == Stop::Kind::Closed)
            stop.text = "transfer closed with outstanding read data remaining";
        return stop;
    };
    for (;;) {
        auto line = reader.line(kMaxChunkLineBytes, too_long);
        if (!line) return closed(line.error());
        // Cuts off an extension, if there is one: "1A;name=x" leaves "1A", which is 26 bytes.
        std::string_view size_text =
            trim_blanks(std::string_view(*line).substr(0, line->find(';')));
        // Fifteen hexadecimal digits are 60 bits, so the sum below fits in 64.
        if (size_text.empty() || size_text.size() > 15) return malformed(too_long);
        std::uint64_t size = 0;
        for (char c : size_text) {
            int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
            if (digit < 0) return malformed(too_long);
            size = size * 16 + static_cast<std::uint64_t>(digit);
        }
        if (size == 0) break;
        // Subtracting avoids the wrap that adding a huge size could cause, and relies on `body`
        // being within the limit already. With a limit of 100 and 90 bytes held, a chunk of "B"
        // (11) is refused before any of it is read.
        if (size > limit - body.size()) return over_limit(limit);
        if (auto stop = reader.take(static_cast<std::size_t>(size), body)) return closed(*stop);
        // A chunk's data is followed by a line ending of its own. Anything before that ending
        // means the announced size did not match the data.
        auto end = reader.line(kMaxChunkLineBytes, too_long);
        if (!end) return closed(end.error());
        if (!end->empty()) return malformed(too_long);
    }
    // Trailers get a fresh budget, apart from the one spent on the headers, and are discarded.
    std::size_t budget = kMaxHeaderBytes;
    for (;;) {
        auto trailer = reader.line(budget, fill("answer headers exceed {} bytes", kMaxHeaderBytes));
        if (!trailer) return closed(trailer.error());
        if (trailer->empty()) return std::nullopt;
        budget -= std::min(budget, trailer->size() + 2);
    }
}

std::optional<Stop> read_body(AnswerReader& reader, const HttpExchange& out, std::size_t limit,
                              std::string& body) {
    // These never carry a body, whatever their headers say.
    if (out.status == 204 || out.status == 304) return std::nullopt;
    // Chunked framing is tried first, so a Content-Length sent beside it is not even looked at.
    if (is_chunked(out)) return read_chunked(reader, limit, body);
    auto length = content_length(out);
    if (!length) return length.error();
    if (!*length) {
        if (auto stop = reader.take_all(limit, body)) return stop;
        if (body.size() > limit) return over_limit(limit);
        return std::nullopt;
    }
    // Refused from the header alone, before any of the body is awaited. Passing this check also
    // means the length fits in size_t for the cast below.
    if (**length > limit) return over_limit(limit);
    const auto wanted = static_cast<std::size_t>(**length);
    // Counts on `body` starting empty: if 100 bytes were announced and 40 arrived, the text names
    // the 60 still missing.
    if (auto stop = reader.take(wanted, body)) {
        if (stop->kind == Stop::Kind::Closed)
            stop->text =
                fill("transfer closed with {} bytes remaining to read", wanted - body.size());
        return stop;
    }
    return std::nullopt;
}

std::optional<std::string> send_all(int fd, std::string_view bytes, const Deadline& deadline) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL makes a send to a closed connection fail with an error; the SIGPIPE raised
        // otherwise would by default end the process.
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n > 0) {
            // A send may take only part of the bytes; the loop goes on with the rest.
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // The socket's send buffer is full, so wait for room under the shared deadline.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!wait_for(fd, POLLOUT, deadline)) return timed_out(deadline, 0);
            continue;
        }
        return fill("Send failure: {}", std::strerror(errno));
    }
    return std::nullopt;
}

// The URL's text goes into the request line and the Host header unescaped, where a blank or line
// ending would break the framing.
bool visible_ascii_url(std::string_view url) {
    for (unsigned char c : url)
        if (c <= 0x20 || c >= 0x7F) return false;
    return true;
}

bool is_localhost_name(std::string_view host) {
    // ".localhost" has 10 characters, and the size must exceed that: "app.localhost" matches, a
    // bare ".localhost" does not.
    return iequals(host, "localhost") ||
           (host.size() > 10 && iequals(host.substr(host.size() - 10), ".localhost"));
}

}  // namespace

std::optional<LoopbackTarget> loopback_target(std::string_view url, bool ipv4_only) {
    if (!url.starts_with("http://") || !visible_ascii_url(url)) return std::nullopt;
    std::string_view rest = url.substr(7);
    auto path_at = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, path_at);
    std::string_view path =
        path_at == std::string_view::npos ? std::string_view() : rest.substr(path_at);
    if (authority.find('@') != std::string_view::npos) return std::nullopt;

    const auto parts = runtime::split_host_port(authority);
    if (!parts) return std::nullopt;
    LoopbackTarget target;
    if (parts->port_written) {
        auto port = runtime::parse_url_port(parts->port);
        if (!port) return std::nullopt;
        target.port = *port;
    }

    std::string host_text(parts->host);
    in_addr v4{};
    in6_addr v6{};
    if (authority.starts_with('[')) {
        if (::inet_pton(AF_INET6, host_text.c_str(), &v6) != 1 || !IN6_IS_ADDR_LOOPBACK(&v6))
            return std::nullopt;
        // With `ipv4_only`, an IPv6 literal still yields a target, but one without addresses.
        // loopback_exchange turns that into a resolve error.
        if (!ipv4_only) target.addresses.push_back(host_text);
    } else if (::inet_pton(AF_INET, host_text.c_str(), &v4) == 1) {
        if ((ntohl(v4.s_addr) >> 24) != 127) return std::nullopt;
        target.addresses.push_back(host_text);
    } else if (is_localhost_name(parts->host)) {
        // A name reaches the daemon's own family only: another account may listen on [::1]
        // with the same port while the daemon serves 127.0.0.1.
        target.addresses.push_back("127.0.0.1");
    } else {
        return std::nullopt;
    }

    target.authority = std::string(authority);
    // The fragment stays with the client; a query with no path asks for the root.
    path = path.substr(0, path.find('#'));
    target.target = path.starts_with('/') ? std::string(path) : "/" + std::string(path);
    return target;
}

HttpExchange loopback_exchange(const HttpRequest& request, const LoopbackTarget& target) {
    HttpExchange out;
    auto fail_send = [&](std::string text, bool connect_failed = false) {
        // Starts from a blank exchange, so nothing of a partly read answer or the peer's account
        // remains beside a Send failure.
        out = HttpExchange{};
        out.failure = HttpExchange::Failure::Send;
        out.connect_failed = connect_failed;
        out.error = std::move(text);
        return out;
    };
    // All headers are checked before connecting, so a bad one means nothing reaches the server.
    for (const auto& header : request.headers)
        if (!sendable(header)) return fail_send("a request header holds bytes HTTP cannot carry");
    if (target.addresses.empty())
        return fail_send(fill("Could not resolve host: {} over IPv4", target.authority));
    if (thread_request_cancelled()) return fail_send(std::string(kCancelledText));

    // Created once for all the addresses and for everything after them: time spent connecting is
    // taken from the time left to send and read.
    Deadline deadline(request.timeout_ms.value_or(daemon_client_timeout_ms()));
    std::optional<Socket> socket;
    ConnectFailure last;
    for (const auto& address : target.addresses) {
        auto connected = connect_to(address, target.port, deadline);
        if (connected) {
            socket.emplace(std::move(*connected));
            break;
        }
        last = std::move(connected.error());
        // Once the time is up there is no point in trying another address. Without a deadline
        // wait_ms gives -1, so the remaining addresses are tried.
        if (deadline.wait_ms() == 0) break;
    }
    if (!socket) return fail_send(std::move(last.text), last.refused);
    // Runs on the connected socket before the first byte is sent, so after a refusal neither
    // headers nor body have left this process.
    if (request.listener_check == ListenerCheck::Verified) {
        if (auto checked = check_connection_listener(socket->fd(), target.port); !checked)
            return fail_send(std::move(checked.error()));
    }
    std::optional<uid_t> peer_account;
    if (request.listener_check == ListenerCheck::Report) peer_account = connection_peer_owner(socket->fd());

    // A server may answer and close before taking the whole body (a refusal by its headers): its
    // answer is still read, and only no answer at all makes the send's error the exchange's.
    std::optional<std::string> send_error =
        send_all(socket->fd(), compose(request, target), deadline);
    AnswerReader reader(socket->fd(), deadline);
    std::optional<Stop> stop = read_head(reader, out);
    // Remembers which half stopped: a broken head leaves nothing usable, while a broken body still
    // has a complete status and headers.
    bool head_done = !stop;
    if (!stop) stop = read_body(reader, out, request.body_limit, out.body);
    out.peer_account = peer_account;
    if (!stop) return out;

    // No answer began. The send's own error explains that better than the close or timeout seen
    // while reading, so it comes first.
    if (reader.received() == 0) {
        if (send_error) return fail_send(std::move(*send_error));
        if (stop->kind == Stop::Kind::Closed) return fail_send("Empty reply from server");
        return fail_send(std::move(stop->text));
    }
    if (!head_done) {
        // Headers read before the break are dropped, so a caller does not take part of a head for
        // a whole one.
        out.status = 0;
        out.headers.clear();
        if (stop->kind == Stop::Kind::Closed)
            stop->text = "connection closed inside the answer's headers";
    }
    // After a failure in the body, the status, the headers and the bytes received so far stay in
    // the result; callers must look at `failure` before trusting the body as complete.
    out.failure = HttpExchange::Failure::Read;
    out.error = std::move(stop->text);
    return out;
}

}  // namespace auth
