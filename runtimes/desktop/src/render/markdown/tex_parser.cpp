// Recursive-descent parser of the TeX math subset the markdown drawing understands. Tokens are read
// on demand from the source; the command list and symbol tables are built once per process and
// only read afterwards, so parses on any thread need no lock.

#include <mutex>
#include <unordered_map>

#include "render/markdown/tex_math.hpp"
#include "render/markdown/tex_symbols.hpp"

namespace markdown {
namespace {

// Deeper nesting is refused: every level is a native stack frame or more.
constexpr int kMaxNesting = 128;

// Names a way of reading arguments and building a node, not a single command. Commands that share
// one differ in the data of their CmdInfo: \frac and \binom are both Frac, with n telling whether
// there is a bar. A new value needs an entry in load_commands and a case in run_command.
enum class Cmd : std::uint8_t {
    Text,
    Styling,
    Class,
    OperatorName,
    Color,
    TextColor,
    Font,
    FontSwitch,
    MathOp,
    LargeOp,
    Limits,
    Spacing,
    Overset,
    Underset,
    Frac,
    Infix,
    Left,
    Middle,
    Sqrt,
    Begin,
    Accent,
    Overline,
    Underline,
    Enclose,
    ColorBox,
    Tag,
    Big,
    Sizing,
    EmptyMathArg,
    EmptyTextArg,
    EmptyBare,
    Kern,
    Hspace,
    Rule,
    Raisebox,
    Href,
    Url,
    IncludeGraphics,
    XArrow,
    Newline,
};

// What n and extra mean depends on cmd, so they must be read together with it. The view in extra
// is not owned and has to point at storage that lives as long as the tables; load_commands uses
// string literals.
struct CmdInfo {
    Cmd cmd;
    int n = 0;                 // size number, operator flags, bar flag
    std::string_view extra{};  // font name, accent label, infix form
};

// Bits of CmdInfo::n for LargeOp: \sum carries both, \int the symbol bit, \lim the limits bit and
// \sin neither.
constexpr int kOpSymbol = 1, kOpLimits = 2;

struct EnvInfo {
    std::string_view left, right;  // delimiters of the group around the array; empty for none
};

// The keys are views and own no text. They point into the symbol data, at string literals or into
// the static name list of load_commands, all of which outlive the maps.
struct TexContext {
    std::unordered_map<std::string_view, TexSymbol> math, text;
    std::unordered_map<std::string_view, CmdInfo> commands;
    std::unordered_map<std::string_view, EnvInfo> environments;
};

// An unknown group name counts as an ordinary math symbol, so it is still drawn.
TexGroup group_of(std::string_view g) {
    static constexpr std::pair<std::string_view, TexGroup> kGroups[] = {
        {"bin", TexGroup::Bin},          {"rel", TexGroup::Rel},
        {"open", TexGroup::Open},        {"close", TexGroup::Close},
        {"punct", TexGroup::Punct},      {"inner", TexGroup::Inner},
        {"mathord", TexGroup::MathOrd},  {"textord", TexGroup::TextOrd},
        {"spacing", TexGroup::Spacing},  {"accent-token", TexGroup::AccentToken},
        {"op-token", TexGroup::OpToken},
    };
    for (auto [name, group] : kGroups)
        if (name == g) return group;
    return TexGroup::MathOrd;
}

// Reads lines of four tab-separated fields: mode, name, group and replacement text. A line that
// ends early leaves its remaining fields empty, and a later line for the same mode and name
// replaces the earlier one. The stored views point into the data itself, so nothing is copied.
void load_symbols(TexContext& cx) {
    std::string_view rest = kTexSymbolsTsv;
    while (!rest.empty()) {
        auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        // The last line may lack a newline: find then gives npos, the line runs to the end and
        // rest becomes empty, which ends the loop.
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        if (line.empty() || line.front() == '#') continue;
        std::string_view f[4];
        for (int i = 0; i < 4; ++i) {
            auto tab = line.find('\t');
            f[i] = line.substr(0, tab);
            line = tab == std::string_view::npos ? std::string_view{} : line.substr(tab + 1);
        }
        // Any mode other than "text" lands in the math table.
        auto& table = f[0] == "text" ? cx.text : cx.math;
        table[f[1]] = TexSymbol{group_of(f[2]), f[3]};
    }
}

// Fills the commands that take arguments or need special handling. \right and \end are left out on
// purpose of the grammar: they end an expression in is_stop and are consumed by whoever opened it.
void load_commands(TexContext& cx) {
    auto& c = cx.commands;
    for (auto n : {"\\text", "\\textrm", "\\textit", "\\textbf", "\\textsf", "\\texttt", "\\mbox"})
        c[n] = {Cmd::Text};
    for (auto n : {"\\displaystyle", "\\textstyle", "\\scriptstyle", "\\scriptscriptstyle"})
        c[n] = {Cmd::Styling};
    for (auto n : {"\\mathord", "\\mathbin", "\\mathrel", "\\mathopen", "\\mathclose",
                   "\\mathpunct", "\\mathinner"})
        c[n] = {Cmd::Class};
    // read_token delivers the starred form as one token, so it needs a key of its own. The same
    // holds for \tag* and \hspace*.
    c["\\operatorname"] = c["\\operatorname*"] = {Cmd::OperatorName};
    c["\\color"] = {Cmd::Color};
    c["\\textcolor"] = {Cmd::TextColor};
    for (auto n : {"\\mathrm", "\\mathit", "\\mathbf", "\\mathsf", "\\mathtt", "\\mathcal",
                   "\\mathscr", "\\mathbb", "\\mathfrak", "\\boldsymbol", "\\bm"})
        c[n] = {Cmd::Font, 0, std::string_view(n).substr(1)};
    for (auto n : {"\\rm", "\\bf", "\\it", "\\sf", "\\tt", "\\cal"})
        c[n] = {Cmd::FontSwitch, 0, std::string_view(n).substr(1)};
    c["\\mathop"] = {Cmd::MathOp};
    for (auto n : {"\\sum", "\\prod", "\\coprod", "\\bigcup", "\\bigcap", "\\bigvee", "\\bigwedge",
                   "\\bigoplus", "\\bigotimes"})
        c[n] = {Cmd::LargeOp, kOpSymbol | kOpLimits};
    for (auto n : {"\\int", "\\iint", "\\iiint", "\\oint"}) c[n] = {Cmd::LargeOp, kOpSymbol};
    for (auto n : {"\\lim", "\\liminf", "\\limsup", "\\max", "\\min", "\\sup", "\\inf", "\\det",
                   "\\gcd", "\\Pr"})
        c[n] = {Cmd::LargeOp, kOpLimits};
    for (auto n : {"\\sin",    "\\cos",    "\\tan",  "\\cot",  "\\sec",  "\\csc", "\\arcsin",
                   "\\arccos", "\\arctan", "\\sinh", "\\cosh", "\\tanh", "\\arg", "\\deg",
                   "\\dim",    "\\exp",    "\\hom",  "\\ker",  "\\ln",   "\\log"})
        c[n] = {Cmd::LargeOp, 0};
    c["\\limits"] = {Cmd::Limits, 1};
    c["\\nolimits"] = {Cmd::Limits, 0};
    for (auto n : {"\\,", "\\:", "\\;", "\\>", "\\quad", "\\qquad", "\\enspace", "\\thinspace",
                   "\\medspace", "\\thickspace"})
        c[n] = {Cmd::Spacing};
    c["\\overset"] = c["\\stackrel"] = {Cmd::Overset};
    c["\\underset"] = {Cmd::Underset};
    for (auto n : {"\\frac", "\\dfrac", "\\tfrac", "\\cfrac"}) c[n] = {Cmd::Frac, 1};
    for (auto n : {"\\binom", "\\dbinom", "\\tbinom"}) c[n] = {Cmd::Frac, 0};
    // For infix commands n is again the bar flag, and a non-empty extra asks for round brackets
    // around the fraction. Of the three, \choose is the one that has them.
    c["\\over"] = {Cmd::Infix, 1};
    c["\\atop"] = {Cmd::Infix, 0};
    c["\\choose"] = {Cmd::Infix, 0, "("};
    c["\\left"] = {Cmd::Left};
    c["\\middle"] = {Cmd::Middle};
    c["\\sqrt"] = {Cmd::Sqrt};
    c["\\begin"] = {Cmd::Begin};
    for (auto n : {"\\hat", "\\check", "\\breve", "\\acute", "\\grave", "\\tilde", "\\bar", "\\vec",
                   "\\dot", "\\ddot", "\\mathring"})
        c[n] = {Cmd::Accent, 0, n};
    // The wide forms borrow the mark of the plain accent and are not stretched over the base.
    c["\\widehat"] = {Cmd::Accent, 0, "\\hat"};
    c["\\widetilde"] = {Cmd::Accent, 0, "\\tilde"};
    c["\\widecheck"] = {Cmd::Accent, 0, "\\check"};
    c["\\overline"] = {Cmd::Overline};
    c["\\underline"] = {Cmd::Underline};
    for (auto n : {"\\boxed", "\\cancel", "\\bcancel", "\\xcancel"}) c[n] = {Cmd::Enclose, 0, n};
    // Here n selects the mode of the argument: 0 reads it as math, 1 as text.
    c["\\fbox"] = {Cmd::Enclose, 1, "\\fbox"};
    c["\\colorbox"] = {Cmd::ColorBox, 1, "\\colorbox"};
    c["\\tag"] = c["\\tag*"] = {Cmd::Tag};
    // The names are built once into storage that lives as long as the table (no reallocation).
    static std::vector<std::string> names;
    // Four bases times four suffixes make exactly 16 names. Adding a base or suffix means raising
    // this number, because a reallocation would move the strings and leave the map keys pointing
    // at freed memory.
    names.reserve(16);
    int size = 1;
    for (auto base : {"\\big", "\\Big", "\\bigg", "\\Bigg"}) {
        for (auto suffix : {"", "l", "r", "m"}) {
            names.push_back(std::string(base) + suffix);
            // The four suffixes share one size, so \big, \bigl, \bigr and \bigm are all 1 and the
            // \Bigg forms are 4.
            c[names.back()] = {Cmd::Big, size};
        }
        ++size;
    }
    // The numbers are the scale that the drawing of MathSizing turns into factors, with 6 as
    // normal size. A change here has to be matched there.
    static constexpr std::pair<const char*, int> kSizes[] = {
        {"\\tiny", 1},       {"\\scriptsize", 3}, {"\\footnotesize", 4}, {"\\small", 5},
        {"\\normalsize", 6}, {"\\large", 7},      {"\\Large", 8},        {"\\LARGE", 9},
        {"\\huge", 10},      {"\\Huge", 11},
    };
    for (auto [n, s] : kSizes) c[n] = {Cmd::Sizing, s};
    for (auto n : {"\\phantom", "\\hphantom", "\\vphantom", "\\smash", "\\llap", "\\rlap",
                   "\\underbrace", "\\overbrace"})
        c[n] = {Cmd::EmptyMathArg, 0, n};
    c["\\hbox"] = {Cmd::EmptyTextArg, 0, "\\hbox"};
    c["\\!"] = {Cmd::EmptyBare, 0, "\\!"};
    c["\\kern"] = c["\\mkern"] = {Cmd::Kern};
    c["\\hspace"] = c["\\hspace*"] = {Cmd::Hspace};
    c["\\rule"] = {Cmd::Rule};
    c["\\raisebox"] = {Cmd::Raisebox};
    c["\\href"] = {Cmd::Href};
    c["\\url"] = {Cmd::Url};
    c["\\includegraphics"] = {Cmd::IncludeGraphics};
    c["\\xrightarrow"] = c["\\xleftarrow"] = {Cmd::XArrow};
    c["\\\\"] = {Cmd::Newline};

    auto& e = cx.environments;
    // Empty delimiters make parse_environment return the bare array without a surrounding
    // left-right group.
    for (auto n : {"matrix", "smallmatrix", "array", "aligned", "gathered", "align*"}) e[n] = {};
    e["pmatrix"] = {"(", ")"};
    e["bmatrix"] = {"[", "]"};
    e["Bmatrix"] = {"\\{", "\\}"};
    e["vmatrix"] = {"|", "|"};
    e["Vmatrix"] = {"\\Vert", "\\Vert"};
    // The "." stands for an absent delimiter, which the drawing skips, so cases has a brace on the
    // left alone.
    e["cases"] = {"\\{", "."};
}

// The first caller fills the tables while others wait in call_once. Afterwards the reference stays
// valid for the whole process, which lets parsers and symbol lookups hold on to it and to pointers
// into it.
const TexContext& tex_context() {
    static TexContext cx;
    static std::once_flag once;
    std::call_once(once, [] {
        load_symbols(cx);
        load_commands(cx);
    });
    return cx;
}

// What is drawn for common commands when the symbol tables give no character.
constexpr std::pair<std::string_view, std::string_view> kFallbackSymbols[] = {
    {"\\,", " "},       {"\\;", " "},         {"\\:", " "},          {"\\pm", "±"},
    {"\\mp", "∓"},      {"\\le", "≤"},        {"\\ge", "≥"},         {"\\ne", "≠"},
    {"\\to", "→"},      {"\\in", "∈"},        {"\\sum", "∑"},        {"\\int", "∫"},
    {"\\div", "÷"},     {"\\leq", "≤"},       {"\\geq", "≥"},        {"\\neq", "≠"},
    {"\\cap", "∩"},     {"\\hat", "ˆ"},       {"\\bar", "¯"},        {"\\vec", "→"},
    {"\\dot", "˙"},     {"\\prod", "∏"},      {"\\iint", "∬"},       {"\\oint", "∮"},
    {"\\cdot", "·"},    {"\\dots", "…"},      {"\\ddot", "¨"},       {"\\quad", " "},
    {"\\infty", "∞"},   {"\\subseteq", "⊆"},  {"\\rightarrow", "→"}, {"\\cup", "∪"},
    {"\\times", "×"},   {"\\equiv", "≡"},     {"\\nabla", "∇"},      {"\\notin", "∉"},
    {"\\ldots", "…"},   {"\\cdots", "⋯"},     {"\\tilde", "˜"},      {"\\qquad", " "},
    {"\\approx", "≈"},  {"\\forall", "∀"},    {"\\exists", "∃"},     {"\\subset", "⊂"},
    {"\\partial", "∂"}, {"\\leftarrow", "←"}, {"\\Rightarrow", "⇒"}, {"\\Leftrightarrow", "⇔"},
};
// Pins the length of the table, so adding or dropping an entry has to be confirmed here as well.
static_assert(std::size(kFallbackSymbols) == 48);

// Returns a pointer into the constant table, valid for good, or null when the command is not
// listed.
const std::string_view* fallback_symbol(std::string_view name) {
    for (const auto& [command, text] : kFallbackSymbols)
        if (command == name) return &text;
    return nullptr;
}

// Lets parse_group accept a command that the symbol tables lack but resolve_math_symbol can still
// draw.
bool in_fallback_table(std::string_view name) {
    return fallback_symbol(name) != nullptr;
}

// Thrown from any depth of the parser and caught in parse_tex_math, so callers see an error value
// and not this exception.
struct ParseError {
    std::string message;
};

// The text is a view of the source, except for white space, which is a literal single space
// whatever was written. An End token has empty text and matches nothing in is().
struct Token {
    enum Kind : std::uint8_t { End, Cs, Char } kind = End;
    std::string_view text;
    bool is(std::string_view t) const { return kind != End && text == t; }
};

// These tests cover ASCII alone and ignore the locale, so the bytes of a multi-byte character are
// never taken for spaces, letters or digits.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool is_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Reads the length from the leading bits of the first byte: 0xE2, which starts "≤", shifted right
// by four is 0xE and gives 3. A stray continuation byte or an invalid lead counts as 1, so the
// scan still moves forward. The result may reach past the end of the source, and the callers clamp
// it.
std::size_t utf8_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead >> 5) == 0x6) return 2;
    if ((lead >> 4) == 0xE) return 3;
    if ((lead >> 3) == 0x1E) return 4;
    return 1;
}

