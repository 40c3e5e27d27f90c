/*
 * Supplies the panel that uploads ask for paths: a Qt file dialog, unless another panel has been
 * installed. ask() sets the dialog up and returns at once, and the answer comes later through the
 * callback. The built-in panel is a single static object, so the folder it remembers is shared by
 * all who ask through it.
 */
#include "app/main/page_window/open_panel.hpp"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>

namespace page_window {
namespace {

class FileDialogPanel final : public OpenPanel {
public:
    void ask(QWidget* parent, const OpenPanelRequest& request,
             std::function<void(OpenPanelAnswer)> done) override {
        auto* dialog = new QFileDialog(parent);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        // The person's own files, not the folder the program happened to be started from; later
        // the folder of the last choice, as a file manager would.
        dialog->setDirectory(last_folder_.isEmpty() ? QDir::homePath() : last_folder_);
        if (request.files) {
            dialog->setFileMode(request.several ? QFileDialog::ExistingFiles
                                                : QFileDialog::ExistingFile);
        } else {
            dialog->setFileMode(QFileDialog::Directory);
            dialog->setOption(QFileDialog::ShowDirsOnly);
        }
        // One answer only: a choice, or a close without one.
        auto answered = std::make_shared<bool>(false);
        // The dialog is the context of both connections, so the callbacks and the flag they share
        // go away with it.
        QObject::connect(dialog, &QFileDialog::filesSelected, dialog,
                         [this, done, answered, folders = !request.files](const QStringList& chosen) {
                             if (*answered) return;
                             *answered = true;
                             if (!chosen.isEmpty()) {
                                 const QFileInfo first(chosen.front());
                                 // After choosing the folder /a/b the next dialog starts in /a/b
                                 // itself; after choosing the file /a/b.txt it starts in /a.
                                 last_folder_ = folders ? first.absoluteFilePath() : first.absolutePath();
                             }
                             std::vector<std::string> paths;
                             // encodeName gives the bytes the file system uses for the name, which
                             // need not be UTF-8.
                             for (const QString& path : chosen)
                                 paths.push_back(QFile::encodeName(path).toStdString());
                             done(std::move(paths));
                         });
        QObject::connect(dialog, &QFileDialog::rejected, dialog, [done, answered] {
            if (*answered) return;
            *answered = true;
            // Cancelling is a successful answer with no paths, not the error side of
            // OpenPanelAnswer.
            done(std::vector<std::string>{});
        });
        dialog->open();
    }

private:
    QString last_folder_;
};

OpenPanel* installed = nullptr;

}  // namespace

OpenPanel& open_panel() {
    static FileDialogPanel dialog;
    return installed ? *installed : dialog;
}

void install_open_panel(OpenPanel* panel) {
    installed = panel;
}

}  // namespace page_window
