#pragma once

// A page window's own record of the page's chat composers, beside the editors the store holds:
// the Enter subscription of each composer by surface key, the channels already fetched once, and
// the composers whose post is in flight.

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace ui {
class EditorSubscription;
}

namespace page_window {

class ChatComposers {
public:
    // Drops the subscriptions of the composers the page no longer shows.
    void keep_subscriptions(const std::unordered_set<std::string>& keys) {
        std::erase_if(subscriptions_, [&](const auto& e) { return !keys.contains(e.first); });
    }
    // After a store swap: a composer that comes back with its store is subscribed again.
    void drop_subscriptions() { subscriptions_.clear(); }
    bool subscribed(const std::string& key) const { return subscriptions_.contains(key); }
    void subscribe(const std::string& key, std::shared_ptr<ui::EditorSubscription> subscription) {
        subscriptions_[key] = std::move(subscription);
    }
    // True only the first time: a chat node's channel is fetched once for the window's life.
    bool first_sight_of(const std::string& channel) {
        return channels_seen_.insert(channel).second;
    }
    // A send in flight keeps its text in the composer; a second Enter must not post it again.
    bool post_in_flight(const std::string& key) const { return posts_in_flight_.contains(key); }
    void post_started(const std::string& key) { posts_in_flight_.insert(key); }
    void post_ended(const std::string& key) { posts_in_flight_.erase(key); }

private:
    std::unordered_map<std::string, std::shared_ptr<ui::EditorSubscription>> subscriptions_;
    std::unordered_set<std::string> channels_seen_;
    std::unordered_set<std::string> posts_in_flight_;
};

}  // namespace page_window