template <class T>
MathNode node(T value) {
    return MathNode{std::move(value)};
}
template <class T>
MathChild child(T value) {
    return std::make_unique<MathNode>(MathNode{std::move(value)});
}
// Chosen over the template when a finished node is passed, so the node is moved to the heap as it
// is.
MathChild child(MathNode n) {
    return std::make_unique<MathNode>(std::move(n));
}

MathGroup group(MathGroup::Kind kind, MathList body) {
    return MathGroup{kind, std::move(body)};
}

// Parses one source and is then spent. Control runs from parse_expression, which reads up to a
// stopping token, to parse_atom for a base with its scripts, to parse_group for a single item, and
// through run_command back to arguments and nested expressions. State shared on the way is the
// position, two small caches and the nesting counters. An error unwinds everything by exception,
// so the counters need no repair after one.
class Parser {
public:
    Parser(const TexContext& cx, std::string_view src) : cx_(cx), src_(src) {}

    MathList parse_top() {
        MathList out = parse_expression(true);
        Token t = peek(true);
        // parse_expression also stops at "}", "&", \right and \end. With nothing open at the top
        // level they are errors here, so no input is silently left over.
        if (t.kind != Token::End)
            fail(t.is("&") ? "& outside an environment" : "unexpected " + std::string(t.text));
        // The whole formula becomes the body of a single MathTag node. render_latex_math relies on
        // this when it looks at the first node to decide on full width.
        if (tag_) {
            MathTag tagged{std::move(out), std::move(*tag_)};
            out.clear();
            out.push_back(node(std::move(tagged)));
        }
        return out;
    }

private:
    // Counts one level for as long as the object lives, on every way out of the scope. When the
    // constructor throws, the destructor does not run and the count stays raised, which does no
    // harm since the parse is over. The message spells out the value of kMaxNesting and must
    // change with it.
    struct Level {
        int& depth;
        explicit Level(int& d) : depth(d) {
            if (++depth > kMaxNesting) throw ParseError{"nesting deeper than 128"};
        }
        ~Level() { --depth; }
    };

