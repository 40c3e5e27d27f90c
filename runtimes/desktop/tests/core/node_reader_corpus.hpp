#pragma once

// A fixed corpus of broken and odd page trees: small documents that use every member of a node and
// of an event step, cut short at every byte and mutated at random, with the answer each of the
// text and parsed-value readers gives. The answers were recorded from a reader known to be right,
// so a faster reader must give the same trees and the same error texts for every input.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/fnv.hpp"
#include "core/json.hpp"
#include "core/vop_event.hpp"
#include "core/vop_node.hpp"

namespace node_corpus {

inline const std::vector<std::string_view>& seed_documents() {
    static const std::vector<std::string_view> seeds = {
        R"({"id":"root","type":"view","props":{"a":1,"b":[1.5,-2,"x"]},"visible":"$state.open","events":{"click":[{"target":"n","set":{"state":{"open":true}}}],"tap":["t",null]},"children":[{"type":"text"},["i","t"]]})",
        R"({"id":"n7","type":"input","$ref":"content","src":"/files/x.json","bind":"form.name","propBind":{"label":"data.title","hint":"data.hint","label":"data.other"},"testId":"name-field","state":{"value":"","n":-0,"big":18446744073709551615,"f":1e-7}})",
        R"({"id":"e","events":{"submit":[{"exec":"/svc/do","args":{"id":3,"k":[1,{"z":null}]},"applyResult":{"into":"x"},"reloadOnSuccess":["a","b"],"afterSuccess":[{"navigate":"/p"}]},{"target":"_root","navigate":"/p/$args.id","page":"home","action":"close","locale":"zh","open":true,"close":false}],"change":{"when":"$state.ok","set":{"x":{"y":1,"y":2}}},"click":{"target":"a"},"click":{"target":"b"}}})",
        R"(["a1","list",null,{"items":[]},null,null,null,{"sel":0},true,{"go":["t","$state.x",{"k":1}]},[["c1","text"],{"id":"c2","children":null}],"tid"])",
        R"({"id":"u\u00e9\ud83d\ude00\"q\\\/\b\f\n\r\t","type":"text","props":{"label":"Item \u00e9t\u00e9 \"quoted\"","esc\u0041":"\u2028"},"children":[{"id":"d","children":[{"id":"dd","children":[{"id":"ddd","props":{"deep":[[[[1]]]]}}]}]}]})",
        R"({"events":{"a":[["t1","w",{"s":1},"/x",2,null,["r"],null,"nav","pg","act","en",true,false]],"b":[],"c":[null],"d":{"open":1}}})",
        R"({"id":"x","id":"y"})",
        R"({"type":"view","props":{"style":{"color":"#1f2937","pad":[4,8,4,8]},"tags":["a","bb","ccc"],"ratio":12.25,"offset":-3,"enabled":false},"state":{"open":false,"count":3},"propBind":{"v":"d.v"},"unknown":{"deep":[1,{"k":"v"}]}} )",
        "\n {\"children\":[{\"events\":{\"k\":[{\"target\":\"t\"},[\"x\"]]}},{\"visible\":{\"and\":[true,null]}},[]]}\t",
        R"({"events":{"e":{"reloadOnSuccess":["a",1],"args":null,"set":[1]},"f":{"open":"yes"},"g":[{"exec":"/a"},"/b"]}})",
    };
    return seeds;
}

// splitmix64: the same stream on every platform, unlike the standard distributions.
class Stream {
public:
    explicit Stream(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(next() % n); }

private:
    std::uint64_t state_;
};

// Bytes that change what a JSON text means, and a few that are never valid in it.
constexpr std::string_view kTokenBytes = "{}[]:,\"\\ntfu0-.eE1 \x01\x7f\xc3\xff";

inline std::string mutate(std::string text, Stream& s) {
    const int edits = 1 + static_cast<int>(s.below(3));
    for (int e = 0; e < edits && !text.empty(); ++e) {
        const std::size_t at = s.below(text.size());
        switch (s.below(5)) {
            case 0: text[at] = kTokenBytes[s.below(kTokenBytes.size())]; break;
            case 1: text.erase(at, 1 + s.below(4)); break;
            case 2: text.insert(at, 1, kTokenBytes[s.below(kTokenBytes.size())]); break;
            case 3: {
                // A piece of the text again somewhere else: repeated keys, members and nesting.
                const std::size_t from = s.below(text.size());
                const std::string piece = text.substr(from, 1 + s.below(24));
                text.insert(s.below(text.size() + 1), piece);
                break;
            }
            default: text.resize(at); break;
        }
    }
    return text;
}

// Every seed cut short at each byte, then `mutations` random edits of the seeds.
inline std::vector<std::string> inputs(std::size_t mutations) {
    std::vector<std::string> out;
    const auto& seeds = seed_documents();
    for (std::string_view seed : seeds) {
        for (std::size_t n = 0; n <= seed.size(); ++n) out.emplace_back(seed.substr(0, n));
    }
    Stream s(74);
    for (std::size_t i = 0; i < mutations; ++i) {
        out.push_back(mutate(std::string(seeds[s.below(seeds.size())]), s));
    }
    return out;
}

// The written forms of events and prop bindings follow their maps' order, which is not part of
// the answer: their members are sorted before the value is written.
inline core::JsonValue sorted_maps(const core::JsonValue& node) {
    const core::JsonObject* o = node.if_object();
    if (o == nullptr) return node;
    core::JsonObject out;
    for (const auto& [key, value] : *o) {
        if ((key == "events" || key == "propBind") && value.is_object()) {
            std::vector<core::JsonObject::Member> members(value.as_object().begin(),
                                                          value.as_object().end());
            std::ranges::sort(members, {}, &core::JsonObject::Member::first);
            core::JsonObject sorted;
            for (auto& [k, v] : members) sorted.insert_or_assign(k, std::move(v));
            out.insert_or_assign(key, std::move(sorted));
        } else if (key == "children" && value.is_array()) {
            core::JsonArray kids;
            for (const auto& kid : value.as_array()) kids.push_back(sorted_maps(kid));
            out.insert_or_assign(key, std::move(kids));
        } else {
            out.insert_or_assign(key, value);
        }
    }
    return out;
}

template <class T>
std::string describe(const std::expected<T, std::string>& read) {
    if (!read) return "error " + read.error();
    if constexpr (std::is_same_v<T, VopEventMap>) {
        return "ok " + sorted_maps(core::JsonObject{{"events", core::event_map_to_value(*read)}})
                           .to_string();
    } else {
        return "ok " + sorted_maps(read->to_value()).to_string();
    }
}

// What every reader makes of one input, as text: the node from the text, the node from the parsed
// value, and the event map from the text.
inline std::string answer(std::string_view text) {
    std::string out = describe(VopJsonNode::deserialize(text));
    out += '\n';
    if (auto value = core::JsonValue::parse(text)) {
        out += describe(VopJsonNode::from_value(*value));
    } else {
        out += "not parsed";
    }
    out += '\n';
    out += describe(core::parse_event_map(text));
    return out;
}

inline std::uint32_t digest(std::string_view answer) { return core::fnv1a32(answer); }

}  // namespace node_corpus
