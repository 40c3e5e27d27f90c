#pragma once

// A table that background tasks and callbacks write after the window has moved on.

#include <memory>
#include <mutex>

namespace runtime {

// Copies of the handle share the table, and each access holds its lock for that one call.
template <class T>
class SharedTable {
public:
    SharedTable() : state_(std::make_shared<State>()) {}

    template <class F>
    decltype(auto) with(F&& f) const {
        std::lock_guard lock(state_->mutex);
        return f(state_->data);
    }
    // Another handle to the same table.
    SharedTable share() const { return *this; }
    bool same_table(const SharedTable& other) const { return state_ == other.state_; }

private:
    struct State {
        std::mutex mutex;
        T data;
    };
    std::shared_ptr<State> state_;
};

}  // namespace runtime