    // Marked noreturn so that a case or function may end in a call to it without a break or a
    // return value.
    [[noreturn]] static void fail(std::string message) { throw ParseError{std::move(message)}; }

    // Comments run to the line end; white space becomes one " " token (math mode skips it).
    Token read_token() {
        for (;;) {
            if (pos_ >= src_.size()) return {};
            char c = src_[pos_];
            // The newline is skipped with the comment, so a comment at a line's end joins it to
            // the next without a space. An escaped percent sign does not get here, as the
            // backslash branch takes both characters.
            if (c == '%') {
                auto nl = src_.find('\n', pos_);
                pos_ = nl == std::string_view::npos ? src_.size() : nl + 1;
                continue;
            }
            std::size_t start = pos_;
            if (is_space(c)) {
                while (pos_ < src_.size() && is_space(src_[pos_])) ++pos_;
                return {Token::Char, " "};
            }
            if (c == '\\') {
                ++pos_;
                if (pos_ < src_.size() && is_letter(src_[pos_])) {
                    while (pos_ < src_.size() && is_letter(src_[pos_])) ++pos_;
                    // The star belongs to the name for the three commands of is_starred. After any
                    // other it stays in the source as a token of its own.
                    if (pos_ < src_.size() && src_[pos_] == '*' &&
                        is_starred(src_.substr(start, pos_ - start)))
                        ++pos_;
                    // The name is cut before the white space behind it is swallowed, so the text
                    // compares equal to a table key. Swallowing it means that a space after a
                    // command is not seen in text mode either.
                    std::string_view name = src_.substr(start, pos_ - start);
                    while (pos_ < src_.size() && is_space(src_[pos_])) ++pos_;
                    return {Token::Cs, name};
                }
                // A backslash and one other character form a name, such as "\," or "\\". A
                // multi-byte character is taken whole. At the very end of the source the name is
                // the lone backslash.
                if (pos_ < src_.size()) pos_ += utf8_length(static_cast<unsigned char>(src_[pos_]));
                pos_ = std::min(pos_, src_.size());
                return {Token::Cs, src_.substr(start, pos_ - start)};
            }
            // The clamp covers a multi-byte character cut off by the end of the source.
            pos_ = std::min(src_.size(), pos_ + utf8_length(static_cast<unsigned char>(c)));
            return {Token::Char, src_.substr(start, pos_ - start)};
        }
    }
    bool is_starred(std::string_view name) const {
        return name == "\\operatorname" || name == "\\tag" || name == "\\hspace";
    }

