/*
 * Compiles URL pattern strings and tests parsed URLs against them, one component at a time.
 * UrlPattern::parse checks the encoding, has ConstructorParser cut the string into component
 * texts, fills in defaults for parts left out, then runs compile_component on each text. The
 * tokenizer runs twice: leniently to find the separators in the whole string, then strictly on
 * each component. Fixed text is canonicalised before it becomes matcher steps, so that
 * UrlPattern::matches can compare it byte by byte with what the URL parser stored. A URL matches
 * when all its components do.
 */
#include "platform/ipc/url_pattern.hpp"

#include "platform/core/utf8.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <optional>
#include <vector>

namespace zs {

namespace {

// One component compiled to a sequence of steps: a fixed character, one character of a class, or a run
// of such characters. Every pattern the grammar below accepts maps onto this without a regex engine.
class ComponentMatcher {
public:
    // The two runs consume zero or more characters and the two Char classes exactly one. The
    // Segment steps refuse the delimiter, while the Any steps cross it.
    enum class Step : std::uint8_t { Char, AnyChar, SegmentChar, AnyRun, SegmentRun };
    struct Element {
        Step step;
        // Read for Step::Char alone; compile_component puts 0 here for the other steps.
        char c;
    };

    // Longer components are refused when parsed, so the state set of `general` fits on the stack.
    static constexpr std::size_t kMaxElements = 1023;

    // Leaves the shape at Anything, so a component that has not been assigned yet would match
    // every text.
    ComponentMatcher() = default;
    ComponentMatcher(std::vector<Element> elements, std::optional<char> delimiter)
        : m_elements(std::move(elements)), m_delimiter(delimiter) {
        // Has to run after both members are set: build_masks calls move(), which reads the
        // delimiter as well as the steps.
        classify();
    }

    // The whole text has to match, not a part of it. The shape was chosen once in classify(), so
    // common patterns cost one string comparison and no simulation.
    bool matches(std::string_view text) const {
        switch (m_shape) {
        case Shape::Anything:
            return true;
        case Shape::Exact:
            return text == m_literal;
        case Shape::Prefix:
            return text.starts_with(m_literal);
        case Shape::Suffix:
            return text.ends_with(m_literal);
        case Shape::Short:
            return short_general(text);
        case Shape::General:
            return general(text);
        }
        return false;
    }

private:
    enum class Shape : std::uint8_t { Anything, Exact, Prefix, Suffix, Short, General };
    enum class Move : std::uint8_t { None, Advance, Stay };

    // What a step does with a character: refuses it, consumes it and moves on, or consumes it and stays.
    Move move(const Element& e, char ch) const {
        // Without a delimiter the whole component counts as one segment, so the Segment steps then
        // behave like the Any steps.
        const bool in_segment = !m_delimiter || ch != *m_delimiter;
        switch (e.step) {
        case Step::Char:
            return ch == e.c ? Move::Advance : Move::None;
        case Step::AnyChar:
            return Move::Advance;
        case Step::SegmentChar:
            return in_segment ? Move::Advance : Move::None;
        case Step::AnyRun:
            return Move::Stay;
        case Step::SegmentRun:
            return in_segment ? Move::Stay : Move::None;
        }
        return Move::None;
    }
    // One state more than there are steps, since state n means that all n steps are done: 1023
    // steps give 1024 states, which fill 16 words.
    static constexpr std::size_t kWords = (kMaxElements + 1 + 63) / 64;
    using StateSet = std::array<std::uint64_t, kWords>;

    bool is_run(std::size_t i) const {
        return m_elements[i].step == Step::AnyRun || m_elements[i].step == Step::SegmentRun;
    }

    void classify() {
        const std::size_t n = m_elements.size();
        auto all_chars = [&](std::size_t from, std::size_t to) {
            for (std::size_t i = from; i < to; ++i)
                if (m_elements[i].step != Step::Char)
                    return false;
            return true;
        };
        auto literal = [&](std::size_t from, std::size_t to) {
            std::string out;
            for (std::size_t i = from; i < to; ++i)
                out += m_elements[i].c;
            return out;
        };
        // Collected in ascending order, which close() relies on to get by with a single pass.
        for (std::size_t i = 0; i < n; ++i)
            if (is_run(i))
                m_runs.push_back(i);
        if (n == 1 && m_elements[0].step == Step::AnyRun) {
            m_shape = Shape::Anything;
        } else if (all_chars(0, n)) {
            // An empty step list also lands here, because all_chars(0, 0) is true. It gives an
            // empty literal, so an empty component pattern matches only the empty text.
            m_shape = Shape::Exact;
            m_literal = literal(0, n);
        } else if (n > 0 && m_elements[n - 1].step == Step::AnyRun && all_chars(0, n - 1)) {
            m_shape = Shape::Prefix;
            m_literal = literal(0, n - 1);
        } else if (n > 0 && m_elements[0].step == Step::AnyRun && all_chars(1, n)) {
            m_shape = Shape::Suffix;
            m_literal = literal(1, n);
        } else if (n < 64) {
            // At most 63 steps, because the end state needs a bit of its own: steps use bits 0 to
            // 62 and the end state reaches bit 63 at the highest.
            m_shape = Shape::Short;
            build_masks();
        } else {
            m_shape = Shape::General;
        }
    }

