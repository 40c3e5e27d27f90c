#pragma once

// Start-up shows its first page windows while it still checks, starts and signs in to the daemon.
// Until that ends for a port, what the windows of that port would ask the daemon waits here and
// the windows show their pages' loading states; then it goes out in the order it was asked for,
// as the signed-in owner, so no window says "Not signed in" on its way to the data.
// Everything here runs on the UI thread.

#include <QObject>

#include <cstdint>
#include <functional>

namespace page_window {

void hold_daemon_work(std::uint16_t port);
// The start-up has ended for the port (signed in or not): the held work starts.
void release_daemon_work(std::uint16_t port);
bool daemon_work_held(std::uint16_t port);

// Keeps `start` until the release when `window` is a page window whose daemon is held, and says
// so; otherwise leaves `start` to the caller.
bool hold_until_daemon_started(QObject* window, std::move_only_function<void()>& start);

}  // namespace page_window
