#pragma once

// The native open panel the explorer's uploads ask for files or one folder. It answers later,
// once, with the chosen paths (empty when cancelled) or a failure. Tests install a scripted panel.

#include <expected>
#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace page_window {

struct OpenPanelRequest {
    bool files = true;  // files, else one folder
    bool several = false;
};

using OpenPanelAnswer = std::expected<std::vector<std::string>, std::string>;

class OpenPanel {
public:
    virtual ~OpenPanel() = default;
    // `parent` may be null; `done` runs on the UI thread.
    virtual void ask(QWidget* parent, const OpenPanelRequest& request,
                     std::function<void(OpenPanelAnswer)> done) = 0;
};

// The installed panel, else the platform's file dialog.
OpenPanel& open_panel();
// Installs a panel (nullptr restores the file dialog); the caller keeps it alive.
void install_open_panel(OpenPanel* panel);

}  // namespace page_window