    // A token depends only on where it starts and the mode, and the grammar looks at the next one
    // several times before taking it: the last one looked at is kept.
    Token next(bool math) {
        // The mode is part of the test because the same position gives different tokens: before "
        // x" math mode yields x, while text mode yields the space.
        if (ahead_.at == pos_ && ahead_.math == math) {
            pos_ = ahead_.end;
            return ahead_.token;
        }
        // A miss does not fill the cache; peek is the place that does.
        Token t = read_token();
        while (math && t.is(" ")) t = read_token();
        return t;
    }
    // Takes the token through next, remembers where it started and ended, and moves back. A
    // following next with the same mode then just jumps to the stored end.
    Token peek(bool math) {
        if (ahead_.at == pos_ && ahead_.math == math) return ahead_.token;
        std::size_t save = pos_;
        Token t = next(math);
        ahead_ = {save, pos_, math, t};
        pos_ = save;
        return t;
    }
    void skip_spaces() { peek_skip(); }
    // Leaves the position before the first token that is not white space. It uses read_token and
    // not the cache, so it works alike in either mode, and callers can then test the raw character
    // at pos_.
    void peek_skip() {
        for (;;) {
            std::size_t save = pos_;
            Token t = read_token();
            if (!t.is(" ")) {
                pos_ = save;
                return;
            }
        }
    }

    // The stopping token is not consumed: the caller takes it and checks that it closes what was
    // opened. A "]" or "$" stops only where the caller asked for it, and "\\" only inside an
    // environment, where it ends a row.
    bool is_stop(const Token& t, bool stop_bracket, bool stop_dollar) const {
        if (t.kind == Token::End) return true;
        if (t.kind == Token::Char)
            return t.text == "}" || t.text == "&" || (stop_bracket && t.text == "]") ||
                   (stop_dollar && t.text == "$");
        return t.text == "\\right" || t.text == "\\end" || (env_depth_ > 0 && t.text == "\\\\");
    }

    // parse_expression looks a command up and parse_group asks for the same one right after, so
    // the last answer is kept, including a null for an unknown name. Comparing address and size is
    // enough and avoids hashing the text again.
    const CmdInfo* command(const Token& t) {
        if (t.kind != Token::Cs) return nullptr;
        // Tokens are views of the source: the same view is the same occurrence.
        if (t.text.data() == looked_up_.data() && t.text.size() == looked_up_.size())
            return looked_up_info_;
        auto it = cx_.commands.find(t.text);
        looked_up_ = t.text;
        looked_up_info_ = it == cx_.commands.end() ? nullptr : &it->second;
        return looked_up_info_;
    }

    // Collects items up to a stopping token, which it leaves in place. An infix operator only
    // marks the position where it stood; the split happens at the end, when both sides are known.
    // In "a+1 \over b" the mark is 3, so three nodes become the numerator and one the denominator.
    MathList parse_expression(bool math, bool stop_bracket = false, bool stop_dollar = false) {
        ++expr_depth_;
        MathList out;
        std::optional<std::size_t> infix_at;
        const CmdInfo* infix = nullptr;
        for (;;) {
            Token t = peek(math);
            if (is_stop(t, stop_bracket, stop_dollar)) break;
            const CmdInfo* info = command(t);
            if (info && info->cmd == Cmd::Infix) {
                next(math);
                if (infix_at) fail("only one infix operator per group");
                infix_at = out.size();
                infix = info;
                continue;
            }
            if (info && info->cmd == Cmd::Tag) {
                next(math);
                // Braces, arguments and environments raise one of the counters, so a tag is
                // accepted only in the outermost expression. The last test refuses a second one.
                if (expr_depth_ != 1 || env_depth_ != 0 || tag_)
                    fail("\\tag only once, at the top level");
                // Kept aside and not added to the list: parse_top wraps the finished formula with
                // it, wherever in the line the tag stood.
                tag_ = arg_list(false);
                continue;
            }
            // Scripts exist in math mode alone. In text mode each item is taken singly, so "^" and
            // "_" get no special treatment.
            out.push_back(math ? parse_atom() : parse_group(false));
        }
        --expr_depth_;
        if (!infix_at) return out;
        // Nodes own their children through unique_ptr and cannot be copied, so the two halves are
        // moved out. With the operator in first place the numerator is an empty group and not
        // null.
        MathList numer(std::make_move_iterator(out.begin()),
                       std::make_move_iterator(out.begin() + *infix_at));
        MathList denom(std::make_move_iterator(out.begin() + *infix_at),
                       std::make_move_iterator(out.end()));
        MathFrac f{child(group(MathGroup::Kind::Group, std::move(numer))),
                   child(group(MathGroup::Kind::Group, std::move(denom))), infix->n == 1, "", ""};
        if (!infix->extra.empty()) f.left_delim = "(", f.right_delim = ")";
        MathList result;
        result.push_back(node(std::move(f)));
        return result;
    }