    // For fewer than 64 steps the state set is one word, and each character moves it with two table
    // look-ups: the steps that consume it and move on, and the runs that consume it and stay.
    void build_masks() {
        // One entry for each byte value, so a look-up needs no range check. In each entry, bit i
        // stands for step i.
        m_advance.assign(256, 0);
        m_stay.assign(256, 0);
        for (std::size_t i = 0; i < m_elements.size(); ++i) {
            const std::uint64_t bit = std::uint64_t{1} << i;
            if (is_run(i))
                m_run_mask |= bit;
            for (unsigned c = 0; c < 256; ++c) {
                // The cast gives the byte the same signedness as Element::c, so bytes from 0x80 up
                // compare equal to the fixed text they stand for.
                const Move m = move(m_elements[i], static_cast<char>(c));
                if (m == Move::Advance)
                    m_advance[c] |= bit;
                else if (m == Move::Stay)
                    m_stay[c] |= bit;
            }
        }
    }

    // Adds the step after each reached run, as a run may match nothing. It repeats until nothing
    // changes because the step just added may itself be a run. The shift cannot lose a bit: the
    // last step is at bit 62 or lower.
    std::uint64_t close_word(std::uint64_t states) const {
        for (;;) {
            const std::uint64_t wider = states | ((states & m_run_mask) << 1);
            if (wider == states)
                return states;
            states = wider;
        }
    }

    // Takes ":x.a" as a hostname: SegmentChar, SegmentRun, '.', 'a', so n is 4. Reading "w.a", the
    // states start as 00001; 'w' gives 00010, which closes to 00110 over the run; '.' gives 01000;
    // 'a' gives 10000. Bit 4 is set, so the text matches.
    bool short_general(std::string_view text) const {
        std::uint64_t states = close_word(1);
        for (char ch : text) {
            const auto c = static_cast<unsigned char>(ch);
            // The end state has no bit in either table, so it dies when another character follows.
            // That is what makes the match cover the whole text.
            states = ((states & m_advance[c]) << 1) | (states & m_stay[c]);
            if (!states)
                return false;
            states = close_word(states);
        }
        return (states >> m_elements.size()) & 1U;
    }

    // State 70, for example, lives in word 1 at bit 6.
    static void set(StateSet& s, std::size_t i) { s[i / 64] |= std::uint64_t{1} << (i % 64); }
    static bool test(const StateSet& s, std::size_t i) { return (s[i / 64] >> (i % 64)) & 1U; }

    // A run may match nothing, so reaching it also reaches the step after it.
    void close(StateSet& s) const {
        // Ascending order lets one pass handle neighbouring runs: the state set for one run is
        // seen when the next is tested. run + 1 is at most n, which kMaxElements keeps inside the
        // set.
        for (std::size_t run : m_runs)
            if (test(s, run))
                set(s, run + 1);
    }

    // Simulates the steps as a set of states (state i = the first i steps matched), one character at
    // a time: linear in the text, no backtracking, no allocation.
    bool general(std::string_view text) const {
        const std::size_t n = m_elements.size();
        // Only the words in use are cleared and copied, the rest stay uninitialised, so each loop
        // below must stop at this count. With 70 steps there are 71 states and 2 words.
        const std::size_t words = (n + 1 + 63) / 64;
        StateSet current;
        std::fill_n(current.begin(), words, 0);
        set(current, 0);
        close(current);
        for (char ch : text) {
            StateSet next;
            std::fill_n(next.begin(), words, 0);
            bool any = false;
            for (std::size_t w = 0; w < words; ++w) {
                std::uint64_t bits = current[w];
                while (bits) {
                    std::size_t i = w * 64 + static_cast<std::size_t>(std::countr_zero(bits));
                    // Clears the lowest set bit, so the inner loop visits just the states that are
                    // present.
                    bits &= bits - 1;
                    // State n is the end state and has no step to look up; without the check this
                    // would read past the last element.
                    const Move m = i < n ? move(m_elements[i], ch) : Move::None;
                    if (m != Move::None) {
                        set(next, m == Move::Advance ? i + 1 : i);
                        any = true;
                    }
                }
            }
            // An empty set can never grow again, so the rest of the text need not be read.
            if (!any)
                return false;
            close(next);
            std::copy_n(next.begin(), words, current.begin());
        }
        return test(current, n);
    }

