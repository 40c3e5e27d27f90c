#pragma once

// An open panel for tests: answers each request at once with the next scripted answer and keeps
// the requests it was given.

#include <vector>

#include "app/main/page_window/open_panel.hpp"

namespace page_window_tests {

class ScriptedPanel final : public page_window::OpenPanel {
public:
    std::vector<page_window::OpenPanelAnswer> answers;
    std::vector<page_window::OpenPanelRequest> requests;
    void ask(QWidget*, const page_window::OpenPanelRequest& request,
             std::function<void(page_window::OpenPanelAnswer)> done) override {
        requests.push_back(request);
        page_window::OpenPanelAnswer answer = answers.front();
        answers.erase(answers.begin());
        done(std::move(answer));
    }
};

}  // namespace page_window_tests