    // Reads one base and then loops over what follows it, so x_1^2 and x^2_1 give the same node. A
    // second superscript or subscript on one base is an error.
    MathNode parse_atom() {
        // Most atoms carry no scripts: the base moves to the heap only when they do.
        std::optional<MathNode> base;
        Token t = peek(true);
        // A script with nothing before it is allowed and leaves the base empty, as in "^2".
        if (!t.is("^") && !t.is("_") && !t.is("'")) base = parse_group(true);
        MathChild sup, sub;
        for (;;) {
            t = peek(true);
            if (const CmdInfo* info = command(t); info && info->cmd == Cmd::Limits) {
                next(true);
                // Changes the flag on the base already read, so the switch may stand before the
                // scripts or between them. Without a base it fails.
                set_limits(base ? &*base : nullptr, info->n == 1);
            } else if (t.is("^")) {
                next(true);
                if (sup) fail("double superscript");
                sup = child(parse_argument(true));
            } else if (t.is("_")) {
                next(true);
                if (sub) fail("double subscript");
                sub = child(parse_argument(true));
            } else if (t.is("'")) {
                // Primes are a superscript: x''^2 becomes one group of two primes and the 2. The
                // other order, x^2', is refused because the superscript is already there.
                if (sup) fail("double superscript");
                MathList primes;
                while (peek(true).is("'")) {
                    next(true);
                    primes.push_back(node(MathOrd{"\\prime"}));
                }
                if (peek(true).is("^")) {
                    next(true);
                    primes.push_back(parse_argument(true));
                }
                sup = child(group(MathGroup::Kind::Group, std::move(primes)));
            } else {
                break;
            }
        }
        // Without scripts there must be a base: it is left out only when the first token is "^",
        // "_" or a prime, and each of those sets a script or fails.
        if (!sup && !sub) return std::move(*base);
        return node(
            MathScripts{base ? child(std::move(*base)) : nullptr, std::move(sup), std::move(sub)});
    }

    // Overrides the default from the command table, so \int\limits stacks its bounds in display
    // mode. Only a bare operator qualifies: {\sum}\limits fails, because the base is then a group.
    static void set_limits(MathNode* base, bool limits) {
        if (base) {
            if (auto* op = std::get_if<MathOpName>(&base->v)) return void(op->limits = limits);
            if (auto* op = std::get_if<MathOpBody>(&base->v)) return void(op->limits = limits);
        }
        fail("limit controls must follow a math operator");
    }

    // One argument: a braced group or a single token (which may be a command with its own).
    MathNode parse_argument(bool math) {
        skip_spaces();
        Token t = peek(math);
        // These tokens close or attach to something outside, so taking one as an argument would
        // hide it from the construct that waits for it.
        if (t.kind == Token::End || t.is("}") || t.is("&") || t.is("^") || t.is("_") ||
            t.is("\\right") || t.is("\\end") || t.is("]"))
            fail("missing argument");
        if (t.is("{")) return node(group(MathGroup::Kind::Group, parse_braced(math)));
        // Commands can be chained without braces, as in \sqrt\sqrt\sqrt x, and each link recurses.
        // Braced arguments are counted in parse_braced instead.
        Level level(depth_);
        return parse_group(math);
    }
    // An argument as a node list: the body of a braced group, else the single node.
    MathList arg_list(bool math) {
        // Only a plain braced group is opened up. The group made by a command such as \text keeps
        // its kind and stays a single node in the list.
        MathNode n = parse_argument(math);
        if (auto* g = std::get_if<MathGroup>(&n.v); g && g->kind == MathGroup::Kind::Group)
            return std::move(g->body);
        MathList out;
        out.push_back(std::move(n));
        return out;
    }

    // Must be called with "{" as the next token, which it consumes unchecked. Any stopping token
    // other than "}" afterwards means that the braces do not match.
    MathList parse_braced(bool math) {
        Level level(depth_);
        next(math);  // "{"
        std::size_t saved_env = env_depth_;
        MathList body = parse_expression(math);
        env_depth_ = saved_env;
        if (!next(math).is("}")) fail("unbalanced braces");
        return body;
    }

    // Raw text of a "{…}" argument (braces balanced) or of one token.
    std::string_view read_raw_arg() {
        skip_spaces();
        if (pos_ >= src_.size()) fail("missing argument");
        if (src_[pos_] != '{') {
            // Without a brace a single token is the argument, so \color r takes the r.
            Token t = read_token();
            if (t.is("}") || t.is("&")) fail("missing argument");
            return t.text;
        }
        std::size_t start = ++pos_;
        int open = 1;
        while (pos_ < src_.size()) {
            char c = src_[pos_];
            // Steps over the escaped character, so "\{" and "\}" do not change the count. At the
            // end of the source the position may pass it, which ends the loop and leads to the
            // error. Since characters and not tokens are read, a percent sign inside the braces
            // starts no comment.
            if (c == '\\') {
                pos_ += 2;
                continue;
            }
            if (c == '{') ++open;
            // Only the brace that brings the count to zero ends the argument: "{r{a}d}" yields
            // "r{a}d". The position ends up behind it.
            if (c == '}' && --open == 0) return src_.substr(start, pos_++ - start);
            ++pos_;
        }
        fail("unbalanced braces");
    }
    // "[…]" when present; the text is not interpreted.
    bool skip_optional_raw() {
        skip_spaces();
        if (pos_ >= src_.size() || src_[pos_] != '[') return false;
        // Ends at the first "]", with no regard to braces or nested brackets. That suits contents
        // that are thrown away.
        auto close = src_.find(']', pos_);
        if (close == std::string_view::npos) fail("unclosed optional argument");
        pos_ = close + 1;
        return true;
    }
    // A TeX dimension such as "3mu", "-2pt" or "{1em}".
    void read_size() {
        skip_spaces();
        if (pos_ < src_.size() && src_[pos_] == '{') return void(read_raw_arg());
        std::size_t start = pos_;
        while (pos_ < src_.size() &&
               (is_digit(src_[pos_]) || src_[pos_] == '.' || src_[pos_] == '-' ||
                src_[pos_] == '+' || is_space(src_[pos_])))
            ++pos_;
        // The unit is exactly two letters and needs something numeric before it. From "3mux" this
        // takes "3mu" and leaves the x as the next token.
        std::size_t unit = pos_;
        while (pos_ < src_.size() && is_letter(src_[pos_]) && pos_ - unit < 2) ++pos_;
        if (pos_ - unit != 2 || unit == start) fail("missing size");
    }
    // Accepts a single character as it stands, including ".", unless it is structural to the
    // grammar. A command must be in the math symbol table. The name is stored unresolved and is
    // turned into a glyph when drawn.
    std::string read_delim() {
        Token t = next(true);
        if (t.kind == Token::End) fail("missing delimiter");
        if (t.kind == Token::Char) {
            if (t.is("{") || t.is("}") || t.is("&") || t.is("^") || t.is("_"))
                fail("invalid delimiter");
            return std::string(t.text);
        }
        if (!cx_.math.contains(t.text)) fail("invalid delimiter " + std::string(t.text));
        return std::string(t.text);
    }