    std::vector<Element> m_elements;
    std::vector<std::size_t> m_runs;
    // This table, m_stay and m_run_mask are filled only for Shape::Short.
    std::vector<std::uint64_t> m_advance;
    std::vector<std::uint64_t> m_stay;
    std::uint64_t m_run_mask = 0;
    // Empty when the component has no segments.
    std::optional<char> m_delimiter;
    Shape m_shape = Shape::Anything;
    // The fixed text of the Exact, Prefix and Suffix shapes; it stays empty for the others.
    std::string m_literal;
};

// A pattern string is read as tokens first: groups, names, escapes, modifiers and plain characters.
enum class TokenType { Open, Close, Name, Char, EscapedChar, OtherModifier, Asterisk, End, InvalidChar };

struct Token {
    // How the value has to be read: a Name has lost its ':' and an EscapedChar its backslash,
    // while the index still points at that first character.
    TokenType type;
    std::size_t index; // where the token starts in the pattern
    // A view into the tokenized string, which therefore has to outlive the tokens.
    std::string_view value;
};

// Lenient is for splitting a whole pattern, where a lone ':' is a separator; Strict is for a
// single component, where it is an error.
enum class Policy { Strict, Lenient };

// Digits may follow but not start a name. That keeps the ':' of "host:8080" from opening a group.
bool is_name_start(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '$' || c == '_';
}
bool is_name_char(char c) {
    return is_name_start(c) || (c >= '0' && c <= '9');
}

// Trusts the lead byte, which holds only for valid UTF-8. UrlPattern::parse checks that before the
// first tokenize, and components are cut at token boundaries, so they stay valid.
std::size_t utf8_length(char lead) {
    const auto byte = static_cast<unsigned char>(lead);
    return byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
}

// The list always ends with an End token, so callers can look at the last token without checking
// for an empty list. Regular-expression groups and non-ASCII names fail under both policies.
Result<std::vector<Token>> tokenize(std::string_view in, Policy policy) {
    std::vector<Token> tokens;
    std::size_t i = 0;
    // A lenient tokenizer keeps a malformed character as it is; the strict one refuses it.
    auto invalid = [&](std::string_view what) -> Result<void> {
        if (policy == Policy::Strict)
            return fail_message(std::string(what));
        tokens.push_back({TokenType::InvalidChar, i, in.substr(i, 1)});
        // Consumes just the offending byte, so after a lenient pass the caller can simply continue
        // with what follows it.
        ++i;
        return {};
    };
    while (i < in.size()) {
        const char c = in[i];
        if (static_cast<unsigned char>(c) >= 0x80) {
            // Text outside ASCII is fixed text; the input was checked to be valid UTF-8.
            const std::size_t length = utf8_length(c);
            tokens.push_back({TokenType::Char, i, in.substr(i, length)});
            i += length;
            continue;
        }
        TokenType simple = TokenType::Char;
        switch (c) {
        case '*':
            simple = TokenType::Asterisk;
            break;
        case '+':
        case '?':
            simple = TokenType::OtherModifier;
            break;
        case '{':
            simple = TokenType::Open;
            break;
        case '}':
            simple = TokenType::Close;
            break;
        case '(':
            return fail_message("regular-expression groups are not supported");
        case '\\':
            if (i + 1 == in.size()) {
                auto r = invalid("trailing backslash");
                if (!r)
                    return fail(r.error());
                continue;
            }
            // The index stays at the backslash, so a component cut out by index keeps its escapes
            // for the second, strict pass.
            tokens.push_back({TokenType::EscapedChar, i, in.substr(i + 1, utf8_length(in[i + 1]))});
            i += 1 + utf8_length(in[i + 1]);
            continue;
        case ':': {
            std::size_t end = i + 1;
            while (end < in.size() && (end == i + 1 ? is_name_start(in[end]) : is_name_char(in[end])))
                ++end;
            // Names may hold any identifier character; only ASCII ones are read here.
            if (end < in.size() && static_cast<unsigned char>(in[end]) >= 0x80)
                return fail_message("non-ASCII group names are not supported");
            if (end == i + 1) {
                auto r = invalid("missing group name after ':'");
                if (!r)
                    return fail(r.error());
                continue;
            }
            // For ":id/" at i = 0 the scan stops at end = 3, giving the two characters "id".
            tokens.push_back({TokenType::Name, i, in.substr(i + 1, end - i - 1)});
            i = end;
            continue;
        }
        default:
            break;
        }
        tokens.push_back({simple, i, in.substr(i, 1)});
        ++i;
    }
    // Its index is the input length, so a component that runs to the end can be cut like any
    // other.
    tokens.push_back({TokenType::End, in.size(), {}});
    return tokens;
}

// One component's pattern text compiled to matcher steps.
using Canonicalise = Result<std::string> (*)(std::string_view);

struct ComponentOptions {
    std::optional<char> delimiter; // what a named group does not cross
    std::string_view prefix;       // a character before a group that belongs to it
};

constexpr ComponentOptions kDefaultOptions{std::nullopt, ""};
// A ":name" in a host covers one label and stops at '.'.
constexpr ComponentOptions kHostnameOptions{'.', ""};
constexpr ComponentOptions kPathnameOptions{'/', "/"};

// Parses one component's pattern text into matcher steps: fixed text (canonicalised as the URL parser
// would), "*" and ":name". Groups in braces, regular expressions and modifiers are refused.
Result<ComponentMatcher> compile_component(std::string_view input, Canonicalise canonicalise,
                                           const ComponentOptions& options) {
    auto tokens = tokenize(input, Policy::Strict);
    if (!tokens)
        return fail(tokens.error());
    using Element = ComponentMatcher::Element;
    using Step = ComponentMatcher::Step;
    std::vector<Element> elements;
    // Kept only to detect duplicates; the matcher does not record which text a group matched.
    std::vector<std::string_view> names;
    // Neighbouring fixed characters are gathered here so that the canonicaliser sees them as one
    // piece, not one character at a time.
    std::string pending;

    auto append_fixed = [&](std::string_view text) -> Result<void> {
        if (text.empty())
            return {};
        auto canonical = canonicalise(text);
        if (!canonical)
            return fail(canonical.error());
        // One step for each byte of the canonical form, which may be longer or shorter than the
        // text written in the pattern.
        for (char c : *canonical)
            elements.push_back({Step::Char, c});
        return {};
    };
    auto flush = [&]() -> Result<void> {
        auto r = append_fixed(pending);
        pending.clear();
        return r;
    };

    std::size_t index = 0;
    // Nobody asks this for End, so the index cannot run past the last token here; only the
    // increment at the bottom of the loop steps over it.
    auto try_consume = [&](TokenType type) -> const Token* {
        if ((*tokens)[index].type != type)
            return nullptr;
        return &(*tokens)[index++];
    };
    while (index < tokens->size()) {
        // Taken before looking for a group, because a '/' directly in front of one may be its
        // prefix. If no group follows, the character is added to the fixed text further down.
        const Token* char_token = try_consume(TokenType::Char);
        const Token* name_token = try_consume(TokenType::Name);
        // Not tried after a name, so that the '*' in ":id*" is left for the modifier check to
        // refuse.
        const Token* wildcard_token = name_token ? nullptr : try_consume(TokenType::Asterisk);
        if (name_token || wildcard_token) {
            std::string_view prefix = char_token ? char_token->value : std::string_view();
            // For the path "/a/:id" the '/' before the name equals the prefix and stays apart, so
            // "/a" and "/" are canonicalised separately. In a host no prefix is set, so the
            // character joins the pending text.
            if (!prefix.empty() && prefix != options.prefix) {
                pending += prefix;
                prefix = {};
            }
            if (auto r = flush(); !r)
                return fail(r.error());
            // An asterisk right after a group is a modifier, so "**" is refused as well as ":id?"
            // and ":id+".
            if (try_consume(TokenType::OtherModifier) || try_consume(TokenType::Asterisk))
                return fail_message("modifiers after a group are not supported");
            if (name_token) {
                if (std::find(names.begin(), names.end(), name_token->value) != names.end())
                    return fail_message("duplicate group name '" + std::string(name_token->value) + "'");
                names.push_back(name_token->value);
            }
            if (auto r = append_fixed(prefix); !r)
                return fail(r.error());
            if (wildcard_token) {
                elements.push_back({Step::AnyRun, 0});
            } else if (options.delimiter) {
                // One required character and then a run, so a name never matches empty text: in a
                // path ":id" matches "42" but neither "" nor "4/2".
                elements.push_back({Step::SegmentChar, 0});
                elements.push_back({Step::SegmentRun, 0});
            } else {
                elements.push_back({Step::AnyChar, 0});
                elements.push_back({Step::AnyRun, 0});
            }
            continue;
        }
        // A character consumed at the top of the loop must be used first, otherwise it would be
        // lost or change places with an escaped one.
        const Token* fixed = char_token ? char_token : try_consume(TokenType::EscapedChar);
        if (fixed) {
            pending += fixed->value;
            continue;
        }
        if (try_consume(TokenType::Open))
            return fail_message("groups in braces are not supported");
        // Only End may follow from here. A stray '}', '+' or '?' falls through to the error below,
        // which gives its position.
        if (auto r = flush(); !r)
            return fail(r.error());
        const Token& token = (*tokens)[index];
        if (token.type != TokenType::End)
            return fail_message("unexpected '" + std::string(token.value) + "' at " +
                                std::to_string(token.index));
        ++index;
    }
    // Checked on the finished steps and not on the input, because canonicalising can lengthen the
    // text and each name adds two steps. A longer list would overrun the state set in general().
    if (elements.size() > ComponentMatcher::kMaxElements)
        return fail_message("component too long");
    return ComponentMatcher(std::move(elements), options.delimiter);
}

Result<std::string> canonical_scheme(std::string_view text) {
    return url_component::canonical_scheme(text);
}
// The URL parser's function returns a plain string; the wrapper gives it the Result type that
// Canonicalise requires, as do the ones for paths, search and hash.
Result<std::string> canonical_userinfo(std::string_view text) {
    return url_component::canonical_userinfo(text);
}
Result<std::string> canonical_port(std::string_view text) {
    // Canonicalise carries no scheme, so a default port cannot be recognised here;
    // UrlPattern::parse drops it beforehand.
    return url_component::canonical_port(text, "");
}
Result<std::string> canonical_pathname(std::string_view text) {
    return url_component::canonical_pathname(text);
}
Result<std::string> canonical_opaque_pathname(std::string_view text) {
    return url_component::canonical_opaque_pathname(text);
}
Result<std::string> canonical_search(std::string_view text) {
    return url_component::canonical_search(text);
}
Result<std::string> canonical_hash(std::string_view text) {
    return url_component::canonical_hash(text);
}

Result<std::string> canonical_hostname(std::string_view text) {
    // Fixed host text is refused where a host parser would reinterpret it (escapes, separators) rather
    // than silently matching a different host.
    for (char c : text)
        if (std::string_view("\t\n\r #%/:<>?@[\\]^|").find(c) != std::string_view::npos)
            return fail_message("invalid hostname pattern");
    // Sees only the fixed pieces between groups: for "*.example.com" that is ".example.com", not a
    // whole host.
    return url_component::canonical_host(text);
}

// Checks the character set and lower-cases, nothing more. The colons have to be escaped in the
// pattern, since the strict tokenizer would take them for the start of a name: "[\:\:AB]" arrives
// as "[::AB]" and leaves as "[::ab]".
Result<std::string> canonical_ipv6_hostname(std::string_view text) {
    std::string out;
    for (char c : text) {
        bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex && c != '[' && c != ']' && c != ':')
            return fail_message("invalid IPv6 hostname pattern");
        out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return out;
}

bool is_ipv6_hostname(std::string_view text) {
    // The test below reads two characters.
    if (text.size() < 2)
        return false;
    // Works on the raw pattern text, where the bracket may stand behind an escape or an opening
    // brace.
    return text[0] == '[' || ((text[0] == '{' || text[0] == '\\') && text[1] == '[');
}

// Asks the compiled matcher and not the text, so a wildcard protocol such as "http*" or "*" counts
// as special too.
bool matches_special_scheme(const ComponentMatcher& protocol) {
    for (std::string_view scheme : {"ftp", "file", "http", "https", "ws", "wss"})
        if (protocol.matches(scheme))
            return true;
    return false;
}

// A whole pattern string split into its components.
enum Component : std::size_t {
    Protocol,
    Username,
    Password,
    Hostname,
    Port,
    Pathname,
    Search,
    Hash,
    // The values above index ComponentTexts and Compiled::components, so this count has to stay
    // last.
    kComponents
};

using ComponentTexts = std::array<std::optional<std::string>, kComponents>;

// Splits "https://host:port/path?search#hash" into component pattern texts, honouring pattern syntax
// (a ':' that starts a group name is not a port separator).
class ConstructorParser {
public:
    // A component left unset was not reached in the pattern, whereas "" means it was passed over
    // or left empty. UrlPattern::parse turns the unset ones into "*".
    static Result<ComponentTexts> parse(std::string_view input) {
        auto tokens = tokenize(input, Policy::Lenient);
        if (!tokens)
            return fail(tokens.error());
        ConstructorParser parser(input, std::move(*tokens));
        if (auto r = parser.run(); !r)
            return fail(r.error());
        return std::move(parser.m_result);
    }

private:
    // The order carries meaning: it follows the order of components in a URL, change_state and
    // start_later_component compare states with <=, and component_of uses them as table indexes.
    enum class State {
        Init,
        Protocol,
        Authority,
        Username,
        Password,
        Hostname,
        Port,
        Pathname,
        Search,
        Hash,
        Done
    };

