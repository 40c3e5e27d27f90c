#pragma once

// One program per home: the first start of a home holds its lock for as long as it runs and
// listens on a local socket; a later start hands its arguments over that socket (the running
// program opens or focuses the window they ask for) and ends. The lock is `run/instance.lock` in
// the instance's state folder (made 0700), so every start of a home meets there whatever its
// runtime folder; the socket is beside it, or, when that path is too long for a socket, in a
// private folder on a short path, and the holder writes its path into the lock file. The lock is
// a `flock` the kernel lets go of when the holder ends however it ends, so a crashed first program
// never blocks the next start, and its stale socket is replaced.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QSocketNotifier;

namespace app {

// The lock of one home and instance, in its state folder, and the socket a first start listens on.
struct InstanceChannel {
    std::filesystem::path lock;
    std::filesystem::path socket;
};
// The folder is made 0700 here; an error when it cannot be.
std::optional<InstanceChannel> instance_channel(const std::filesystem::path& state_dir,
                                                std::string* problem = nullptr);

class FirstInstance {
public:
    FirstInstance(int lock_fd, InstanceChannel channel);
    ~FirstInstance();
    FirstInstance(const FirstInstance&) = delete;
    FirstInstance& operator=(const FirstInstance&) = delete;

    // Listens for later starts (the application object made); each one's arguments reach
    // `on_start` on the UI thread. A socket left by a program that ended is replaced.
    bool listen(std::function<void(std::vector<std::string>)> on_start);
    // Stops taking later starts (the program is ending); they wait for the lock instead.
    void stop_listening();

private:
    int lock_fd_;
    InstanceChannel channel_;
    int listen_fd_ = -1;
    QSocketNotifier* server_ = nullptr;
};

// What a start found: it is the first (and holds the lock), or it handed its arguments to the
// running program (`handed`), or neither could be done (`problem` says why).
struct InstanceClaim {
    std::unique_ptr<FirstInstance> first;
    bool handed = false;
    std::string problem;
};

// Takes the home's lock, or hands `args` to the program that holds it, waiting at most `bound`
// for it to listen (it may be starting too).
InstanceClaim claim_instance(const InstanceChannel& channel, const std::vector<std::string>& args,
                             std::chrono::milliseconds bound);

}  // namespace app