    // Turns a table entry's group into a node kind. The node keeps the name as written, and
    // resolve_math_symbol finds the replacement when it is drawn. A name without an entry becomes
    // an ordinary symbol.
    MathNode symbol_node(std::string_view name, bool math) {
        const auto& table = math ? cx_.math : cx_.text;
        auto it = table.find(name);
        if (it == table.end()) return node(MathOrd{std::string(name)});
        switch (it->second.group) {
            case TexGroup::Bin:
                return node(MathAtom{"bin", std::string(name)});
            case TexGroup::Rel:
                return node(MathAtom{"rel", std::string(name)});
            case TexGroup::Open:
                return node(MathAtom{"open", std::string(name)});
            case TexGroup::Close:
                return node(MathAtom{"close", std::string(name)});
            case TexGroup::Punct:
                return node(MathAtom{"punct", std::string(name)});
            case TexGroup::Inner:
                return node(MathAtom{"inner", std::string(name)});
            case TexGroup::MathOrd:
                return node(MathOrd{std::string(name)});
            case TexGroup::TextOrd:
                return node(MathTextOrd{std::string(name)});
            case TexGroup::Spacing:
                return node(MathSpacing{});
            // Accents and operators listed as bare tokens have no glyph node here and leave the
            // switch to become an empty node.
            case TexGroup::AccentToken:
            case TexGroup::OpToken:
                break;
        }
        return node(MathEmpty{std::string(name)});
    }

    // Reads one item without looking for scripts: a braced group, a character or a command with
    // its arguments. Scripts are left to parse_atom.
    MathNode parse_group(bool math) {
        Token t = peek(math);
        if (t.is("{")) return node(group(MathGroup::Kind::Group, parse_braced(math)));
        t = next(math);
        if (t.kind == Token::End) fail("missing argument");
        if (t.kind == Token::Char) {
            if (t.is("~")) return node(MathSpacing{});
            if (!math) {
                if (t.is(" ")) return node(MathSpacing{});
                // A dollar sign inside text opens a math part that runs to the next one. It counts
                // as a level, since text and math can be nested in each other without end.
                if (t.is("$")) {
                    Level level(depth_);
                    MathList inner = parse_expression(true, false, true);
                    if (!next(true).is("$")) fail("unclosed $");
                    return node(group(MathGroup::Kind::Group, std::move(inner)));
                }
                if (cx_.text.contains(t.text)) return symbol_node(t.text, false);
                return node(MathTextOrd{std::string(t.text)});
            }
            // Letters and digits skip the symbol table: a letter is a MathOrd and a digit a
            // MathTextOrd, whatever the table may say.
            if (t.text.size() == 1 && is_letter(t.text[0]))
                return node(MathOrd{std::string(t.text)});
            if (t.text.size() == 1 && is_digit(t.text[0]))
                return node(MathTextOrd{std::string(t.text)});
            return symbol_node(t.text, true);
        }
        // Commands come first, so a name that is also in the symbol table gets its special
        // handling. Then come the tables, and the fallback list in math mode alone. A name found
        // nowhere fails the whole formula, which is then shown as its source.
        if (const CmdInfo* info = command(t)) return run_command(*info, t.text, math);
        const auto& table = math ? cx_.math : cx_.text;
        if (table.contains(t.text)) return symbol_node(t.text, math);
        if (math && in_fallback_table(t.text)) return node(MathOrd{std::string(t.text)});
        fail("unknown command " + std::string(t.text));
    }

