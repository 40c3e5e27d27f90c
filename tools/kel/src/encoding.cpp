/*
 * Converts between bytes and text: base64, random tokens, SHA-256, percent-encoding, UTF-8 checks,
 * timestamps and JSON. random_token and pkce_s256_challenge build on base64url, which itself
 * rewrites the output of base64_encode. parse_json hands the JSON reader a BoundedBuilder, which
 * receives the reader's events and assembles the value while limiting its depth. Undecodable
 * base64 and bad JSON come back as an error text, while a failing random source throws.
 */
#include "encoding.hpp"

#include <array>
#include <cctype>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <functional>
#include <unordered_map>
#include <vector>

#include <openssl/evp.h>
#include <openssl/rand.h>

namespace kel {
namespace {

constexpr std::size_t kMaxJsonDepth = 128;

bool is_base64_symbol(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
    // Every started group of 3 bytes becomes 4 characters; the extra 1 is for the NUL that
    // EVP_EncodeBlock writes, which the resize cuts off again. One byte needs (1 + 2) / 3 * 4 + 1
    // = 5, of which 4 stay.
    std::string out((bytes.size() + 2) / 3 * 4 + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
    out.resize(size_t(n));
    return out;
}

std::expected<std::string, std::string> base64_decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::unexpected("base64 length is not a multiple of 4");
    // At most two "=" count as padding, so the loop below meets a third one and refuses it. For
    // "TQ==" padding is 2, the decoder reports 3 bytes and 1 is kept.
    size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
    for (size_t i = 0; i + padding < text.size(); ++i) {
        if (text[i] == '=') return std::unexpected("invalid base64 padding");
        if (!is_base64_symbol(text[i])) return std::unexpected("invalid base64 character");
    }
    // OpenSSL decodes whole groups, the padding's bytes as zeros, which are dropped here.
    std::string out(text.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
    if (n < 0) return std::unexpected("invalid base64 character");
    out.resize(size_t(n) - padding);
    return out;
}

std::string base64url(std::string_view bytes) {
    std::string b64 = base64_encode(bytes);
    for (char& c : b64) {
        if (c == '+') c = '-';
        if (c == '/') c = '_';
    }
    while (!b64.empty() && b64.back() == '=') b64.pop_back();
    return b64;
}

// The 32 random bytes come out as 43 characters: 44 in base64, less one "=". A failing source
// throws, so no caller ever gets the zero-filled array as a token.
std::string random_token() {
    std::array<unsigned char, 32> bytes{};
    if (RAND_bytes(bytes.data(), int(bytes.size())) != 1) throw std::runtime_error("secure random source failed");
    return base64url(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string random_digits(size_t count) {
    std::string out;
    // Draws one byte per try; a rejected byte adds nothing and the loop draws again. A byte of 137
    // gives "7", and leading zeros are kept since the result is text.
    while (out.size() < count) {
        unsigned char byte = 0;
        if (RAND_bytes(&byte, 1) != 1) throw std::runtime_error("secure random source failed");
        // 250 is the largest multiple of 10 below 256: rejecting the rest keeps every digit equally likely.
        if (byte < 250) out += char('0' + byte % 10);
    }
    return out;
}

std::string sha256_bytes(std::string_view bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int len = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &len, EVP_sha256(), nullptr);
    return std::string(reinterpret_cast<const char*>(digest.data()), len);
}

std::string sha256_hex(std::string_view bytes) {
    std::string digest = sha256_bytes(bytes);
    std::string out;
    static constexpr char kHex[] = "0123456789abcdef";
    for (unsigned char c : digest) {
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    return out;
}

// Encodes the 32 raw digest bytes, not their hex form, as PKCE's S256 method requires; the result
// has 43 characters.
std::string pkce_s256_challenge(std::string_view verifier) { return base64url(sha256_bytes(verifier)); }

// Works byte by byte, so a multi-byte UTF-8 character gets one escape per byte: "é" (C3 A9)
// becomes "%C3%A9" in the default "C" locale.
std::string percent_encode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || std::string_view("-_.!~*'()").find(char(c)) != std::string_view::npos) {
            out += char(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

bool is_valid_utf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        auto c = uint8_t(s[i]);
        int extra = 0;
        uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // i + extra is the index of the last byte needed, so a sequence cut off by the end of the
        // text fails here, before any read past it.
        if (i + extra >= s.size()) return false;
        for (int k = 1; k <= extra; ++k) {
            auto cc = uint8_t(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Refuses encodings longer than needed, values above 0x10FFFF and surrogates. The bytes C0
        // 80 give cp 0 with extra 1, which is below 0x80, so they are refused although their
        // marker bits are right.
        if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) ||
            cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

// Differences are gathered over the whole length with no early exit, so the time does not show
// where the first mismatch lies. Only unequal lengths return at once, and two empty strings are
// equal.
bool constant_time_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i) diff |= uint8_t(a[i]) ^ uint8_t(b[i]);
    return diff == 0;
}

std::string iso_time_ms(int64_t unix_ms) {
    std::time_t secs = unix_ms / 1000;
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, int(unix_ms % 1000));
    return buffer;
}

namespace {

// Builds the value as nlohmann's own reader does (a repeated key keeps its first place and takes
// the last value), with two differences that keep a hostile body linear: nesting is bounded as the
// containers open, and a repeated key is found through a hash of the open object's keys rather
// than by the ordered object's own search of every earlier member.
class BoundedBuilder {
public:
    using Members = std::vector<std::pair<const std::string, Json>>;

    bool null() { return add(Json(nullptr)); }
    bool boolean(bool v) { return add(Json(v)); }
    bool number_integer(Json::number_integer_t v) { return add(Json(v)); }
    bool number_unsigned(Json::number_unsigned_t v) { return add(Json(v)); }
    bool number_float(Json::number_float_t v, const std::string&) { return add(Json(v)); }
    bool string(std::string& v) { return add(Json(std::move(v))); }
    bool binary(Json::binary_t&) { return false; }  // JSON text holds none
    bool start_object(std::size_t) { return open(Json::value_t::object); }
    // The key arrives before its value and is held until place uses it for the next value of the
    // open object.
    bool key(std::string& k) {
        key_ = std::move(k);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(Json::value_t::array); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const Json::exception& e) {
        error_ = std::string("invalid JSON: ") + e.what();
        return false;
    }

    Json& result() { return root_; }
    const std::string& error() const { return error_; }

private:
    struct Open {
        Json* value;
        // Positions of the object's members by the hash of their keys, once it has a few.
        std::unordered_multimap<std::size_t, std::size_t> by_hash;
    };
    // Up to this many members a plain scan finds a repeated key, which spares small objects the
    // hash index.
    static constexpr std::size_t kScannedMembers = 8;

    static Members& members(Json& object) { return object.get_ref<Json::object_t&>(); }

    // Where a new value goes: the root, the end of the open array, or the open object's member
    // named by the last key. Returns the value's place.
    Json* place(Json value) {
        if (stack_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Open& top = stack_.back();
        if (top.value->is_array()) {
            auto& items = top.value->get_ref<Json::array_t&>();
            items.push_back(std::move(value));
            return &items.back();
        }
        Members& list = members(*top.value);
        const std::size_t hash = std::hash<std::string>{}(key_);
        if (list.size() <= kScannedMembers) {
            for (auto& [k, v] : list)
                if (k == key_) return &(v = std::move(value));
        } else {
            // Built once, when a value arrives for an object that already has 9 members, and kept
            // up to date from then on. The stored positions stay right because members are only
            // appended or overwritten, never removed or reordered.
            if (top.by_hash.empty())
                for (std::size_t i = 0; i < list.size(); ++i)
                    top.by_hash.emplace(std::hash<std::string>{}(list[i].first), i);
            auto [from, to] = top.by_hash.equal_range(hash);
            for (auto it = from; it != to; ++it) {
                auto& [k, v] = list[it->second];
                if (k == key_) return &(v = std::move(value));
            }
        }
        // Must come before emplace_back, while list.size() is still the index the new member will
        // get. Appending straight to the underlying vector skips the ordered object's own key
        // search, which the lookup above replaces.
        if (!top.by_hash.empty()) top.by_hash.emplace(hash, list.size());
        list.emplace_back(std::move(key_), std::move(value));
        return &list.back().second;
    }
    bool add(Json value) {
        place(std::move(value));
        return true;
    }
    bool open(Json::value_t type) {
        // 128 containers may be open at once; the 129th is refused before it is created.
        if (stack_.size() >= kMaxJsonDepth) {
            error_ = "JSON nesting is deeper than " + std::to_string(kMaxJsonDepth);
            return false;
        }
        // The empty container is put into its parent first; the returned pointer then lets its
        // members be filled in place.
        stack_.push_back(Open{place(Json(type)), {}});
        return true;
    }
    bool close() {
        stack_.pop_back();
        return true;
    }

    Json root_;
    // The containers still open, outermost first. Their pointers stay valid because only the
    // innermost one grows, and by then any child that lived in it has been closed and popped.
    std::vector<Open> stack_;
    std::string key_;
    std::string error_;
};

}  // namespace

std::expected<Json, std::string> parse_json(std::string_view text) {
    BoundedBuilder builder;
    try {
        if (!Json::sax_parse(text.begin(), text.end(), &builder))
            return std::unexpected(builder.error().empty() ? std::string("invalid JSON")
                                                           : builder.error());
    } catch (const Json::exception& e) {
        return std::unexpected(std::string("invalid JSON: ") + e.what());
    }
    return std::move(builder.result());
}

// Writes compact JSON and leaves non-ASCII characters as UTF-8. Invalid UTF-8 is replaced by
// U+FFFD, where the library's default would throw.
std::string dump_json(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace kel
