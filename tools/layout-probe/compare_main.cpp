// layout-compare [--chromium PATH] fixture.json...
// layout-compare [--chromium PATH] --generate SEED --count N [--features MASK] [--known FILE]
// Lays each tree out with the toolkit and with headless Chromium (one browser start for all of
// them) and reports boxes that differ by more than 1 px (4 px where text decides the size).
// Generated trees that differ are printed as fixtures ready to keep. --known FILE names generated
// trees ("SEED/INDEX" a line, # comments) known to differ still: they are reported, not failed, so
// the corpus guards everything that agrees today. Exit status 1 when any other tree differs.

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <algorithm>
#include <iostream>
#include <set>

#include "box_tree.hpp"
#include "chromium.hpp"
#include "generate.hpp"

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
    std::expected<probe::ProbeInput, std::string> input;
};

std::expected<std::string, std::string> read_file(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::unexpected("cannot read " + path.toStdString());
    return f.readAll().toStdString();
}

std::expected<std::vector<probe::Box>, std::string> chromium_layouts(
    const QString& chromium, const std::vector<probe::ProbeInput>& inputs) {
    float w = 0, h = 0;
    for (const auto& in : inputs)
        w = std::max(w, in.viewport.width), h = std::max(h, in.viewport.height);
    auto dom = probe::chromium_dump_dom(
        chromium, probe::to_batch_html(inputs, kMeasureScript), {w, h});
    if (!dom) return std::unexpected(dom.error());
    return probe::read_batch_boxes(*dom, inputs.size());
}

std::expected<std::set<std::string>, std::string> read_known(const QString& path) {
    auto text = read_file(path);
    if (!text) return std::unexpected(text.error());
    std::set<std::string> out;
    for (const QString& raw : QString::fromStdString(*text).split('\n')) {
        QString line = raw.section('#', 0, 0).trimmed();
        if (!line.isEmpty()) out.insert(line.toStdString());
    }
    return out;
}

void print_box(const char* who, const probe::Box& b) {
    std::cout << "    " << who << ": x=" << b.x << " y=" << b.y << " width=" << b.width
              << " height=" << b.height << " children=" << b.children.size() << "\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QString chromium = "chromium";
    QStringList fixtures;
    std::optional<std::uint64_t> seed;
    int count = 200;
    std::uint32_t features = probe::kAllFeatures;
    std::set<std::string> known;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        bool more = i + 1 < args.size();
        bool ok = true;
        if (args[i] == "--chromium" && more)
            chromium = args[++i];
        else if (args[i] == "--generate" && more)
            seed = args[++i].toULongLong(&ok);
        else if (args[i] == "--count" && more)
            count = args[++i].toInt(&ok);
        else if (args[i] == "--features" && more)
            features = args[++i].toUInt(&ok, 0);
        else if (args[i] == "--known" && more) {
            auto k = read_known(args[++i]);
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
    if (fixtures.isEmpty() == !seed) {
        std::cerr << "usage: layout-compare [--chromium PATH] fixture.json...\n"
                     "       layout-compare [--chromium PATH] --generate SEED [--count N] "
                     "[--features MASK] [--known FILE]\n";
        return 2;
    }

    std::vector<Case> cases;
    if (seed) {
        auto trees = probe::generate_trees(*seed, count, features);
        for (std::size_t i = 0; i < trees.size(); ++i) {
            std::string json = QJsonDocument(trees[i]).toJson(QJsonDocument::Compact).toStdString();
            cases.push_back({std::to_string(*seed) + "/" + std::to_string(i), json,
                             probe::read_probe_input(json)});
        }
    } else {
        for (const QString& path : fixtures) {
            auto json = read_file(path);
            cases.push_back(
                {QFileInfo(path).fileName().toStdString(),
                 {},
                 json ? probe::read_probe_input(*json) : std::unexpected(json.error())});
        }
    }

    std::vector<probe::ProbeInput> inputs;
    for (const auto& c : cases)
        if (c.input) inputs.push_back(*c.input);
    auto theirs = chromium_layouts(chromium, inputs);
    if (!theirs) {
        std::cout << "error: " << theirs.error() << "\n";
        return 1;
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
        probe::Box& chromium_box = (*theirs)[next++];
        auto ours = probe::toolkit_layout(*c.input);
        if (!ours) {
            std::cout << c.name << ": error: " << ours.error() << "\n";
            ++failures;
            continue;
        }
        probe::mark_text(chromium_box, *ours);
        auto diffs = probe::compare_boxes(*ours, chromium_box);
        bool is_known = known.count(c.name) > 0;
        if (diffs.empty()) {
            if (is_known) now_agree.push_back(c.name);
            if (!seed) std::cout << c.name << ": ok\n";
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
    return failures == 0 ? 0 : 1;
}
