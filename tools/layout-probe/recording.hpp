#pragma once

// The boxes a browser gave for each tree, kept in the repository so the toolkit is checked against
// them without a browser. A recording names the browser that made it and, per tree, a digest of
// the tree it laid out: a fixture edited (or a generator changed) since is stale, not compared
// with boxes of another tree. Written one tree a line, so recording again after a browser update
// shows in a diff exactly which trees changed.

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <expected>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "box_tree.hpp"

namespace probe {

// Points fontconfig, for this process and the browser it starts, at the tests' fonts configuration
// (the build's test-fonts/fonts.conf), whatever the environment names: the recordings were made
// under it, and a check or a recording under the machine's own fonts would compare other fonts.
// Called first thing by every tool here.
void use_recording_fonts();

// What the browser answered for each case of a set (a tree's boxes, a paragraph's lines), kept as
// the JSON it is written in: `[name, digest, answer]` one case a line.
struct RecordedCase {
    std::string name;    // a fixture's file name, or "SEED/INDEX" of a generated case
    std::string digest;  // of the case laid out
    QJsonValue answer;
};
struct RecordedAnswers {
    std::string browser;
    std::vector<RecordedCase> cases;
    const RecordedCase* find(const std::string& name) const;
};
// How a set names its cases and answers in the file and in its errors: "trees", "tree", "boxes".
struct RecordingWords {
    const char* list;
    const char* item;
    const char* answer;
};
std::string write_answers(const RecordedAnswers& recording, const RecordingWords& words);
std::expected<RecordedAnswers, std::string> read_answers(const std::string& json,
                                                         const RecordingWords& words);
// One line for each case whose answer changed (`moved` says what moved in it), came or went.
std::vector<std::string> answer_changes(
    const RecordedAnswers& before, const RecordedAnswers& after, const RecordingWords& words,
    const std::function<std::string(const QJsonValue&, const QJsonValue&)>& moved);

// FNV-1a 64 of the bytes, in hex.
std::string digest_of(std::string_view bytes);
// A number as recordings keep it: to the hundredth of a pixel.
double recorded_number(float v);

// A whole text file; an error naming the file when it cannot be read.
std::expected<std::string, std::string> read_text_file(const QString& path);
// Writes the recording to `path` and says which cases changed since the file was last written
// (a first recording has nothing to compare with); an error when it cannot be written.
std::expected<std::vector<std::string>, std::string> rewrite_answers(
    const QString& path, const RecordedAnswers& now, const RecordingWords& words,
    const std::function<std::string(const QJsonValue&, const QJsonValue&)>& moved);
// Names of cases known to differ still, one a line, "#" starting a comment.
std::expected<std::set<std::string>, std::string> read_known(const QString& path);
// What `chromium --version` prints, or the path when it prints nothing.
std::string browser_version(const QString& chromium);

struct RecordedTree {
    std::string name;    // a fixture's file name, or "SEED/INDEX" of a generated tree
    std::string digest;  // tree_digest of the tree laid out
    Box boxes;
};

struct Recording {
    std::string browser;
    std::vector<RecordedTree> trees;
    const RecordedTree* find(const std::string& name) const;
};

// FNV-1a 64 over the tree's compact JSON (keys sorted), in hex: the same tree, however its file
// is spaced, has the same digest.
std::string tree_digest(const QJsonObject& tree);

std::string write_recording(const Recording& recording);
std::expected<Recording, std::string> read_recording(const std::string& json);

// One line for each tree whose boxes moved by more than 0.01 px, came or went between two
// recordings, naming the first box that moved.
std::vector<std::string> recording_changes(const Recording& before, const Recording& after);
// rewrite_answers for a recording of trees.
std::expected<std::vector<std::string>, std::string> rewrite_recording(const QString& path,
                                                                       const Recording& now);

}  // namespace probe
