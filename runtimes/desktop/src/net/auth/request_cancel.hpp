#pragma once

// Blocking daemon requests that end before their deadline when nobody waits for them any more: a
// request made on a thread inside a `ReadScope` ends at once, with "Operation cancelled", when its
// own cancel is set (the person pressed Cancel, or the window that asked closed) or when every read
// is abandoned (the program is quitting). Writes run outside such scopes, so they finish or time
// out as before.

#include <atomic>
#include <memory>
#include <string_view>

namespace auth {

inline constexpr std::string_view kCancelledText = "Operation cancelled";

class RequestCancel {
public:
    RequestCancel();
    ~RequestCancel();
    RequestCancel(const RequestCancel&) = delete;
    RequestCancel& operator=(const RequestCancel&) = delete;

    void cancel();
    bool cancelled() const { return cancelled_.load(); }
    // Readable once cancelled, for a wait to watch beside its socket.
    int fd() const { return fd_; }

private:
    int fd_ = -1;
    std::atomic<bool> cancelled_{false};
};

// Marks this thread's requests as reads, ended by `own` (may be null) or by `abandon_reads`.
class ReadScope {
public:
    explicit ReadScope(std::shared_ptr<RequestCancel> own);
    ~ReadScope();
    ReadScope(const ReadScope&) = delete;
    ReadScope& operator=(const ReadScope&) = delete;

private:
    std::shared_ptr<RequestCancel> own_;
    const RequestCancel* outer_own_;
    bool outer_read_;
};

// Every read in flight or to come ends at once: nothing is left to show its answer.
void abandon_reads();

// What a wait on this thread must also watch: descriptors that turn readable on a cancel.
struct ThreadCancel {
    int own_fd = -1;
    int abandon_fd = -1;
};
ThreadCancel thread_cancel();
// Whether this thread's request is to end now.
bool thread_request_cancelled();

}  // namespace auth
