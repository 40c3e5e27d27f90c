/*
 * Turns browser answers into JSON text with one case a line, reads it back, and says what changed
 * between two sets. The general layer handles named, digested JSON answers and takes its wording
 * and its test for movement from the caller. Trees of boxes are a thin layer over it, turned into
 * nested arrays for writing and checked box by box when read. Digests decide whether two answers
 * may be compared at all. Rewriting a file reads and compares the old answers before overwriting
 * them.
 */
#include "recording.hpp"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <set>

namespace probe {

// The final 1 replaces a value already set. Fontconfig reads the variable when it loads its
// configuration, so this must run before QGuiApplication is built; processes started afterwards
// inherit it.
void use_recording_fonts() { ::setenv("FONTCONFIG_FILE", KEL_TEST_FONTCONFIG_FILE, 1); }

namespace {

// A box as [x, y, width, height] with its children as a fifth element when it has any: a tree
// of a few dozen boxes stays one short line.
QJsonArray to_array(const Box& b) {
    QJsonArray a{recorded_number(b.x), recorded_number(b.y), recorded_number(b.width),
                 recorded_number(b.height)};
    if (!b.children.empty()) {
        QJsonArray children;
        for (const auto& c : b.children) children.push_back(to_array(c));
        a.push_back(children);
    }
    return a;
}

// Reads back what to_array wrote, refusing the whole tree at the first bad box. `where` goes down
// unchanged, so an error deep in the tree carries the label of the case, not the position of the
// box.
std::expected<Box, std::string> from_array(const QJsonValue& v, const std::string& where) {
    const QJsonArray a = v.toArray();
    if (!v.isArray() || a.size() < 4 || a.size() > 5)
        return std::unexpected(where + ": a box is [x, y, width, height, children?]");
    Box b;
    // The order must match the one to_array writes.
    float* fields[] = {&b.x, &b.y, &b.width, &b.height};
    for (int i = 0; i < 4; ++i) {
        if (!a[i].isDouble()) return std::unexpected(where + ": a box holds numbers");
        *fields[i] = float(a[i].toDouble());
    }
    if (a.size() == 5) {
        if (!a[4].isArray()) return std::unexpected(where + ": children are a list of boxes");
        for (const auto& c : a[4].toArray()) {
            auto child = from_array(c, where);
            if (!child) return child;
            b.children.push_back(std::move(*child));
        }
    }
    return b;
}

// The first box, in document order, that moved or whose children came or went.
std::string first_move(const Box& a, const Box& b, const std::string& path) {
    // Recorded values are hundredths read back into floats, so they are compared with a tolerance:
    // 10 against 10.02 is a move, 10 against 10.004 is not.
    auto moved = [](float x, float y) { return std::abs(x - y) > 0.01f; };
    // Comparing the child counts here also keeps the loop below within b.children. A parent is
    // tested before its children, so when both moved the parent is named.
    if (moved(a.x, b.x) || moved(a.y, b.y) || moved(a.width, b.width) ||
        moved(a.height, b.height) || a.children.size() != b.children.size())
        return path;
    // Paths are child indexes from the root "0": the first child of the root's second child is
    // "0.1.0".
    for (std::size_t i = 0; i < a.children.size(); ++i)
        if (auto p = first_move(a.children[i], b.children[i], path + "." + std::to_string(i));
            !p.empty())
            return p;
    return {};
}

constexpr RecordingWords kTreeWords{"trees", "tree", "boxes"};

RecordedAnswers answers_of(const Recording& r) {
    RecordedAnswers out{r.browser, {}};
    out.cases.reserve(r.trees.size());
    for (const auto& t : r.trees) out.cases.push_back({t.name, t.digest, to_array(t.boxes)});
    return out;
}

// An empty result means that the JSON differs but no box moved beyond the tolerance;
// answer_changes then leaves the case out.
std::string box_moved(const QJsonValue& a, const QJsonValue& b) {
    auto before = from_array(a, "before"), after = from_array(b, "after");
    if (!before || !after) return "boxes unreadable";
    const std::string path = first_move(*before, *after, "0");
    return path.empty() ? path : "box " + path + " moved";
}

// QJsonDocument holds only an array or an object at its top, so the value is wrapped in an array
// and the outer brackets are cut off: a string becomes ["a"], then "a", quoted and escaped.
QByteArray compact(const QJsonValue& v) {
    return QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
}

}  // namespace

// The pointer leads into `cases` and lasts only until that vector changes; null when no case has
// the name.
const RecordedCase* RecordedAnswers::find(const std::string& name) const {
    for (const auto& c : cases)
        if (c.name == name) return &c;
    return nullptr;
}

const RecordedTree* Recording::find(const std::string& name) const {
    for (const auto& t : trees)
        if (t.name == name) return &t;
    return nullptr;
}

std::string digest_of(std::string_view bytes) {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (char c : bytes) {
        // Plain char may be signed; without the cast a byte above 127 would be sign-extended and
        // flip the upper bits of the hash too.
        h ^= std::uint8_t(c);
        h *= 0x100000001b3ULL;
    }
    // Sixteen hex digits, padded with zeros, and the terminating null.
    char out[17];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
    return out;
}

// 12.3456 becomes 1234.56, then 1235, then 12.35. Working in double keeps the written number
// short, where a widened float would show its extra digits.
double recorded_number(float v) {
    return std::round(double(v) * 100) / 100;
}

std::string tree_digest(const QJsonObject& tree) {
    return digest_of(QJsonDocument(tree).toJson(QJsonDocument::Compact).toStdString());
}

// The frame is put together by hand to control the line breaks. `words.list` goes in unescaped, so
// it must be plain text; names, digests and answers are escaped by compact.
std::string write_answers(const RecordedAnswers& recording, const RecordingWords& words) {
    std::string out = "{\"browser\":" + compact(QString::fromStdString(recording.browser)).toStdString() +
                      ",\n\"" + words.list + "\":[\n";
    for (std::size_t i = 0; i < recording.cases.size(); ++i) {
        const RecordedCase& c = recording.cases[i];
        out += compact(QJsonArray{QString::fromStdString(c.name), QString::fromStdString(c.digest),
                                  c.answer})
                   .toStdString();
        out += i + 1 < recording.cases.size() ? ",\n" : "\n";
    }
    out += "]}\n";
    return out;
}

std::expected<RecordedAnswers, std::string> read_answers(const std::string& json,
                                                         const RecordingWords& words) {
    QJsonParseError err;
    QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json), &err);
    if (!doc.isObject())
        return std::unexpected("the recording is not a JSON object: " +
                               err.errorString().toStdString());
    const QJsonObject o = doc.object();
    if (!o.value("browser").isString() || !o.value(words.list).isArray())
        return std::unexpected(std::string("the recording needs a browser and a list of ") +
                               words.list);
    RecordedAnswers r;
    r.browser = o.value("browser").toString().toStdString();
    std::set<std::string> names;
    for (const auto& v : o.value(words.list).toArray()) {
        const QJsonArray t = v.toArray();
        // Only the name and digest are checked here; the shape of the answer is left to the
        // caller, as read_recording does with from_array.
        if (t.size() != 3 || !t[0].isString() || !t[1].isString())
            return std::unexpected(std::string("a recorded ") + words.item + " is [name, digest, " +
                                   words.answer + "]");
        RecordedCase c{t[0].toString().toStdString(), t[1].toString().toStdString(), t[2]};
        // Lookup by name returns the first match, so a second case of that name would never be
        // compared.
        if (!names.insert(c.name).second) return std::unexpected(c.name + " is recorded twice");
        r.cases.push_back(std::move(c));
    }
    return r;
}

