#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/json_reader.hpp"
#include "core/piece_runner.hpp"
#include "core/vop_node.hpp"

// Long lists of nodes read in pieces give what the ordinary one-pass read gives: the same tree for
// every shape of page, the same error text and position for every broken one.

namespace {

// Runs each call's pieces on threads of its own, or on the calling thread last piece first, and
// counts them, so that a test knows the pieces were read rather than the ordinary read answering.
class CountingRunner final : public core::PieceRunner {
public:
    enum class Order { Threads, Backwards };
    explicit CountingRunner(std::size_t width, Order order = Order::Threads)
        : width_(width), order_(order) {}
    std::size_t width() const override { return width_; }
    void run(std::size_t count, const std::function<void(std::size_t)>& piece) override {
        if (order_ == Order::Backwards) {
            for (std::size_t i = count; i-- > 0;) piece(i);
            pieces_run.fetch_add(count);
            return;
        }
        std::atomic<std::size_t> next{0};
        auto work = [&] {
            for (std::size_t i; (i = next.fetch_add(1)) < count;) {
                piece(i);
                pieces_run.fetch_add(1);
            }
        };
        std::vector<std::thread> threads;
        for (std::size_t t = 1; t < width_ && t < count; ++t) threads.emplace_back(work);
        work();
        for (auto& thread : threads) thread.join();
    }
    std::atomic<std::size_t> pieces_run{0};

private:
    std::size_t width_;
    Order order_;
};

using Verdict = std::expected<VopJsonNode, std::string>;

Verdict read_ordinarily(std::string_view text) { return VopJsonNode::deserialize(text); }

// Every list of two or more nodes counts as long here, so small pages reach the piece reader.
Verdict read_in_pieces(std::string_view text, CountingRunner& runner, std::size_t long_bytes = 1) {
    core::PieceRunnerScope scope(runner, long_bytes);
    return VopJsonNode::deserialize(text);
}

std::string describe(const Verdict& v) { return v ? v->to_json_string() : "error: " + v.error(); }

std::string join(const std::vector<std::string>& items) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + items[i];
    return out;
}

std::string row(int i) {
    return R"({"type":"text","props":{"content":"Row )" + std::to_string(i) + R"("}})";
}

std::string rows(int n, const std::function<std::string(int)>& make = row) {
    std::vector<std::string> items;
    for (int i = 0; i < n; ++i) items.push_back(make(i));
    return join(items);
}

std::string list_page(const std::string& children) {
    return R"({"id":"rows","type":"view","props":{"gap":0},"children":[)" + children + "]}";
}

// Texts that a quick scan of brackets could take for structure: separators, brackets and quotes
// inside strings, escapes ending in a backslash, and multi-byte characters, raw and escaped.
std::string tricky_row(int i) {
    static const std::vector<std::string> texts = {
        R"(a, b], [c} {d)",     R"(quote \" inside)",      R"(ends in backslash \\)",
        R"(\\\" both)",         "raw \xc3\xa9t\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x98\x80",
        R"(\u00e9\ud83d\ude00\u4e2d)", R"(\/\b\f\n\r\t)", R"(],[{}],)"};
    return R"({"id":"t)" + std::to_string(i) + R"(","type":"text","props":{"content":")" +
           texts[static_cast<std::size_t>(i) % texts.size()] + R"(","k,]":"[,"}})";
}

// A node giving every member, in object form and in array form by turns.
std::string full_row(int i) {
    const std::string n = std::to_string(i);
    if (i % 2 == 0) {
        return R"({"id":"f)" + n + R"(","type":"input","$ref":"content","props":{"a":[1,-2,1.5,null,true],"o":{"k":"v"}},)"
               R"("src":"/files/)" + n + R"(.json","bind":"form.f)" + n + R"(","propBind":{"label":"d.t","label":"d.u"},)"
               R"("state":{"open":false,"n":)" + n + R"(},"visible":"$state.open","events":{"click":[{"target":"f","set":{"state":{"open":true}}}]},)"
               R"("children":[{"type":"text"},["c)" + n + R"(","text"]],"testId":"tid)" + n + R"(","unknown":[{"x":"]"}]})";
    }
    return R"(["a)" + n + R"(","list",null,{"items":[]},null,"b",{"v":"d.v"},{"sel":0},true,{"go":["t"]},[["c","text"]],"tid"])";
}

// Each row holds a list of its own, read the ordinary way inside its piece.
std::string nested_row(int i) {
    return R"({"id":"n)" + std::to_string(i) + R"(","type":"view","children":[)" + rows(3 + i % 4) + "]}";
}

// An array of values read in pieces, or none when the pieces were refused.
std::optional<core::JsonArray> values_in_pieces(std::string_view text, core::PieceRunner& runner) {
    core::JsonReader reader(text);
    core::JsonArray out;
    if (!reader.take_long_array(runner, 1, out, [](core::JsonReader& piece, core::JsonValue& slot) {
            slot = piece.take_value();
        })) {
        return std::nullopt;
    }
    reader.finish();
    return out;
}

// The scan places every element whatever it holds, so the pieces are not refused.
TEST(LongArrayRead, PlacesElementsWhateverTheyHold) {
    const std::vector<std::string> texts = {
        R"(["a","b"])",
        R"( [ "a, b]" , "[c}{" ,"x"] )",
        R"(["quote \" inside","ends \\","\\\"","\\\\",""])",
        "[\"raw \xc3\xa9 \xe4\xb8\xad \xf0\x9f\x98\x80\",\"\\u00e9\\ud83d\\ude00\",\"]\"]",
        "[\n\"a\"\n,\n\"b\"\n]",
        R"([{"a":[1,2],"b":"x,]"},[3,[4,{"c":[5,6]}]],"s",-1.5e3,null,true])",
    };
    for (const auto& text : texts) {
        CountingRunner runner(3);
        const auto got = values_in_pieces(text, runner);
        ASSERT_TRUE(got.has_value()) << text;
        EXPECT_EQ(core::JsonValue(*got), *core::JsonValue::parse(text)) << text;
    }
}

