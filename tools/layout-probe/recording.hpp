#pragma once

// The boxes a browser gave for each tree, kept in the repository so the toolkit is checked against
// them without a browser. A recording names the browser that made it and, per tree, a digest of
// the tree it laid out: a fixture edited (or a generator changed) since is stale, not compared
// with boxes of another tree. Written one tree a line, so recording again after a browser update
// shows in a diff exactly which trees changed.

#include <QJsonObject>
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "box_tree.hpp"

namespace probe {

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

}  // namespace probe