    ConstructorParser(std::string_view input, std::vector<Token> tokens)
        : m_input(input), m_tokens(std::move(tokens)) {}

    // The component each state collects; the others only steer.
    static std::optional<Component> component_of(State state) {
        // The entries must line up with State one for one.
        constexpr std::array<std::optional<Component>, 11> kComponentOf{
            std::nullopt, Protocol, std::nullopt, Username, Password,    Hostname,
            Port,         Pathname, Search,       Hash,     std::nullopt};
        return kComponentOf[static_cast<std::size_t>(state)];
    }

    const Token& safe_token(std::size_t index) const {
        // Looking past the end gives the End token, whose empty value equals no character, so
        // "://" can be tested without a bounds check.
        return index < m_tokens.size() ? m_tokens[index] : m_tokens.back();
    }

    bool is_non_special_char(std::size_t index, char value) const {
        const Token& token = safe_token(index);
        if (token.value.size() != 1 || token.value[0] != value)
            return false;
        // InvalidChar has to count because a lone ':' arrives as one. A ':' that opens a name is
        // part of a Name token and is not seen as a separator.
        return token.type == TokenType::Char || token.type == TokenType::EscapedChar ||
               token.type == TokenType::InvalidChar;
    }
    bool is_char(char value) const { return is_non_special_char(m_index, value); }
    bool is_search_prefix() const {
        if (is_char('?'))
            return true;
        // A bare '?' is tokenized as a modifier. In "/a?x" it starts the search, but after a name,
        // a closing brace or an asterisk, as in "/:id?x", it belongs to the group.
        const Token& token = m_tokens[m_index];
        if (token.value != "?")
            return false;
        if (m_index == 0)
            return true;
        TokenType previous = m_tokens[m_index - 1].type;
        return !(previous == TokenType::Name || previous == TokenType::Close ||
                 previous == TokenType::Asterisk);
    }

