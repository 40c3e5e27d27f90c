// paragraph-compare [--chromium PATH] --generate SEED [--count N] [--min-agree PERCENT]
// Lays out a generated corpus of paragraphs of styled runs with the toolkit and with headless
// Chromium (one browser start for all of them), and compares each paragraph's height and the
// position of each line's first glyph (1 px). Prints every paragraph that differs with its first
// difference, then the share that agrees. Exit status 1 when that share is below --min-agree.

#include <QGuiApplication>
#include <iostream>

#include "chromium.hpp"
#include "paragraph_corpus.hpp"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QString chromium = "chromium";
    std::optional<std::uint64_t> seed;
    int count = 200;
    double min_agree = 0;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const bool more = i + 1 < args.size();
        bool ok = more;
        if (args[i] == "--chromium" && more)
            chromium = args[++i];
        else if (args[i] == "--generate" && more)
            seed = args[++i].toULongLong(&ok);
        else if (args[i] == "--count" && more)
            count = args[++i].toInt(&ok);
        else if (args[i] == "--min-agree" && more)
            min_agree = args[++i].toDouble(&ok);
        else
            ok = false;
        if (!ok || count < 1) {
            std::cerr << "paragraph-compare: bad argument " << args[i].toStdString() << "\n";
            return 2;
        }
    }
    if (!seed) {
        std::cerr << "usage: paragraph-compare [--chromium PATH] --generate SEED [--count N] "
                     "[--min-agree PERCENT]\n";
        return 2;
    }
    const auto paragraphs = probe::generate_paragraphs(*seed, count);
    auto dom = probe::chromium_dump_dom(
        chromium, probe::paragraphs_html(paragraphs, probe::kParagraphScript), {1000, 800});
    auto printed = dom ? probe::printed_block(*dom, "kel-lines") : std::unexpected(dom.error());
    auto theirs = printed ? probe::read_paragraph_lines(*printed, paragraphs.size())
                          : std::unexpected(printed.error());
    if (!theirs) {
        std::cout << "error: " << theirs.error() << "\n";
        return 1;
    }
    int agree = 0;
    for (std::size_t i = 0; i < paragraphs.size(); ++i) {
        const probe::ParagraphLines ours = probe::toolkit_lines(paragraphs[i]);
        const std::string diff = probe::paragraph_difference(ours, (*theirs)[i]);
        if (diff.empty()) {
            ++agree;
            continue;
        }
        std::cout << *seed << "/" << i << ": " << diff << "\n  "
                  << probe::describe(paragraphs[i]) << "\n  toolkit: "
                  << probe::describe(ours) << "\n  chromium: " << probe::describe((*theirs)[i])
                  << "\n";
    }
    const double share = 100.0 * agree / double(paragraphs.size());
    std::cout << agree << " of " << paragraphs.size() << " paragraphs agree (" << share << "%)\n";
    return share + 1e-9 >= min_agree ? 0 : 1;
}
