#include "recording.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <set>

namespace probe {

namespace {

// A box as [x, y, width, height] with its children as a fifth element when it has any: a tree
// of a few dozen boxes stays one short line.
QJsonArray to_array(const Box& b) {
    auto r = [](float v) { return std::round(double(v) * 100) / 100; };
    QJsonArray a{r(b.x), r(b.y), r(b.width), r(b.height)};
    if (!b.children.empty()) {
        QJsonArray children;
        for (const auto& c : b.children) children.push_back(to_array(c));
        a.push_back(children);
    }
    return a;
}

std::expected<Box, std::string> from_array(const QJsonValue& v, const std::string& where) {
    const QJsonArray a = v.toArray();
    if (!v.isArray() || a.size() < 4 || a.size() > 5)
        return std::unexpected(where + ": a box is [x, y, width, height, children?]");
    Box b;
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
    auto moved = [](float x, float y) { return std::abs(x - y) > 0.01f; };
    if (moved(a.x, b.x) || moved(a.y, b.y) || moved(a.width, b.width) ||
        moved(a.height, b.height) || a.children.size() != b.children.size())
        return path;
    for (std::size_t i = 0; i < a.children.size(); ++i)
        if (auto p = first_move(a.children[i], b.children[i], path + "." + std::to_string(i));
            !p.empty())
            return p;
    return {};
}

}  // namespace

const RecordedTree* Recording::find(const std::string& name) const {
    for (const auto& t : trees)
        if (t.name == name) return &t;
    return nullptr;
}

std::string tree_digest(const QJsonObject& tree) {
    const QByteArray json = QJsonDocument(tree).toJson(QJsonDocument::Compact);
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (char c : json) {
        h ^= std::uint8_t(c);
        h *= 0x100000001b3ULL;
    }
    char out[17];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
    return out;
}

std::string write_recording(const Recording& recording) {
    auto quoted = [](const std::string& s) {
        return QJsonDocument(QJsonArray{QString::fromStdString(s)})
            .toJson(QJsonDocument::Compact)
            .mid(1)
            .chopped(1)
            .toStdString();
    };
    std::string out = "{\"browser\":" + quoted(recording.browser) + ",\n\"trees\":[\n";
    for (std::size_t i = 0; i < recording.trees.size(); ++i) {
        const RecordedTree& t = recording.trees[i];
        out += "[" + quoted(t.name) + "," + quoted(t.digest) + "," +
               QJsonDocument(to_array(t.boxes)).toJson(QJsonDocument::Compact).toStdString() + "]";
        out += i + 1 < recording.trees.size() ? ",\n" : "\n";
    }
    out += "]}\n";
    return out;
}

std::expected<Recording, std::string> read_recording(const std::string& json) {
    QJsonParseError err;
    QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json), &err);
    if (!doc.isObject())
        return std::unexpected("the recording is not a JSON object: " +
                               err.errorString().toStdString());
    const QJsonObject o = doc.object();
    if (!o.value("browser").isString() || !o.value("trees").isArray())
        return std::unexpected(std::string("the recording needs a browser and a list of trees"));
    Recording r;
    r.browser = o.value("browser").toString().toStdString();
    std::set<std::string> names;
    for (const auto& v : o.value("trees").toArray()) {
        const QJsonArray t = v.toArray();
        if (t.size() != 3 || !t[0].isString() || !t[1].isString())
            return std::unexpected(std::string("a recorded tree is [name, digest, boxes]"));
        RecordedTree tree{t[0].toString().toStdString(), t[1].toString().toStdString(), {}};
        auto boxes = from_array(t[2], tree.name);
        if (!boxes) return std::unexpected(boxes.error());
        if (!names.insert(tree.name).second)
            return std::unexpected(tree.name + " is recorded twice");
        tree.boxes = std::move(*boxes);
        r.trees.push_back(std::move(tree));
    }
    return r;
}

std::vector<std::string> recording_changes(const Recording& before, const Recording& after) {
    std::vector<std::string> out;
    for (const auto& t : after.trees) {
        const RecordedTree* old = before.find(t.name);
        if (!old)
            out.push_back(t.name + ": new");
        else if (old->digest != t.digest)
            out.push_back(t.name + ": another tree than was recorded");
        else if (auto p = first_move(old->boxes, t.boxes, "0"); !p.empty())
            out.push_back(t.name + ": box " + p + " moved");
    }
    for (const auto& t : before.trees)
        if (!after.find(t.name)) out.push_back(t.name + ": gone");
    return out;
}

}  // namespace probe
