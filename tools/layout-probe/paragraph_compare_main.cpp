// paragraph-compare [BROWSER] --generate SEED [--count N] [--known FILE] [--min-agree PERCENT]
// BROWSER: [--chromium PATH] | --record FILE | --recorded FILE
// Lays out a generated corpus of paragraphs of styled runs with the toolkit and compares each
// paragraph's height and the position of each line's first glyph (1 px) with the browser's. The
// browser's lines come from headless Chromium (one browser start for all of them), which --record
// FILE also writes to FILE, saying which paragraphs' lines changed since FILE was last written; or
// from a recording, with --recorded FILE, and no browser runs. Prints every paragraph that differs
// with its first difference, then the share that agrees. --known FILE names paragraphs ("SEED/INDEX"
// a line, # comments) known to differ still: they are reported, not failed. Exit status 1 when any
// other paragraph differs or the share is below --min-agree (with --record, only when the
// recording could not be made). Both engines lay out under the tests' fonts configuration (the
// build's test-fonts/fonts.conf), which the tool sets for itself and the browser whatever
// FONTCONFIG_FILE says, so recordings made on any machine hold the fonts the tests use.

#include <QGuiApplication>
#include <iostream>
#include <set>

#include "chromium.hpp"
#include "paragraph_corpus.hpp"
#include "recording.hpp"

namespace {

std::expected<std::vector<probe::ParagraphLines>, std::string> chromium_lines(
    const QString& chromium, const std::vector<probe::Paragraph>& paragraphs) {
    auto dom = probe::chromium_dump_dom(
        chromium, probe::paragraphs_html(paragraphs, probe::kParagraphScript), {1000, 800});
    auto printed = dom ? probe::printed_block(*dom, "kel-lines") : std::unexpected(dom.error());
    if (!printed) return std::unexpected(printed.error());
    return probe::read_paragraph_lines(*printed, paragraphs.size());
}

// The recorded lines of each paragraph, in order: an error for one never recorded or recorded for
// another paragraph than the generator gives now.
std::expected<std::vector<std::expected<probe::ParagraphLines, std::string>>, std::string>
recorded_lines(const QString& path, const std::vector<probe::Paragraph>& paragraphs,
               const std::vector<std::string>& names) {
    auto text = probe::read_text_file(path);
    if (!text) return std::unexpected(text.error());
    auto recording = probe::read_answers(*text, probe::kParagraphWords);
    if (!recording) return std::unexpected(path.toStdString() + ": " + recording.error());
    std::vector<std::expected<probe::ParagraphLines, std::string>> out;
    for (std::size_t i = 0; i < paragraphs.size(); ++i) {
        const probe::RecordedCase* c = recording->find(names[i]);
        if (!c)
            out.push_back(std::unexpected(std::string("not recorded; record it with --record")));
        else if (c->digest != probe::paragraph_digest(paragraphs[i]))
            out.push_back(std::unexpected(
                std::string("changed since it was recorded; record it again with --record")));
        else
            out.push_back(probe::lines_from_json(c->answer, names[i]));
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    probe::use_recording_fonts();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QString chromium = "chromium", record, recorded;
    std::optional<std::uint64_t> seed;
    int count = 200;
    double min_agree = 0;
    std::set<std::string> known;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const bool more = i + 1 < args.size();
        bool ok = more;
        if (args[i] == "--chromium" && more)
            chromium = args[++i];
        else if (args[i] == "--record" && more)
            record = args[++i];
        else if (args[i] == "--recorded" && more)
            recorded = args[++i];
        else if (args[i] == "--generate" && more)
            seed = args[++i].toULongLong(&ok);
        else if (args[i] == "--count" && more)
            count = args[++i].toInt(&ok);
        else if (args[i] == "--min-agree" && more)
            min_agree = args[++i].toDouble(&ok);
        else if (args[i] == "--known" && more) {
            auto k = probe::read_known(args[++i]);
            if (!k) {
                std::cerr << "paragraph-compare: " << k.error() << "\n";
                return 2;
            }
            known = std::move(*k);
        } else
            ok = false;
        if (!ok || count < 1) {
            std::cerr << "paragraph-compare: bad argument " << args[i].toStdString() << "\n";
            return 2;
        }
    }
    if (!seed || (!record.isEmpty() && !recorded.isEmpty())) {
        std::cerr << "usage: paragraph-compare [BROWSER] --generate SEED [--count N] [--known FILE] "
                     "[--min-agree PERCENT]\n"
                     "BROWSER: [--chromium PATH] | --record FILE | --recorded FILE\n";
        return 2;
    }
    const auto paragraphs = probe::generate_paragraphs(*seed, count);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < paragraphs.size(); ++i)
        names.push_back(std::to_string(*seed) + "/" + std::to_string(i));

    std::vector<std::expected<probe::ParagraphLines, std::string>> theirs;
    if (!recorded.isEmpty()) {
        auto lines = recorded_lines(recorded, paragraphs, names);
        if (!lines) {
            std::cout << "error: " << lines.error() << "\n";
            return 1;
        }
        theirs = std::move(*lines);
    } else {
        auto lines = chromium_lines(chromium, paragraphs);
        if (!lines) {
            std::cout << "error: " << lines.error() << "\n";
            return 1;
        }
        if (!record.isEmpty()) {
            probe::RecordedAnswers now{probe::browser_version(chromium), {}};
            for (std::size_t i = 0; i < paragraphs.size(); ++i)
                now.cases.push_back({names[i], probe::paragraph_digest(paragraphs[i]),
                                     probe::lines_json((*lines)[i])});
            auto changes =
                probe::rewrite_answers(record, now, probe::kParagraphWords, probe::lines_moved);
            if (!changes) {
                std::cout << "error: " << changes.error() << "\n";
                return 1;
            }
            for (const auto& line : *changes) std::cout << "recorded " << line << "\n";
            std::cout << "recorded " << now.cases.size() << " paragraphs laid out by "
                      << now.browser << "\n";
        }
        for (auto& l : *lines) theirs.push_back(std::move(l));
    }

    int agree = 0, failures = 0, known_differ = 0;
    std::vector<std::string> now_agree;
    for (std::size_t i = 0; i < paragraphs.size(); ++i) {
        const bool is_known = known.count(names[i]) > 0;
        if (!theirs[i]) {
            std::cout << names[i] << ": error: " << theirs[i].error() << "\n";
            ++failures;
            continue;
        }
        const probe::ParagraphLines ours = probe::toolkit_lines(paragraphs[i]);
        const std::string diff = probe::paragraph_difference(ours, *theirs[i]);
        if (diff.empty()) {
            ++agree;
            if (is_known) now_agree.push_back(names[i]);
            continue;
        }
        (is_known ? known_differ : failures) += 1;
        std::cout << names[i] << ": " << diff << (is_known ? " (known)" : "") << "\n  "
                  << probe::describe(paragraphs[i]) << "\n  toolkit: " << probe::describe(ours)
                  << "\n  chromium: " << probe::describe(*theirs[i]) << "\n";
    }
    for (const auto& name : now_agree)
        std::cout << name << ": agrees now; take it off the known list\n";
    const double share = 100.0 * agree / double(paragraphs.size());
    std::cout << agree << " of " << paragraphs.size() << " paragraphs agree (" << share << "%)";
    if (known_differ > 0) std::cout << ", " << known_differ << " known to differ";
    std::cout << "\n";
    if (!record.isEmpty()) return 0;
    return failures == 0 && share + 1e-9 >= min_agree ? 0 : 1;
}
