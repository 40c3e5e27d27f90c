#include <gtest/gtest.h>

#include <charconv>
#include <fstream>
#include <string>
#include <vector>

#include "support/test_paths.hpp"
#include "core/node_reader_corpus.hpp"

namespace {

std::vector<std::uint32_t> recorded_digests() {
    std::ifstream in(test_support::fixture("json/node_reader_answers.txt"));
    std::vector<std::uint32_t> digests;
    for (std::string line; std::getline(in, line);) {
        std::uint32_t d = 0;
        std::from_chars(line.data(), line.data() + line.size(), d, 16);
        digests.push_back(d);
    }
    return digests;
}

// Bytes outside printable ASCII as \xNN, so a failing input can be read and kept.
std::string printable(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

}  // namespace

// Every reader of node text gives, for each broken or odd input, the tree or the error text it
// was recorded with.
TEST(NodeReaderCorpus, EveryInputGivesItsRecordedTreeOrErrorText) {
    const std::vector<std::uint32_t> recorded = recorded_digests();
    const std::vector<std::string> inputs = node_corpus::inputs(10000);
    ASSERT_EQ(recorded.size(), inputs.size());
    int differing = 0;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const std::string answer = node_corpus::answer(inputs[i]);
        if (node_corpus::digest(answer) == recorded[i]) continue;
        if (++differing <= 5) {
            ADD_FAILURE() << "input " << i << ": " << printable(inputs[i]) << "\nnow reads as:\n"
                          << answer;
        }
    }
    EXPECT_EQ(differing, 0);
}

// The corpus reaches what it is meant to: trees read whole, every kind of error, events read
// both ways.
TEST(NodeReaderCorpus, CoversTreesAndErrorsOfEveryReader) {
    int trees = 0;
    int errors = 0;
    int event_maps = 0;
    for (const std::string& text : node_corpus::inputs(10000)) {
        const std::string answer = node_corpus::answer(text);
        trees += answer.starts_with("ok ");
        errors += answer.starts_with("error ");
        event_maps += answer.find("\nok {\"events\":{\"") != std::string::npos;
    }
    EXPECT_GT(trees, 500);
    EXPECT_GT(errors, 5000);
    EXPECT_GT(event_maps, 100);
}
