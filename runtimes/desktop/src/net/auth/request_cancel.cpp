/*
 * Pairs a cancel flag with an eventfd, so a request can be ended both between steps and during a
 * wait on descriptors. ReadScope puts its cancel in thread-local state, where thread_cancel and
 * thread_request_cancelled find it; outside a scope even the process-wide abandon signal is
 * ignored.
 */
#include "net/auth/request_cancel.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace auth {
namespace {

RequestCancel& abandoned() {
    static RequestCancel* cancel = new RequestCancel();  // read by detached threads up to the end
    return *cancel;
}

thread_local const RequestCancel* current_own = nullptr;
thread_local bool current_read = false;

}  // namespace

RequestCancel::RequestCancel() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

RequestCancel::~RequestCancel() {
    if (fd_ >= 0) ::close(fd_);
}

void RequestCancel::cancel() {
    // Only the first call writes. The flag is set before the write, so a waiter woken by the
    // descriptor already sees it.
    if (cancelled_.exchange(true)) return;
    const std::uint64_t one = 1;
    if (fd_ >= 0) (void)!::write(fd_, &one, sizeof one);
}

ReadScope::ReadScope(std::shared_ptr<RequestCancel> own)
    : own_(std::move(own)), outer_own_(current_own), outer_read_(current_read) {
    current_own = own_.get();
    current_read = true;
}

// Putting the outer values back lets scopes nest, provided they end in reverse order on their own
// thread.
ReadScope::~ReadScope() {
    current_own = outer_own_;
    current_read = outer_read_;
}

void abandon_reads() { abandoned().cancel(); }

ThreadCancel thread_cancel() {
    if (!current_read) return {};
    return {current_own ? current_own->fd() : -1, abandoned().fd()};
}

bool thread_request_cancelled() {
    if (!current_read) return false;
    return (current_own && current_own->cancelled()) || abandoned().cancelled();
}

}  // namespace auth