    // The command's token is already consumed and its arguments come next. The flag is the mode
    // around the command; a case passes it on or fixes its own, as \text does with text mode.
    // Commands that draw nothing must still read their arguments, or these would be drawn as
    // ordinary items.
    MathNode run_command(const CmdInfo& info, std::string_view name, bool math) {
        using K = MathGroup::Kind;
        switch (info.cmd) {
            case Cmd::Text:
                return node(group(K::Text, arg_list(false)));
            case Cmd::Styling:
                return node(group(K::Styling, rest_of_group(math)));
            case Cmd::Class:
                return node(group(K::Class, arg_list(true)));
            // The name is read in math mode, so its letters arrive as MathOrd nodes. The drawing
            // joins them into one run.
            case Cmd::OperatorName:
                return node(group(K::OperatorName, arg_list(true)));
            case Cmd::Color:
                read_raw_arg();
                return node(group(K::Color, rest_of_group(math)));
            case Cmd::TextColor:
                read_raw_arg();
                return node(group(K::Color, arg_list(math)));
            case Cmd::Font:
                return node(MathFont{std::string(info.extra), child(parse_argument(math))});
            // A font node has one child, so the rest of the group is wrapped in a group of its
            // own.
            case Cmd::FontSwitch:
                return node(
                    MathFont{std::string(info.extra), child(group(K::Group, rest_of_group(math)))});
            case Cmd::MathOp:
                return node(MathOpBody{arg_list(true), true});
            case Cmd::LargeOp:
                return node(MathOpName{std::string(name), (info.n & kOpSymbol) != 0,
                                       (info.n & kOpLimits) != 0});
            case Cmd::Limits:
                fail("limit controls must follow a math operator");
            case Cmd::Spacing:
                return node(MathSpacing{});
            case Cmd::Overset:
            case Cmd::Underset: {
                // The script is written before the base, as in \overset{!}{=}. Wrapping the base
                // as an operator with limits makes the drawing stack the two in display mode;
                // inline the script goes to the side.
                MathChild script = child(parse_argument(math));
                MathChild base = child(MathOpBody{arg_list(math), true});
                if (info.cmd == Cmd::Overset)
                    return node(MathScripts{std::move(base), std::move(script), nullptr});
                return node(MathScripts{std::move(base), nullptr, std::move(script)});
            }
            case Cmd::Frac: {
                MathChild numer = child(parse_argument(math));
                MathChild denom = child(parse_argument(math));
                if (info.n == 1)
                    return node(MathFrac{std::move(numer), std::move(denom), true, "", ""});
                // A binomial is a fraction without its bar, held in round brackets.
                return node(MathFrac{std::move(numer), std::move(denom), false, "(", ")"});
            }
            case Cmd::Infix:
                fail("infix operator as an argument");
            case Cmd::Left: {
                Level level(depth_);
                std::string left = read_delim();
                // \right stops the expression, so an infix operator between the delimiters splits
                // only what lies between them.
                MathList body = parse_expression(true);
                if (!next(true).is("\\right")) fail("\\left without \\right");
                std::string right = read_delim();
                return node(MathLeftRight{std::move(body), std::move(left), std::move(right)});
            }
            // The delimiter is checked and dropped, so nothing is drawn for \middle.
            case Cmd::Middle:
                read_delim();
                return node(MathEmpty{std::string(name)});
            case Cmd::Sqrt: {
                MathChild index;
                skip_spaces();
                if (pos_ < src_.size() && src_[pos_] == '[') {
                    Level level(depth_);
                    ++pos_;
                    // The index is parsed as math up to its "]". Inside braces the flag is off
                    // again, so a bracket there is an ordinary character. \sqrt[3]{x} yields an
                    // index group with the 3 and a body group with the x.
                    MathList idx = parse_expression(true, true);
                    if (!next(true).is("]")) fail("unclosed root index");
                    index = child(group(K::Group, std::move(idx)));
                }
                return node(MathSqrt{child(parse_argument(math)), std::move(index)});
            }
            case Cmd::Begin:
                return parse_environment();
            case Cmd::Accent:
                return node(MathAccent{std::string(info.extra), child(parse_argument(math))});
            case Cmd::Overline:
                return node(MathOverline{child(parse_argument(math))});
            case Cmd::Underline:
                return node(MathUnderline{child(parse_argument(math))});
            case Cmd::Enclose:
                return node(
                    MathEnclose{std::string(info.extra), child(parse_argument(info.n == 0))});
            case Cmd::ColorBox:
                read_raw_arg();
                return node(MathEnclose{std::string(info.extra), child(parse_argument(false))});
            case Cmd::Tag:
                fail("\\tag only once, at the top level");
            case Cmd::Big:
                return node(MathDelimSizing{read_delim(), info.n});
            case Cmd::Sizing:
                return node(MathSizing{info.n, rest_of_group(math)});
            case Cmd::EmptyMathArg:
                // Takes the optional part of a call such as \smash[b]{x}. Without this the bracket
                // would be met as an argument.
                if (name == "\\smash") skip_optional_raw();
                parse_argument(math);
                return node(MathEmpty{std::string(name)});
            case Cmd::EmptyTextArg:
                parse_argument(false);
                return node(MathEmpty{std::string(name)});
            case Cmd::EmptyBare:
                return node(MathEmpty{std::string(name)});
            case Cmd::Kern:
                read_size();
                return node(MathEmpty{std::string(name)});
            case Cmd::Hspace:
                read_raw_arg();
                return node(MathEmpty{std::string(name)});
            case Cmd::Rule:
                skip_optional_raw();
                read_raw_arg();
                read_raw_arg();
                return node(MathEmpty{std::string(name)});
            case Cmd::Raisebox:
                read_raw_arg();
                parse_argument(false);
                return node(MathEmpty{std::string(name)});
            case Cmd::Href:
                read_raw_arg();
                parse_argument(math);
                return node(MathEmpty{std::string(name)});
            case Cmd::Url:
                read_raw_arg();
                return node(MathEmpty{std::string(name)});
            case Cmd::IncludeGraphics:
                skip_optional_raw();
                read_raw_arg();
                return node(MathEmpty{std::string(name)});
            // The optional label is parsed and not searched for the next "]", so it may hold a
            // bracket within braces. Both labels are then dropped, but a mistake in them still
            // fails the formula.
            case Cmd::XArrow:
                skip_spaces();
                if (pos_ < src_.size() && src_[pos_] == '[') {
                    Level level(depth_);
                    ++pos_;
                    parse_expression(true, true);
                    if (!next(true).is("]")) fail("unclosed optional argument");
                }
                parse_argument(math);
                return node(MathEmpty{std::string(name)});
            // In an environment a line break ends the row before it gets here. Elsewhere it draws
            // nothing, and an optional distance such as [2pt] goes with it.
            case Cmd::Newline:
                skip_optional_raw();
                return node(MathEmpty{std::string(name)});
        }
        fail("unknown command " + std::string(name));
    }

    // Switches such as "\displaystyle" or "\color{red}" apply to the rest of their group.
    MathList rest_of_group(bool math) {
        Level level(depth_);
        return parse_expression(math);
    }

    // Reads cells until \end. Each cell is a group of its own, "&" adds to the current row and
    // "\\" closes it. Any other stopping token, such as a stray "}" or the end of the source, is
    // reported as a missing \end.
    MathNode parse_environment() {
        std::string name(read_raw_arg());
        auto env = cx_.environments.find(name);
        if (env == cx_.environments.end()) fail("unknown environment " + name);
        if (name == "array") read_raw_arg();  // the column spec does not change the drawing
        Level level(depth_);
        // From here on "\\" stops an expression. It has to be lowered again at the end, or a later
        // line break outside would be taken for a row end.
        ++env_depth_;
        MathArray array;
        std::vector<MathNode> row;
        for (;;) {
            while (peek(true).is("\\hline") || peek(true).is("\\hdashline")) next(true);
            row.push_back(node(group(MathGroup::Kind::Group, parse_expression(true))));
            Token t = next(true);
            if (t.is("&")) continue;
            if (t.is("\\\\")) {
                skip_optional_raw();
                array.rows.push_back(std::move(row));
                // The row was moved from, so it is cleared to start the next one from a known
                // state.
                row.clear();
                continue;
            }
            if (!t.is("\\end")) fail("missing \\end{" + name + "}");
            if (read_raw_arg() != name) fail("mismatched \\end for " + name);
            break;
        }
        // A line break after the last row does not open another row.
        bool trailing_empty =
            row.size() == 1 && std::get<MathGroup>(row[0].v).body.empty() && !array.rows.empty();
        if (!trailing_empty) array.rows.push_back(std::move(row));
        --env_depth_;
        if (env->second.left.empty()) return node(std::move(array));
        MathList body;
        body.push_back(node(std::move(array)));
        return node(MathLeftRight{std::move(body), std::string(env->second.left),
                                  std::string(env->second.right)});
    }

    // The start position npos means that nothing is cached yet, as no token begins there.
    struct Lookahead {
        std::size_t at = std::string_view::npos, end = 0;
        bool math = false;
        Token token;
    };

    const TexContext& cx_;
    // Tokens and the lookup cache are views into this text, so it must outlive the parser. The
    // nodes copy what they keep into strings, so the result does not depend on it.
    std::string_view src_;
    std::size_t pos_ = 0;
    Lookahead ahead_;
    std::string_view looked_up_;
    const CmdInfo* looked_up_info_ = nullptr;
    // Nesting across all kinds of recursion, held down by Level to guard the native stack.
    int depth_ = 0;
    // Open parse_expression calls. It is 1 in the outermost one, which is how \tag recognises the
    // top level.
    int expr_depth_ = 0;
    std::size_t env_depth_ = 0;
    std::optional<MathList> tag_;
};

// Declared ahead because lists and children are described through the two helpers below, which
// call back into it.
void describe(const MathNode& n, int indent, std::string_view label, std::string& out);