    // Cuts the original text from the start of the component up to, but not including, the current
    // token, so escapes survive for compile_component.
    std::string component_string() const {
        std::size_t start = safe_token(m_component_start).index;
        return std::string(m_input.substr(start, m_tokens[m_index].index - start));
    }

    void rewind() {
        m_index = m_component_start;
        // With no increment, run() reads the first token of the component again, now in the new
        // state.
        m_increment = 0;
    }
    void rewind_and_set(State state) {
        rewind();
        m_state = state;
    }

    // Stores the component that ends at the current token, then starts the next one after skip
    // tokens, which leaves separators such as "://" out of both.
    void change_state(State next, std::size_t skip) {
        if (auto component = component_of(m_state))
            m_result[*component] = component_string();
        if (m_state != State::Init && next != State::Done) {
            auto in = [](State s, State from, State to) { return s >= from && s <= to; };
            // "zs:*" goes from the protocol straight to the path, so its host becomes "" and it
            // matches only URLs whose host is empty.
            if (in(m_state, State::Protocol, State::Password) && in(next, State::Port, State::Hash) &&
                !m_result[Hostname])
                m_result[Hostname] = "";
            if (in(m_state, State::Protocol, State::Port) && in(next, State::Search, State::Hash) &&
                !m_result[Pathname])
                m_result[Pathname] = m_protocol_special ? "/" : "";
            if (in(m_state, State::Protocol, State::Pathname) && next == State::Hash && !m_result[Search])
                m_result[Search] = "";
        }
        m_state = next;
        m_index += skip;
        m_component_start = m_index;
        m_increment = 0;
    }