std::vector<std::string> answer_changes(
    const RecordedAnswers& before, const RecordedAnswers& after, const RecordingWords& words,
    const std::function<std::string(const QJsonValue&, const QJsonValue&)>& moved) {
    std::vector<std::string> out;
    for (const auto& c : after.cases) {
        // The digest is tested before the answer, since answers to different inputs say nothing
        // about movement. `moved` is called only when the digests match and the JSON differs.
        const RecordedCase* old = before.find(c.name);
        if (!old)
            out.push_back(c.name + ": new");
        else if (old->digest != c.digest)
            out.push_back(c.name + ": another " + words.item + " than was recorded");
        else if (old->answer != c.answer)
            if (auto what = moved(old->answer, c.answer); !what.empty())
                out.push_back(c.name + ": " + what);
    }
    for (const auto& c : before.cases)
        if (!after.find(c.name)) out.push_back(c.name + ": gone");
    return out;
}

std::string write_recording(const Recording& recording) {
    return write_answers(answers_of(recording), kTreeWords);
}

std::expected<Recording, std::string> read_recording(const std::string& json) {
    auto answers = read_answers(json, kTreeWords);
    if (!answers) return std::unexpected(answers.error());
    Recording r{answers->browser, {}};
    // One unreadable tree fails the whole recording.
    for (auto& c : answers->cases) {
        auto boxes = from_array(c.answer, c.name);
        if (!boxes) return std::unexpected(boxes.error());
        r.trees.push_back({std::move(c.name), std::move(c.digest), std::move(*boxes)});
    }
    return r;
}