void describe_list(const MathList& nodes, int indent, std::string& out) {
    for (const auto& n : nodes) describe(n, indent, "", out);
}

// An absent part leaves no line at all, so a missing subscript simply does not show.
void describe_child(const MathChild& c, int indent, std::string_view label, std::string& out) {
    if (c) describe(*c, indent, label, out);
}

template <class... F>
struct Overload : F... {
    using F::operator()...;
};
// clang 16 (the fuzz build's compiler) does not yet deduce aggregate template arguments.
template <class... F>
Overload(F...) -> Overload<F...>;

// Writes the node's own line, indented by two spaces a level and led by the label, then its parts
// one level deeper. \frac{a}{2} gives "frac bar", below it "numer: group" holding "ord a", then
// "denom: group" holding "textord 2".
void describe(const MathNode& n, int indent, std::string_view label, std::string& out) {
    out.append(static_cast<std::size_t>(indent) * 2, ' ');
    out += label;
    int in = indent + 1;
    std::visit(Overload{
                   [&](const MathGroup& g) {
                       // Indexed by the enumerator's value, so the order must follow
                       // MathGroup::Kind.
                       static constexpr const char* kNames[] = {"group", "text",         "styling",
                                                                "class", "operatorname", "color"};
                       out += kNames[static_cast<int>(g.kind)];
                       out += '\n';
                       describe_list(g.body, in, out);
                   },
                   [&](const MathOpBody& o) {
                       out += o.limits ? "op-body limits\n" : "op-body\n";
                       describe_list(o.body, in, out);
                   },
                   [&](const MathOpName& o) {
                       out += "op " + o.name + (o.symbol ? " symbol" : "") +
                              (o.limits ? " limits" : "") + "\n";
                   },
                   [&](const MathAtom& a) { out += "atom " + a.family + " " + a.text + "\n"; },
                   [&](const MathOrd& o) { out += "ord " + o.text + "\n"; },
                   [&](const MathTextOrd& o) { out += "textord " + o.text + "\n"; },
                   [&](const MathSpacing&) { out += "spacing\n"; },
                   [&](const MathScripts& s) {
                       out += "scripts\n";
                       describe_child(s.base, in, "base: ", out);
                       describe_child(s.sup, in, "sup: ", out);
                       describe_child(s.sub, in, "sub: ", out);
                   },
                   [&](const MathFrac& f) {
                       out += f.bar ? "frac bar" : "frac";
                       if (!f.left_delim.empty()) out += " " + f.left_delim + " " + f.right_delim;
                       out += '\n';
                       describe_child(f.numer, in, "numer: ", out);
                       describe_child(f.denom, in, "denom: ", out);
                   },
                   [&](const MathLeftRight& l) {
                       out += "left-right " + l.left + " " + l.right + "\n";
                       describe_list(l.body, in, out);
                   },
                   [&](const MathSqrt& s) {
                       out += "sqrt\n";
                       describe_child(s.index, in, "index: ", out);
                       describe_child(s.body, in, "body: ", out);
                   },
                   [&](const MathArray& a) {
                       out += "array\n";
                       for (const auto& row : a.rows) {
                           // A row is no node and so has no describe call to indent it. The line
                           // is written by hand and the cells go one level further in.
                           out.append(static_cast<std::size_t>(in) * 2, ' ');
                           out += "row\n";
                           describe_list(row, in + 1, out);
                       }
                   },
                   [&](const MathAccent& a) {
                       out += "accent " + a.label + "\n";
                       describe_child(a.base, in, "base: ", out);
                   },
                   [&](const MathOverline& o) {
                       out += "overline\n";
                       describe_child(o.body, in, "", out);
                   },
                   [&](const MathUnderline& u) {
                       out += "underline\n";
                       describe_child(u.body, in, "", out);
                   },
                   [&](const MathEnclose& e) {
                       out += "enclose " + e.label + "\n";
                       describe_child(e.body, in, "", out);
                   },
                   [&](const MathTag& t) {
                       out += "tag\n";
                       describe_list(t.body, in, out);
                       out.append(static_cast<std::size_t>(in) * 2, ' ');
                       out += "label\n";
                       describe_list(t.tag, in + 1, out);
                   },
                   [&](const MathDelimSizing& d) {
                       out += "delim-size " + d.delim + " " + std::to_string(d.size) + "\n";
                   },
                   [&](const MathSizing& s) {
                       out += "sizing " + std::to_string(s.size) + "\n";
                       describe_list(s.body, in, out);
                   },
                   [&](const MathFont& f) {
                       out += "font " + f.font + "\n";
                       describe_child(f.body, in, "", out);
                   },
                   [&](const MathEmpty& e) { out += "empty " + e.what + "\n"; },
               },
               n.v);
}

}  // namespace

// The pointer leads into the process-wide table and stays valid. Null means that the name is not
// listed for this mode.
const TexSymbol* find_tex_symbol(bool math_mode, std::string_view name) {
    const auto& cx = tex_context();
    const auto& table = math_mode ? cx.math : cx.text;
    auto it = table.find(name);
    return it == table.end() ? nullptr : &it->second;
}

std::string resolve_math_symbol(std::string_view name) {
    // The math table has precedence over the text table. An entry without replacement text does
    // not end the search, which goes on to the fallbacks.
    const TexSymbol* entry = find_tex_symbol(true, name);
    if (!entry) entry = find_tex_symbol(false, name);
    if (entry && !entry->replacement.empty()) return std::string(entry->replacement);
    if (name.empty() || name.front() != '\\')
        return std::string(name);  // every fallback is a command
    if (const std::string_view* text = fallback_symbol(name)) return std::string(*text);
    // The last resort shows the bare command name: "\foo" becomes "foo". A name made of
    // backslashes alone becomes empty text.
    auto first = name.find_first_not_of('\\');
    return first == std::string_view::npos ? std::string() : std::string(name.substr(first));
}

std::expected<MathList, std::string> parse_tex_math(std::string_view source, bool display) {
    // Display mode changes no parse in this subset; it only decides the limits layout when drawn.
    (void)display;
    try {
        // Each call makes a fresh parser, so nothing but the constant tables is shared between
        // calls. Only ParseError is turned into an error value; another exception, such as one for
        // lack of memory, passes through.
        return Parser(tex_context(), source).parse_top();
    } catch (const ParseError& e) {
        return std::unexpected(e.message);
    }
}

std::string describe_math_nodes(const MathList& nodes) {
    std::string out;
    describe_list(nodes, 0, out);
    return out;
}

}  // namespace markdown
