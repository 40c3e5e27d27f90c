#pragma once

// Windows that are no page windows (the channel chat) told of a language the person chose in a
// page window, so every window follows it at once. A listener goes with the object it names.
// The UI thread alone touches the list.

#include <QObject>
#include <QPointer>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace page_window {

using LanguageListener = std::function<void(const std::string& locale)>;

inline std::vector<std::pair<QPointer<QObject>, LanguageListener>>& language_listeners() {
    static std::vector<std::pair<QPointer<QObject>, LanguageListener>> listeners;
    return listeners;
}

inline void listen_for_language(QObject* owner, LanguageListener listener) {
    language_listeners().emplace_back(owner, std::move(listener));
}

inline void tell_language(const std::string& locale) {
    auto& listeners = language_listeners();
    std::erase_if(listeners, [](const auto& entry) { return entry.first.isNull(); });
    // A listener may add another; those added now hear the next choice.
    const auto now = listeners;
    for (const auto& [owner, listener] : now)
        if (owner) listener(locale);
}

}  // namespace page_window