    // Must be called while the current token is still the ':' that ends the protocol, as
    // component_string cuts there.
    Result<void> compute_protocol_special() {
        auto protocol = compile_component(component_string(), canonical_scheme, kDefaultOptions);
        if (!protocol)
            return fail(protocol.error());
        m_protocol_special = matches_special_scheme(*protocol);
        return {};
    }

    Result<void> run() {
        while (m_index < m_tokens.size()) {
            // Reset for each token, since rewind and change_state set it to 0 to stay where they
            // put the index.
            m_increment = 1;
            if (m_tokens[m_index].type == TokenType::End) {
                if (m_state == State::Init)
                    return fail_message("not an absolute URL pattern");
                if (m_state == State::Authority) {
                    rewind_and_set(State::Hostname);
                    m_index += m_increment;
                    continue;
                }
                change_state(State::Done, 0);
                break;
            }
            // Separators inside braces are ordinary text. Here the braces only keep their content
            // in one piece; refusing them is left to compile_component.
            if (m_group_depth > 0) {
                if (m_tokens[m_index].type == TokenType::Close)
                    --m_group_depth;
                else {
                    m_index += m_increment;
                    continue;
                }
            }
            if (m_tokens[m_index].type == TokenType::Open) {
                ++m_group_depth;
                m_index += m_increment;
                continue;
            }
            if (auto r = step(); !r)
                return r;
            m_index += m_increment;
        }
        if (m_result[Hostname] && !m_result[Port])
            m_result[Port] = "";
        return {};
    }