// An array the pieces cannot read whole is left for the ordinary read, from where it began.
TEST(LongArrayRead, RefusedPiecesLeaveTheReaderWhereItWas) {
    const std::vector<std::string> texts = {
        R"(["a","b",])", R"(["a" "b"])", R"(["a","b)", R"(["a",1,"c"])", R"(["a"])",
        R"(["a",,"b"])", R"(["a","b"})", R"({"a":"b"})",
    };
    for (const auto& text : texts) {
        CountingRunner runner(2);
        core::JsonReader reader(text);
        core::TreeVector<std::string> out{"kept"};
        EXPECT_FALSE(reader.take_long_array(runner, 1, out, [](core::JsonReader& p, std::string& s) {
            s = p.take_string("a string");
        })) << text;
        EXPECT_EQ(out, core::TreeVector<std::string>{"kept"}) << text;
        EXPECT_EQ(reader.offset(), 0u) << text;
    }
}

TEST(LongArrayRead, GivesTheOrdinaryTreeForEveryShape) {
    const std::string wrapped_long_list =
        R"({"id":"page","type":"view","children":[{"id":"inner","type":"view","children":[)" +
        rows(40) + "]}]}";
    struct Case {
        const char* name;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"two rows", list_page(rows(2))},
        {"many rows", list_page(rows(97))},
        {"tricky strings", list_page(rows(64, tricky_row))},
        {"every member", list_page(rows(23, full_row))},
        {"nested lists", list_page(rows(31, nested_row))},
        // The outer list has one element, so the list inside it is the long one.
        {"long list under a single child", wrapped_long_list},
        {"white space around elements",
         "{\"children\" : [ \n" + rows(5, [](int i) { return " " + row(i) + " \n\t"; }) + " ] }"},
        {"empty and null lists among rows",
         list_page(rows(9, [](int i) {
             return i % 3 ? row(i) : (i % 2 ? R"({"children":[]})" : R"({"children":null})");
         }))},
    };
    for (const auto& c : cases) {
        const Verdict expected = read_ordinarily(c.text);
        ASSERT_TRUE(expected.has_value()) << c.name << ": " << expected.error();
        // Widths move the pieces' edges across different elements.
        for (std::size_t width : {1u, 2u, 3u, 5u, 8u}) {
            CountingRunner runner(width);
            const Verdict got = read_in_pieces(c.text, runner);
            ASSERT_TRUE(got.has_value()) << c.name << " width " << width << ": " << got.error();
            EXPECT_EQ(*got, *expected) << c.name << " width " << width;
            EXPECT_EQ(got->to_json_string(), expected->to_json_string()) << c.name;
            EXPECT_GT(runner.pieces_run.load(), 0u) << c.name << ": the pieces were never read";
        }
    }
}

TEST(LongArrayRead, ListsShorterThanTheLengthAreReadOrdinarily) {
    const std::string text = list_page(rows(20));
    CountingRunner runner(4);
    const Verdict short_list = read_in_pieces(text, runner, text.size() + 1);
    ASSERT_TRUE(short_list.has_value());
    EXPECT_EQ(*short_list, *read_ordinarily(text));
    EXPECT_EQ(runner.pieces_run.load(), 0u);
}

// Every cut and a spread of corruptions of a page with long lists: the verdict read in pieces is
// the ordinary one, to the error text and its line and column.
TEST(LongArrayRead, BrokenPagesGetTheOrdinaryVerdict) {
    const std::string page = list_page(rows(12, [](int i) {
        return i % 3 == 0 ? tricky_row(i) : i % 3 == 1 ? full_row(i) : nested_row(i);
    }));
    std::vector<std::string> broken;
    for (std::size_t cut = 0; cut < page.size(); ++cut) broken.push_back(page.substr(0, cut));
    const std::string replacements = std::string("\"\\,[]{}:x 0\x01\xff", 14);
    for (std::size_t at = 0; at < page.size(); at += 7) {
        for (char c : replacements) {
            std::string text = page;
            text[at] = c;
            broken.push_back(text);
        }
        broken.push_back(page.substr(0, at) + page.substr(at + 1));
        broken.push_back(page.substr(0, at) + "\n," + page.substr(at));
    }
    // One element just past the depth limit where it stands (though it would fit at the top of a
    // text), and a trailing comma before the close.
    std::string deep = R"({"type":"view"})";
    for (int i = 0; i < core::JsonReader::kMaxDepth / 2; ++i) deep = R"({"children":[)" + deep + "]}";
    broken.push_back(list_page(row(1) + "," + deep + "," + row(2)));
    broken.push_back(list_page(rows(6) + ","));
    broken.push_back(list_page(rows(3) + ",,\n" + rows(3)));
    broken.push_back(list_page(rows(3) + "]," + rows(3)));
    broken.push_back("[" + rows(3) + "]");  // a list where a node belongs

    std::size_t refused = 0;
    // Thousands of reads: the pieces run on the test's thread, out of order.
    CountingRunner runner(3, CountingRunner::Order::Backwards);
    for (const auto& text : broken) {
        const Verdict expected = read_ordinarily(text);
        if (!expected) ++refused;
        EXPECT_EQ(describe(read_in_pieces(text, runner)), describe(expected)) << text;
    }
    // The table reaches the pieces, and most of it is refused.
    EXPECT_GT(runner.pieces_run.load(), 0u);
    EXPECT_GT(refused, broken.size() / 2);
}

}  // namespace
