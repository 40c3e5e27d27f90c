/*
 * Plays the remote side of a peer app install without a network. A test fills files, takes the
 * callback from rpc and hands it to the code under test, which first lists the package and then
 * reads entries in batches. Both kinds of answer are built from the same files map at call time,
 * so a change to the map shows up in the next request. Each request is recorded together with its
 * size limit before it is answered, and the override fields replace a listing or fail the batches.
 */
#pragma once

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "net/peer_app/peer_app_store.hpp"

namespace test_support {

// An in-memory peer publishing one bundle: answers list and batchRead, and counts the requests.
struct FakePeer {
    struct File {
        std::string bytes;
        std::string updated_at = "2026-01-01T00:00:00Z";
        // Lets the listing claim a size that differs from the bytes a batch delivers.
        std::optional<std::uint64_t> listed_size;  // the real size when absent
        std::string form = "base64";               // "base64", "text" or "json"
    };
    std::map<std::string, File> files;
    // Must be valid JSON text, since it is parsed and returned as the whole answer.
    std::optional<std::string> list_answer;  // replaces the listing when set
    std::optional<std::string> batch_error;  // transport error for every batch
    std::vector<core::JsonValue> requests;
    std::vector<std::size_t> limits;

    // Standard padded base64. "Man" is 0x4D616E, which splits into 19, 22, 5, 46 and gives "TWFu";
    // "M" alone gives "TQ==". The unsigned char casts stop bytes from 0x80 up from being
    // sign-extended into the neighbouring bits.
    static std::string encode_base64(std::string_view bytes) {
        static constexpr char kAlphabet[] =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string out;
        std::size_t i = 0;
        // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two
        // bytes.
        for (; i + 2 < bytes.size(); i += 3) {
            const unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 |
                               (unsigned char)bytes[i + 2];
            for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(v >> s) & 63];
        }
        if (bytes.size() - i == 1) {
            const unsigned v = (unsigned char)bytes[i] << 16;
            out += kAlphabet[(v >> 18) & 63];
            out += kAlphabet[(v >> 12) & 63];
            out += "==";
        } else if (bytes.size() - i == 2) {
            const unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
            out += kAlphabet[(v >> 18) & 63];
            out += kAlphabet[(v >> 12) & 63];
            out += kAlphabet[(v >> 6) & 63];
            out += '=';
        }
        return out;
    }

    std::size_t batch_count() const {
        return std::count_if(requests.begin(), requests.end(), [](const core::JsonValue& r) {
            return *r.find("type")->if_string() == "batchRead";
        });
    }

    // The callback captures this, so the peer must outlive it and must not be moved meanwhile.
    peer_app::PeerRpc rpc() {
        return [this](core::JsonValue request,
                      std::size_t limit) -> std::expected<core::JsonValue, std::string> {
            // Recorded ahead of any early return, so batches that fail with batch_error are
            // counted by batch_count too.
            requests.push_back(request);
            limits.push_back(limit);
            const std::string type = *request.find("type")->if_string();
            if (type == "list") {
                if (list_answer) return core::JsonValue::parse(*list_answer).value();
                core::JsonArray data;
                // A directory entry without size or updatedAt opens each built listing, so the
                // reader has to tell directories from files.
                data.emplace_back(core::JsonObject{{"path", "/packages/.vop/pages"},
                                                   {"meta", core::JsonObject{{"kind", "fs:dir"}}}});
                for (const auto& [rel, f] : files) {
                    data.emplace_back(core::JsonObject{
                        {"path", "/packages/.vop/" + rel},
                        {"updatedAt", f.updated_at},
                        {"meta",
                         core::JsonObject{{"kind", "fs:file"},
                                          {"size", f.listed_size.value_or(f.bytes.size())}}}});
                }
                return core::JsonValue(core::JsonObject{{"ok", true}, {"data", std::move(data)}});
            }
            // Any type other than "list" ends up here and is treated as a batch read.
            if (batch_error) return std::unexpected(*batch_error);
            core::JsonArray results;
            for (const auto& entry : request.find("entries")->as_array()) {
                const std::string rel =
                    entry.find("path")->as_string().substr(std::string("/packages/.vop/").size());
                // Throws std::out_of_range if a path is requested that files does not hold.
                const File& f = files.at(rel);
                core::JsonObject data;
                if (f.form == "base64") {
                    data = core::JsonObject{{"content", encode_base64(f.bytes)},
                                            {"encoding", "base64"}};
                } else if (f.form == "json") {
                    // Sends the content as a JSON value instead of a string, so the receiver has
                    // to turn it back into text.
                    data = core::JsonObject{{"content", core::JsonValue::parse(f.bytes).value()}};
                } else {
                    data = core::JsonObject{{"content", f.bytes}};
                }
                results.emplace_back(core::JsonObject{{"ok", true}, {"data", std::move(data)}});
            }
            return core::JsonValue(core::JsonObject{{"ok", true}, {"results", std::move(results)}});
        };
    }
};

}  // namespace test_support