std::vector<std::string> recording_changes(const Recording& before, const Recording& after) {
    return answer_changes(answers_of(before), answers_of(after), kTreeWords, box_moved);
}

std::expected<std::vector<std::string>, std::string> rewrite_recording(const QString& path,
                                                                       const Recording& now) {
    return rewrite_answers(path, answers_of(now), kTreeWords, box_moved);
}

std::expected<std::string, std::string> read_text_file(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::unexpected("cannot read " + path.toStdString());
    return f.readAll().toStdString();
}

std::expected<std::vector<std::string>, std::string> rewrite_answers(
    const QString& path, const RecordedAnswers& now, const RecordingWords& words,
    const std::function<std::string(const QJsonValue&, const QJsonValue&)>& moved) {
    std::vector<std::string> changes;
    // A file that cannot be read counts as a first recording and gives no changes. One that can be
    // read but not parsed stops here, before the truncating open below, and keeps its contents.
    if (auto text = read_text_file(path)) {
        auto before = read_answers(*text, words);
        if (!before) return std::unexpected(path.toStdString() + ": " + before.error());
        changes = answer_changes(*before, now, words, moved);
    }
    QFile out(path);
    const std::string text = write_answers(now, words);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        out.write(text.data(), qint64(text.size())) != qint64(text.size()))
        return std::unexpected("cannot write " + path.toStdString());
    return changes;
}

std::expected<std::set<std::string>, std::string> read_known(const QString& path) {
    auto text = read_text_file(path);
    if (!text) return std::unexpected(text.error());
    std::set<std::string> out;
    for (const QString& raw : QString::fromStdString(*text).split('\n')) {
        // Keeps what stands before the first "#": "7/12  # wraps" gives "7/12", and a line holding
        // only a comment becomes empty and is skipped.
        QString line = raw.section('#', 0, 0).trimmed();
        if (!line.isEmpty()) out.insert(line.toStdString());
    }
    return out;
}

std::string browser_version(const QString& chromium) {
    QProcess proc;
    proc.start(chromium, {"--version"});
    // Also false when the program cannot be started, or has not finished within 60 seconds; the
    // path then stands in for the version.
    if (!proc.waitForFinished(60000)) return chromium.toStdString();
    const QString version = QString::fromUtf8(proc.readAllStandardOutput()).trimmed();
    return version.isEmpty() ? chromium.toStdString() : version.toStdString();
}

}  // namespace probe
