// layout-compare [--chromium PATH] fixture.json...
// Lays each fixture out with the toolkit and with headless Chromium and reports boxes that differ
// by more than 1 px (4 px where text decides the size). Exit status 1 when any differs.

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QFileInfo>
#include <QUrl>
#include <cstring>
#include <iostream>
#include <unistd.h>

#include "box_tree.hpp"

namespace {

// Measures every div below the body in document order, then replaces the page with the result
// so --dump-dom prints it.
constexpr const char* kMeasureScript = R"(<script>
function box(e){const r=e.getBoundingClientRect();
return {x:r.x,y:r.y,width:r.width,height:r.height,children:Array.from(e.children).map(box)};}
const out=JSON.stringify(box(document.body.firstElementChild));
document.body.innerHTML='<pre id="kel-boxes"></pre>';
document.getElementById('kel-boxes').textContent=out;
</script>)";

std::expected<std::string, std::string> read_file(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::unexpected("cannot read " + path.toStdString());
    return f.readAll().toStdString();
}

std::expected<probe::Box, std::string> chromium_layout(const QString& chromium, const probe::ProbeInput& input) {
    QTemporaryDir dir;
    if (!dir.isValid()) return std::unexpected("cannot create a temporary directory");
    QString page = dir.filePath("page.html");
    QFile f(page);
    if (!f.open(QIODevice::WriteOnly)) return std::unexpected("cannot write the page");
    f.write(QByteArray::fromStdString(probe::to_html(input, kMeasureScript)));
    f.close();
    QStringList args = {"--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                        "--disable-component-update", "--disable-sync", "--hide-scrollbars",
                        "--force-device-scale-factor=1",
                        "--user-data-dir=" + dir.filePath("profile"),
                        QString("--window-size=%1,%2").arg(int(input.viewport.width)).arg(int(input.viewport.height)),
                        "--dump-dom", QUrl::fromLocalFile(page).toString()};
    // The browser's sandbox cannot run as root.
    if (geteuid() == 0) args.prepend("--no-sandbox");
    QProcess proc;
    proc.start(chromium, args);
    if (!proc.waitForFinished(90000)) {
        proc.kill();
        return std::unexpected("chromium did not finish: " + proc.errorString().toStdString());
    }
    std::string dom = proc.readAllStandardOutput().toStdString();
    auto start = dom.find("<pre id=\"kel-boxes\">");
    auto end = dom.find("</pre>", start);
    if (start == std::string::npos || end == std::string::npos)
        return std::unexpected("chromium printed no boxes: " + proc.readAllStandardError().left(2000).toStdString());
    start += std::strlen("<pre id=\"kel-boxes\">");
    return probe::read_boxes(dom.substr(start, end - start));
}

void print_box(const char* who, const probe::Box& b) {
    std::cout << "    " << who << ": x=" << b.x << " y=" << b.y << " width=" << b.width << " height=" << b.height
              << " children=" << b.children.size() << "\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QString chromium = "chromium";
    QStringList fixtures;
    QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--chromium" && i + 1 < args.size()) chromium = args[++i];
        else fixtures << args[i];
    }
    if (fixtures.isEmpty()) {
        std::cerr << "usage: layout-compare [--chromium PATH] fixture.json...\n";
        return 2;
    }
    int failures = 0;
    for (const QString& path : fixtures) {
        auto json = read_file(path);
        auto input = json ? probe::read_probe_input(*json) : std::unexpected(json.error());
        auto ours = input ? probe::toolkit_layout(*input) : std::unexpected(input.error());
        auto theirs = input ? chromium_layout(chromium, *input) : std::unexpected(input.error());
        std::string name = QFileInfo(path).fileName().toStdString();
        if (!ours || !theirs) {
            std::cout << name << ": error: " << (!ours ? ours.error() : theirs.error()) << "\n";
            ++failures;
            continue;
        }
        probe::mark_text(*theirs, *ours);
        auto diffs = probe::compare_boxes(*ours, *theirs);
        if (diffs.empty()) {
            std::cout << name << ": ok\n";
            continue;
        }
        ++failures;
        std::cout << name << ": " << diffs.size() << " box(es) differ\n";
        for (const auto& d : diffs) {
            std::cout << "  box " << d.path << " (tolerance " << d.tolerance << " px)\n";
            print_box("toolkit ", d.ours);
            print_box("chromium", d.theirs);
        }
    }
    return failures == 0 ? 0 : 1;
}
