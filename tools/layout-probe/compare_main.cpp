// layout-compare [BROWSER] [--known FILE] fixture.json...
// layout-compare [BROWSER] [--known FILE] --generate SEEDS [--count N] [--features MASK]
// BROWSER: [--chromium PATH] | --record FILE | --recorded FILE
// Lays each tree out with the toolkit and compares its boxes with the browser's, reporting those
// that differ by more than 1 px (4 px where text decides the size). The browser's boxes come from
// headless Chromium (one browser start for all trees, and one for each viewport of the trees whose
// lengths read the viewport), which --record FILE also writes to FILE,
// saying which trees' boxes changed since FILE was last written; or from a recording, with
// --recorded FILE, and no browser runs. SEEDS: seeds and ranges, "1-10,53"; generated trees that
// differ are printed as fixtures ready to keep. --known FILE names trees (a fixture's file name or
// "SEED/INDEX" a line, # comments) known to differ still: they are reported, not failed, so the
// corpus guards everything that agrees today. --features MASK draws only those kinds of box
// (probe::Feature); without it every kind, the latest too (the recorded corpus names its mask).
// Exit status 1 when any other tree differs (with --record, only when the recording could not be
// made: a new browser may well differ). Both engines lay out under the tests' fonts configuration
// (the build's test-fonts/fonts.conf: the fonts scripts/install-deps.sh installs, the generic
// families pinned), which the tool sets for itself and the browser whatever FONTCONFIG_FILE says,
// so recordings made on any machine hold the fonts the tests use.

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <algorithm>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "box_tree.hpp"
#include "chromium.hpp"
#include "generate.hpp"
#include "recording.hpp"

namespace {

// Measures every tree's divs in document order relative to the tree's wrapper, then replaces the
// page with the result so --dump-dom prints it.
constexpr const char* kMeasureScript = R"(<script>
function box(e,ox,oy){const r=e.getBoundingClientRect();
return {x:r.x-ox,y:r.y-oy,width:r.width,height:r.height,children:Array.from(e.children).map(c=>box(c,ox,oy))};}
const out=Array.from(document.querySelectorAll('body > .kel-tree')).map(w=>{
const r=w.getBoundingClientRect();return box(w.firstElementChild,r.x,r.y);});
document.body.innerHTML='<pre id="kel-boxes"></pre>';
document.getElementById('kel-boxes').textContent=JSON.stringify(out);
</script>)";

struct Case {
    std::string name;
    std::string source;  // the fixture's JSON, printed when a generated tree differs
    std::string digest;
    std::expected<probe::ProbeInput, std::string> input;
};

// Whether a length of the tree is a share of the viewport (vw, vh, vmin, vmax).
bool reads_viewport(const QJsonObject& box) {
    static const QRegularExpression unit(R"([0-9.](vw|vh|vmin|vmax)\b)");
    const QJsonObject style = box.value("style").toObject();
    for (auto it = style.begin(); it != style.end(); ++it)
        if (it.value().isString() && unit.match(it.value().toString()).hasMatch()) return true;
    const QJsonArray children = box.value("children").toArray();
    return std::any_of(children.begin(), children.end(),
                       [](const QJsonValue& c) { return reads_viewport(c.toObject()); });
}

// The window whose page is `viewport` large: a headless window's own parts take some of its
// height, which the browser is asked for rather than guessed.
std::expected<ui::Size, std::string> window_for_viewport(const QString& chromium, ui::Size viewport) {
    const std::string page =
        "<!DOCTYPE html><html><body><script>document.body.innerHTML="
        "'<pre id=\"kel-viewport\">'+innerWidth+' '+innerHeight+'</pre>';</script></body></html>";
    auto dom = probe::chromium_dump_dom(chromium, page, viewport);
    if (!dom) return std::unexpected(dom.error());
    auto printed = probe::printed_block(*dom, "kel-viewport");
    if (!printed) return std::unexpected(printed.error());
    const QStringList sides = QString::fromStdString(*printed).split(' ');
    bool ok_w = false, ok_h = false;
    const float w = sides.value(0).toFloat(&ok_w), h = sides.value(1).toFloat(&ok_h);
    if (!ok_w || !ok_h) return std::unexpected("the page printed no viewport: " + *printed);
    return ui::Size{2 * viewport.width - w, 2 * viewport.height - h};
}