    // A '/' starts the path, a '?' the search and a '#' the hash, each only after the components before it.
    void start_later_component() {
        // The '/' is kept because it is part of the path, hence a skip of 0; the '?' and '#' are
        // skipped because a parsed URL stores its query and fragment without them.
        if (m_state <= State::Port && is_char('/'))
            change_state(State::Pathname, 0);
        else if (m_state <= State::Pathname && is_search_prefix())
            change_state(State::Search, 1);
        else if (m_state <= State::Search && is_char('#'))
            change_state(State::Hash, 1);
    }

    Result<void> step() {
        switch (m_state) {
        case State::Init:
            // The first ':' proves that there is a protocol. The text is then read again in the
            // Protocol state, which meets the same ':' and stores what stands before it.
            if (is_char(':'))
                rewind_and_set(State::Protocol);
            break;
        case State::Protocol:
            if (is_char(':')) {
                if (auto r = compute_protocol_special(); !r)
                    return r;
                State next = State::Pathname;
                std::size_t skip = 1;
                // With both slashes the authority starts three tokens on. A special scheme has an
                // authority even without them, so only the ':' is skipped then; other schemes go
                // straight to the path.
                if (is_non_special_char(m_index + 1, '/') && is_non_special_char(m_index + 2, '/')) {
                    next = State::Authority;
                    skip = 3;
                } else if (m_protocol_special) {
                    next = State::Authority;
                }
                change_state(next, skip);
            }
            break;
        case State::Authority:
            // Whether user info is present shows only at the '@', so this state scans ahead,
            // stores nothing and rewinds once the answer is known.
            if (is_char('@'))
                rewind_and_set(State::Username);
            else if (is_char('/') || is_search_prefix() || is_char('#'))
                rewind_and_set(State::Hostname);
            break;
        case State::Username:
            if (is_char(':'))
                change_state(State::Password, 1);
            else if (is_char('@'))
                change_state(State::Hostname, 1);
            break;
        case State::Password:
            if (is_char('@'))
                change_state(State::Hostname, 1);
            break;
        case State::Hostname:
            // Colons between brackets belong to an IPv6 address; only one outside them starts the
            // port.
            if (is_char('['))
                ++m_ipv6_depth;
            else if (is_char(']'))
                --m_ipv6_depth;
            else if (is_char(':') && m_ipv6_depth == 0)
                change_state(State::Port, 1);
            else
                start_later_component();
            break;
        case State::Port:
        case State::Pathname:
        case State::Search:
            start_later_component();
            break;
        case State::Hash:
        case State::Done:
            break;
        }
        return {};
    }

