/*
 * Runs a browser process on a page written to a temporary directory and hands back what it prints.
 * chromium_dump_dom() does the whole round trip and blocks until the process ends or the time
 * limit passes; printed_block() then cuts one block out of the returned text.
 */
#include "chromium.hpp"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

namespace probe {

std::expected<std::string, std::string> chromium_dump_dom(const QString& chromium,
                                                          const std::string& html,
                                                          ui::Size window) {
    // Holds both the page and the browser's profile, and removes them when the function returns,
    // so the process must have ended by then.
    QTemporaryDir dir;
    if (!dir.isValid()) return std::unexpected("cannot create a temporary directory");
    QString page = dir.filePath("page.html");
    QFile f(page);
    if (!f.open(QIODevice::WriteOnly)) return std::unexpected("cannot write the page");
    f.write(QByteArray::fromStdString(html));
    // Closing flushes the buffered bytes, so the browser finds the whole page.
    f.close();
    // The machine has no network and may run as root: no sandbox, nothing fetched at start.
    QStringList args = {"--headless",
                        "--no-sandbox",
                        "--disable-gpu",
                        "--no-first-run",
                        "--disable-background-networking",
                        "--disable-component-update",
                        "--disable-sync",
                        "--hide-scrollbars",
                        "--force-device-scale-factor=1",
                        "--user-data-dir=" + dir.filePath("profile"),
                        QString("--window-size=%1,%2").arg(int(window.width)).arg(int(window.height)),
                        "--dump-dom",
                        QUrl::fromLocalFile(page).toString()};
    QProcess proc;
    proc.start(chromium, args);
    // Waits up to four minutes. A program that could not be started also lands here, with the
    // reason in errorString().
    if (!proc.waitForFinished(240000)) {
        proc.kill();
        // Gives the killed process up to five seconds to go before its directory is removed.
        proc.waitForFinished(5000);
        return std::unexpected("chromium did not finish: " + proc.errorString().toStdString());
    }
    std::string dom = proc.readAllStandardOutput().toStdString();
    if (dom.empty())
        return std::unexpected("chromium printed no page: " +
                               proc.readAllStandardError().left(2000).toStdString());
    return dom;
}

std::expected<std::string, std::string> printed_block(const std::string& dom,
                                                      std::string_view id) {
    const std::string open = "<pre id=\"" + std::string(id) + "\">";
    auto start = dom.find(open);
    auto end = start == std::string::npos ? start : dom.find("</pre>", start);
    if (end == std::string::npos) return std::unexpected(std::string("the page printed nothing"));
    start += open.size();
    QString text = QString::fromStdString(dom.substr(start, end - start));
    // The ampersand goes last: "&amp;lt;" must become "&lt;", and replacing it first would turn
    // that on into "<".
    text.replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", "\"").replace("&amp;", "&");
    return text.toStdString();
}

}  // namespace probe