std::expected<std::vector<probe::Box>, std::string> chromium_layouts(
    const QString& chromium, const std::vector<probe::ProbeInput>& inputs) {
    // Every tree stands in a wrapper as wide as its viewport, in a window as large as the
    // largest; a tree whose lengths read the viewport is laid out in a window of its own
    // viewport's size, with the others of that size.
    std::map<std::pair<float, float>, std::vector<std::size_t>> batches;
    float w = 0, h = 0;
    for (std::size_t i = 0; i < inputs.size(); ++i)
        if (!reads_viewport(inputs[i].root)) {
            batches[{-1.f, -1.f}].push_back(i);
            w = std::max(w, inputs[i].viewport.width), h = std::max(h, inputs[i].viewport.height);
        } else {
            batches[{inputs[i].viewport.width, inputs[i].viewport.height}].push_back(i);
        }
    std::vector<probe::Box> out(inputs.size());
    for (const auto& [size, members] : batches) {
        std::vector<probe::ProbeInput> batch;
        for (std::size_t i : members) batch.push_back(inputs[i]);
        ui::Size window{w, h};
        if (size.first >= 0) {
            auto sized = window_for_viewport(chromium, {size.first, size.second});
            if (!sized) return std::unexpected(sized.error());
            window = *sized;
        }
        auto dom =
            probe::chromium_dump_dom(chromium, probe::to_batch_html(batch, kMeasureScript), window);
        if (!dom) return std::unexpected(dom.error());
        auto boxes = probe::read_batch_boxes(*dom, batch.size());
        if (!boxes) return std::unexpected(boxes.error());
        for (std::size_t k = 0; k < members.size(); ++k) out[members[k]] = std::move((*boxes)[k]);
    }
    return out;
}

void print_box(const char* who, const probe::Box& b) {
    std::cout << "    " << who << ": x=" << b.x << " y=" << b.y << " width=" << b.width
              << " height=" << b.height << " children=" << b.children.size() << "\n";
}