    std::string_view m_input;
    std::vector<Token> m_tokens;
    ComponentTexts m_result;
    // A token index, not a byte offset, like m_index.
    std::size_t m_component_start = 0;
    std::size_t m_index = 0;
    std::size_t m_increment = 1;
    int m_group_depth = 0;
    int m_ipv6_depth = 0;
    // Known once the protocol has ended; it decides which path is stored when the pattern jumps
    // over it.
    bool m_protocol_special = false;
    State m_state = State::Init;
};

} // namespace

// Indexed by Component. Defined here, so the members that copy, move or destroy it are defined
// below as well.
struct UrlPattern::Compiled {
    std::array<ComponentMatcher, kComponents> components;
};

Result<UrlPattern> UrlPattern::parse(std::string_view source) {
    auto fail_with = [source](const Error& error) {
        return fail_message("invalid URL pattern \"" + std::string(source) + "\": " + error.message());
    };
    // Has to come first, because the tokenizer takes character lengths from lead bytes alone.
    if (!utf8::is_valid(source))
        return fail_with(Error::message("not valid UTF-8"));
    auto init = ConstructorParser::parse(source);
    if (!init)
        return fail_with(init.error());
    ComponentTexts& parts = *init;
    if (!parts[Protocol])
        return fail_with(Error::message("not an absolute URL pattern"));

    // Departures from the standard: an empty or missing search or hash matches anything, and so does
    // an empty, missing or "/" path.
    if (!parts[Search] || parts[Search]->empty())
        parts[Search] = "*";
    if (!parts[Hash] || parts[Hash]->empty())
        parts[Hash] = "*";
    if (!parts[Pathname] || parts[Pathname]->empty() || *parts[Pathname] == "/")
        parts[Pathname] = "*";
    for (auto& part : parts)
        if (!part)
            part = "*";
    if (url_component::is_special_scheme(*parts[Protocol])) {
        auto port = url_component::default_port(*parts[Protocol]);
        if (port && *parts[Port] == std::to_string(*port))
            parts[Port] = "";
    }

    auto compiled = std::make_unique<Compiled>();
    auto& c = compiled->components;
    auto compile = [&](Component which, Canonicalise canonicalise,
                       const ComponentOptions& options) -> Result<void> {
        auto matcher = compile_component(*parts[which], canonicalise, options);
        if (!matcher)
            return fail(matcher.error());
        c[which] = std::move(*matcher);
        return {};
    };
    // From here on r keeps the first failure, and the remaining components are skipped once it
    // holds one.
    Result<void> r = compile(Protocol, canonical_scheme, kDefaultOptions);
    if (r)
        r = compile(Username, canonical_userinfo, kDefaultOptions);
    if (r)
        r = compile(Password, canonical_userinfo, kDefaultOptions);
    if (r)
        r = compile(Hostname,
                    is_ipv6_hostname(*parts[Hostname]) ? canonical_ipv6_hostname : canonical_hostname,
                    kHostnameOptions);
    if (r)
        r = compile(Port, canonical_port, kDefaultOptions);
    if (r) {
        // Needs the protocol compiled already. For a special scheme the path is hierarchical and a
        // name stops at '/'; for others it is treated as opaque text without segments, so a name
        // can span slashes.
        if (matches_special_scheme(c[Protocol]))
            r = compile(Pathname, canonical_pathname, kPathnameOptions);
        else
            r = compile(Pathname, canonical_opaque_pathname, kDefaultOptions);
    }
    if (r)
        r = compile(Search, canonical_search, kDefaultOptions);
    if (r)
        r = compile(Hash, canonical_hash, kDefaultOptions);
    if (!r)
        return fail_with(r.error());
    return UrlPattern(std::string(source), std::move(compiled));
}

bool UrlPattern::matches(const Url& url) const {
    const auto& c = m_compiled->components;
    // A 16-bit port has at most five digits, so to_chars cannot run out of room. No terminator is
    // written; the length is carried separately.
    char port_text[8];
    // Stays 0 for a URL without a port, which the port matcher sees as "".
    std::size_t port_length = 0;
    if (url.port())
        port_length = static_cast<std::size_t>(
            std::to_chars(port_text, port_text + sizeof port_text, *url.port()).ptr - port_text);
    // An absent query or fragment looks the same as an empty one, so a pattern cannot tell "/a"
    // from "/a?".
    auto optional_text = [](const std::optional<std::string>& text) {
        return text ? std::string_view(*text) : std::string_view();
    };
    // A URL never carries user info (the parser refuses it), so those components see "".
    return c[Protocol].matches(url.scheme()) && c[Username].matches({}) && c[Password].matches({}) &&
           c[Hostname].matches(url.host()) && c[Port].matches(std::string_view(port_text, port_length)) &&
           c[Pathname].matches(url.path()) && c[Search].matches(optional_text(url.query())) &&
           c[Hash].matches(optional_text(url.fragment()));
}

UrlPattern::UrlPattern(std::string source, std::unique_ptr<Compiled> compiled)
    : m_source(std::move(source)), m_compiled(std::move(compiled)) {}
UrlPattern::UrlPattern(const UrlPattern& other)
    : m_source(other.m_source), m_compiled(std::make_unique<Compiled>(*other.m_compiled)) {}
UrlPattern& UrlPattern::operator=(const UrlPattern& other) {
    if (this != &other) {
        m_source = other.m_source;
        m_compiled = std::make_unique<Compiled>(*other.m_compiled);
    }
    return *this;
}
UrlPattern::UrlPattern(UrlPattern&&) noexcept = default;
UrlPattern& UrlPattern::operator=(UrlPattern&&) noexcept = default;
// Defaulted here, where Compiled is complete, because unique_ptr needs the full type to delete it.
UrlPattern::~UrlPattern() = default;

} // namespace zs