// "1-10,53": the seeds named, in order.
std::optional<std::vector<std::uint64_t>> parse_seeds(const QString& text) {
    std::vector<std::uint64_t> out;
    for (const QString& part : text.split(',')) {
        bool ok_a = false, ok_b = false;
        const QStringList ends = part.split('-');
        if (ends.size() > 2) return std::nullopt;
        std::uint64_t a = ends.front().toULongLong(&ok_a);
        std::uint64_t b = ends.back().toULongLong(&ok_b);
        if (!ok_a || !ok_b || b < a || b - a > 10000) return std::nullopt;
        for (std::uint64_t s = a; s <= b; ++s) out.push_back(s);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    probe::use_recording_fonts();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QString chromium = "chromium", record, recorded;
    QStringList fixtures;
    std::vector<std::uint64_t> seeds;
    int count = 200;
    std::uint32_t features = probe::kAllFeatures;
    std::set<std::string> known;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        bool more = i + 1 < args.size();
        bool ok = true;
        if (args[i] == "--chromium" && more)
            chromium = args[++i];
        else if (args[i] == "--record" && more)
            record = args[++i];
        else if (args[i] == "--recorded" && more)
            recorded = args[++i];
        else if (args[i] == "--generate" && more) {
            auto s = parse_seeds(args[++i]);
            ok = s.has_value();
            if (s) seeds = std::move(*s);
        } else if (args[i] == "--count" && more)
            count = args[++i].toInt(&ok);
        else if (args[i] == "--features" && more)
            features = args[++i].toUInt(&ok, 0);
        else if (args[i] == "--known" && more) {
            auto k = probe::read_known(args[++i]);
            if (!k) {
                std::cerr << "layout-compare: " << k.error() << "\n";
                return 2;
            }
            known = std::move(*k);
        } else if (args[i].startsWith("--"))
            ok = false;
        else
            fixtures << args[i];
        if (!ok || count < 1) {
            std::cerr << "layout-compare: bad argument " << args[i].toStdString() << "\n";
            return 2;
        }
    }
    if (fixtures.isEmpty() == seeds.empty() || (!record.isEmpty() && !recorded.isEmpty())) {
        std::cerr << "usage: layout-compare [BROWSER] [--known FILE] fixture.json...\n"
                     "       layout-compare [BROWSER] [--known FILE] --generate SEEDS [--count N] "
                     "[--features MASK]\n"
                     "BROWSER: [--chromium PATH] | --record FILE | --recorded FILE\n";
        return 2;
    }
    const bool generated = !seeds.empty();

    std::vector<Case> cases;
    for (std::uint64_t seed : seeds) {
        auto trees = probe::generate_trees(seed, count, features);
        for (std::size_t i = 0; i < trees.size(); ++i) {
            std::string json = QJsonDocument(trees[i]).toJson(QJsonDocument::Compact).toStdString();
            cases.push_back({std::to_string(seed) + "/" + std::to_string(i), json,
                             probe::tree_digest(trees[i]), probe::read_probe_input(json)});
        }
    }
    for (const QString& path : fixtures) {
        auto json = probe::read_text_file(path);
        std::string digest =
            json ? probe::tree_digest(
                       QJsonDocument::fromJson(QByteArray::fromStdString(*json)).object())
                 : std::string();
        cases.push_back({QFileInfo(path).fileName().toStdString(),
                         {},
                         digest,
                         json ? probe::read_probe_input(*json) : std::unexpected(json.error())});
    }

    // The browser's boxes for each readable case, in order.
    std::vector<std::expected<probe::Box, std::string>> theirs;
    if (!recorded.isEmpty()) {
        auto text = probe::read_text_file(recorded);
        auto recording = text ? probe::read_recording(*text)
                              : std::expected<probe::Recording, std::string>(
                                    std::unexpected(text.error()));
        if (!recording) {
            std::cout << "error: " << recorded.toStdString() << ": " << recording.error() << "\n";
            return 1;
        }
        for (const auto& c : cases) {
            if (!c.input) continue;
            const probe::RecordedTree* t = recording->find(c.name);
            if (!t)
                theirs.push_back(std::unexpected(std::string("not recorded; record it with --record")));
            else if (t->digest != c.digest)
                theirs.push_back(std::unexpected(
                    std::string("changed since it was recorded; record it again with --record")));
            else
                theirs.push_back(t->boxes);
        }
    } else {
        std::vector<probe::ProbeInput> inputs;
        for (const auto& c : cases)
            if (c.input) inputs.push_back(*c.input);
        auto laid_out = chromium_layouts(chromium, inputs);
        if (!laid_out) {
            std::cout << "error: " << laid_out.error() << "\n";
            return 1;
        }
        if (!record.isEmpty()) {
            probe::Recording now{probe::browser_version(chromium), {}};
            std::size_t k = 0;
            for (const auto& c : cases)
                if (c.input) now.trees.push_back({c.name, c.digest, (*laid_out)[k++]});
            auto changes = probe::rewrite_recording(record, now);
            if (!changes) {
                std::cout << "error: " << changes.error() << "\n";
                return 1;
            }
            for (const auto& line : *changes) std::cout << "recorded " << line << "\n";
            std::cout << "recorded " << now.trees.size() << " trees laid out by " << now.browser
                      << "\n";
        }
        for (auto& b : *laid_out) theirs.push_back(std::move(b));
    }

    int failures = 0, known_differ = 0;
    std::vector<std::string> now_agree;
    std::size_t next = 0;
    for (const auto& c : cases) {
        if (!c.input) {
            std::cout << c.name << ": error: " << c.input.error() << "\n";
            ++failures;
            continue;
        }
        auto& browser_box = theirs[next++];
        if (!browser_box) {
            std::cout << c.name << ": error: " << browser_box.error() << "\n";
            ++failures;
            continue;
        }
        auto ours = probe::toolkit_layout(*c.input);
        if (!ours) {
            std::cout << c.name << ": error: " << ours.error() << "\n";
            ++failures;
            continue;
        }
        probe::mark_text(*browser_box, *ours);
        auto diffs = probe::compare_boxes(*ours, *browser_box);
        bool is_known = known.count(c.name) > 0;
        if (diffs.empty()) {
            if (is_known) now_agree.push_back(c.name);
            if (!generated) std::cout << c.name << ": ok\n";
            continue;
        }
        (is_known ? known_differ : failures) += 1;
        std::cout << c.name << ": " << diffs.size() << " box(es) differ"
                  << (is_known ? " (known)" : "") << "\n";
        for (const auto& d : diffs) {
            std::cout << "  box " << d.path << " (tolerance " << d.tolerance << " px)\n";
            print_box("toolkit ", d.ours);
            print_box("chromium", d.theirs);
        }
        if (!c.source.empty()) std::cout << "  fixture: " << c.source << "\n";
    }
    for (const auto& name : now_agree)
        std::cout << name << ": agrees now; take it off the known list\n";
    std::cout << cases.size() - std::size_t(failures + known_differ) << " of " << cases.size()
              << " trees agree";
    if (known_differ > 0) std::cout << ", " << known_differ << " known to differ";
    std::cout << "\n";
    return failures == 0 || !record.isEmpty() ? 0 : 1;
}
