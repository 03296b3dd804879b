#include "platform/ipc/url.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <vector>

namespace zs {

namespace {

// Lies outside the 0 to 255 that an input byte widens to, so neither a NUL nor a 0xFF byte is
// taken for the end of the text.
constexpr int kEof = -1;

bool is_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_hex(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Callers must have checked is_hex first; anything else yields a meaningless number, not an error.
int hex_value(char c) {
    if (is_digit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return c - 'A' + 10;
}
// ASCII only and independent of the locale; bytes from 0x80 up pass through unchanged.
char to_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
bool is_ascii(char c) {
    return static_cast<unsigned char>(c) < 0x80;
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = to_lower(c);
    return out;
}

// `prefix` must already be lower case, since only `text` is folded.
bool starts_with_ci(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (to_lower(text[i]) != prefix[i])
            return false;
    return true;
}

enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

// Control bytes, DEL and everything from 0x80 up are encoded in every set; the switch only adds
// printable characters. '%' is in no set, so an escape already in the text stays as it is: "%20"
// does not become "%2520".
bool needs_encoding(unsigned char c, EncodeSet set) {
    if (c < 0x20 || c > 0x7E)
        return true;
    auto any_of = [c](std::string_view chars) {
        return chars.find(static_cast<char>(c)) != std::string_view::npos;
    };
    switch (set) {
    case EncodeSet::C0Control:
        return false;
    case EncodeSet::Fragment:
        return any_of(" \"<>`");
    case EncodeSet::Query:
        return any_of(" \"#<>");
    case EncodeSet::SpecialQuery:
        return any_of(" \"#<>'");
    case EncodeSet::Path:
        return any_of(" \"#<>?`{}");
    case EncodeSet::Userinfo:
        return any_of(" \"#<>?`{}/:;=@[\\]^|");
    }
    return true;
}

void append_encoded(std::string& out, char ch, EncodeSet set) {
    // Plain char may be signed, and a negative value would index kHex out of bounds below. As
    // unsigned, the byte 0xE9 splits into 14 and 9 and gives "%E9".
    auto c = static_cast<unsigned char>(ch);
    if (!needs_encoding(c, set)) {
        out += ch;
        return;
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
}

std::string encode(std::string_view text, EncodeSet set) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        append_encoded(out, c, set);
    return out;
}

// A malformed or cut-off escape is copied as it stands, so "%zz" and "%4" survive. There is a
// single pass: "%2541" gives "%41", not "A", and parse_host then refuses the '%' that is left.
std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool is_forbidden_host_char(char c) {
    switch (c) {
    case '\0':
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
        return true;
    default:
        return false;
    }
}

// '%' is refused here because a domain has been percent-decoded by the time it is checked. Opaque
// hosts are not decoded, so they use the smaller set and may keep their escapes.
bool is_forbidden_domain_char(char c) {
    auto u = static_cast<unsigned char>(c);
    return is_forbidden_host_char(c) || u <= 0x1F || c == '%' || u == 0x7F;
}

// The standard's IPv4 number: decimal, "0x" hex or leading-zero octal; saturates far above 2^32.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    unsigned radix = 10;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        radix = 16;
    } else if (text.size() >= 2 && text[0] == '0') {
        text.remove_prefix(1);
        radix = 8;
    }
    std::uint64_t value = 0;
    // A bare "0x" has no digits left at this point and reads as 0.
    for (char c : text) {
        unsigned digit = 0;
        if (radix == 16 && is_hex(c))
            digit = static_cast<unsigned>(hex_value(c));
        else if (radix == 10 && is_digit(c))
            digit = static_cast<unsigned>(c - '0');
        else if (radix == 8 && c >= '0' && c <= '7')
            digit = static_cast<unsigned>(c - '0');
        else
            return std::nullopt;
        value = value * radix + digit;
        // Clamping in each round keeps the next product, at most 2^44 plus a digit, well inside 64
        // bits. Without it a long run of digits could wrap round to a small number and pass the
        // range checks in parse_ipv4.
        if (value > (std::uint64_t{1} << 40))
            value = std::uint64_t{1} << 40;
    }
    return value;
}

// Returns at least one part, which lets callers use back() unchecked: "a.b." gives "a", "b" and
// "", and empty text gives one empty part. The views point into `text`, which must outlive them.
std::vector<std::string_view> split_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t dot = text.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, dot - start));
        start = dot + 1;
    }
}

// Decides by the last label alone, ignoring one trailing dot, whether parse_host reads a domain as
// an IPv4 address. "1.2.3.4." counts and "1.example" does not. "a.0x1f" counts too, so parse_ipv4
// refuses it for its first part instead of letting it through as a name.
bool ends_in_a_number(std::string_view host) {
    auto parts = split_dots(host);
    if (parts.back().empty()) {
        if (parts.size() == 1)
            return false;
        parts.pop_back();
    }
    std::string_view last = parts.back();
    if (!last.empty()) {
        bool digits = true;
        for (char c : last)
            digits = digits && is_digit(c);
        if (digits)
            return true;
    }
    if (last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X')) {
        for (char c : last.substr(2))
            if (!is_hex(c))
                return false;
        return true;
    }
    return false;
}

Result<std::string> parse_ipv4(std::string_view host) {
    auto parts = split_dots(host);
    if (parts.back().empty() && parts.size() > 1)
        parts.pop_back();
    if (parts.size() > 4)
        return fail_message("invalid IPv4 address: more than four parts");
    std::vector<std::uint64_t> numbers;
    for (auto part : parts) {
        auto number = parse_ipv4_number(part);
        if (!number)
            return fail_message("invalid IPv4 address");
        numbers.push_back(*number);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255)
            return fail_message("invalid IPv4 address: part out of range");
    // The last part fills all the bytes the earlier parts leave over: 8 bits after three parts, 32
    // bits when it stands alone. For "127.1" the limit is 2^24.
    if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - numbers.size()))))
        return fail_message("invalid IPv4 address: out of range");
    std::uint64_t address = numbers.back();
    // Earlier parts fill the address from the top byte down, so "127.1" becomes 1 + (127 << 24).
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        address += numbers[i] << (8 * (3 - i));
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        if (!out.empty())
            out += '.';
        out += std::to_string((address >> shift) & 0xFF);
    }
    return out;
}

// IPv6 hosts: the text between the brackets, answered in its serialised form.
Result<std::string> parse_ipv6(std::string_view in) {
    std::array<std::uint16_t, 8> address{};
    int piece = 0;
    // Index of the piece after the "::", or -1 while none has been seen. The "::" itself advances
    // `piece` by one, so it stands for at least one zero piece, and a second "::" is refused.
    int compress = -1;
    std::size_t p = 0;
    // Reading past the end gives kEof, so looking ahead needs no bounds check; in[p] itself is
    // read only after at(p) has ruled out the end.
    auto at = [&](std::size_t i) -> int { return i < in.size() ? static_cast<unsigned char>(in[i]) : kEof; };
    auto bad = [] { return fail_message("invalid IPv6 address"); };

    if (at(p) == ':') {
        if (at(p + 1) != ':')
            return bad();
        p += 2;
        compress = ++piece;
    }
    while (at(p) != kEof) {
        if (piece == 8)
            return bad();
        if (at(p) == ':') {
            if (compress != -1)
                return bad();
            ++p;
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        // A fifth hex digit is left unread and refused below, because neither ':' nor the end
        // follows the fourth.
        while (length < 4 && at(p) != kEof && is_hex(in[p])) {
            value = value * 16 + static_cast<unsigned>(hex_value(in[p]));
            ++p;
            ++length;
        }
        if (at(p) == '.') {
            if (length == 0)
                return bad();
            // The digits just read as hex were the first part of a dotted IPv4 tail, so they are
            // read again as decimal. The tail fills two pieces, which is why it may start no later
            // than piece 6.
            p -= length;
            if (piece > 6)
                return bad();
            int numbers_seen = 0;
            while (at(p) != kEof) {
                int ipv4_piece = -1;
                if (numbers_seen > 0) {
                    if (at(p) == '.' && numbers_seen < 4)
                        ++p;
                    else
                        return bad();
                }
                if (at(p) == kEof || !is_digit(in[p]))
                    return bad();
                while (at(p) != kEof && is_digit(in[p])) {
                    int number = in[p] - '0';
                    // -1 means no digit yet. A part that is already 0 may take no further digit,
                    // so "01" is refused here rather than read as octal or decimal.
                    if (ipv4_piece == -1)
                        ipv4_piece = number;
                    else if (ipv4_piece == 0)
                        return bad();
                    else
                        ipv4_piece = ipv4_piece * 10 + number;
                    if (ipv4_piece > 255)
                        return bad();
                    ++p;
                }
                auto index = static_cast<std::size_t>(piece);
                // Two decimal parts share one piece: "192.168" gives 192 * 0x100 + 168 = 0xC0A8.
                // `piece` therefore moves on only after the second and the fourth part.
                address[index] = static_cast<std::uint16_t>(address[index] * 0x100 + ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4)
                    ++piece;
            }
            if (numbers_seen != 4)
                return bad();
            break;
        }
        if (at(p) == ':') {
            ++p;
            // A single colon at the end, as in "1:", is refused. "1::" passes, because its second
            // colon is still unread here.
            if (at(p) == kEof)
                return bad();
        } else if (at(p) != kEof) {
            return bad();
        }
        address[static_cast<std::size_t>(piece)] = static_cast<std::uint16_t>(value);
        ++piece;
    }
    if (compress != -1) {
        // Moves the pieces read after the "::" to the end, last one first, leaving zeros in the
        // gap. For "1::2" `piece` is 3 and `compress` is 2, so one swap takes the 2 from index 2
        // to index 7.
        int swaps = piece - compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[static_cast<std::size_t>(piece)],
                      address[static_cast<std::size_t>(compress + swaps - 1)]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return bad();
    }

    // Serialise, compressing the first longest run of two or more zero pieces.
    int best = -1, best_length = 1;
    for (int i = 0; i < 8;) {
        int j = i;
        while (j < 8 && address[static_cast<std::size_t>(j)] == 0)
            ++j;
        if (j - i > best_length) {
            best = i;
            best_length = j - i;
        }
        i = j == i ? i + 1 : j;
    }
    std::string out = "[";
    bool ignore_zero = false;
    for (int i = 0; i < 8; ++i) {
        auto value = address[static_cast<std::size_t>(i)];
        if (ignore_zero && value == 0)
            continue;
        ignore_zero = false;
        if (i == best) {
            // A piece before the run has already written its own ':', so one more completes the
            // "::"; a run at the very start has to write both.
            out += i == 0 ? "::" : ":";
            ignore_zero = true;
            continue;
        }
        char buffer[8];
        auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, 16);
        out.append(buffer, end);
        if (i != 7)
            out += ':';
    }
    out += ']';
    return out;
}

// Hosts: opaque ones of other schemes, and the domains and addresses of special ones.
Result<std::string> parse_opaque_host(std::string_view text) {
    for (char c : text) {
        if (!is_ascii(c))
            return fail_message("non-ASCII host names are not supported");
        if (is_forbidden_host_char(c))
            return fail_message("forbidden character in host");
    }
    // Neither decoded nor lower-cased, so "Foo%41" stays as written. Empty text is accepted and
    // gives an empty host.
    return encode(text, EncodeSet::C0Control);
}

// The order of steps matters for special schemes: decode, map or lower-case, check for forbidden
// characters, then look for an IPv4 address. Checking before decoding would let "a%2Fb" bring a
// '/' into the host.
Result<std::string> parse_host(std::string_view text, bool special, const DomainToAscii* to_ascii = nullptr) {
    if (!text.empty() && text.front() == '[') {
        if (text.back() != ']')
            return fail_message("invalid IPv6 address");
        return parse_ipv6(text.substr(1, text.size() - 2));
    }
    if (!special)
        return parse_opaque_host(text);
    std::string domain = percent_decode(text);
    const bool ascii = std::all_of(domain.begin(), domain.end(), [](char c) { return is_ascii(c); });
    // An ASCII name maps to itself only when no label is punycode; the others need a mapping that
    // validates them.
    const std::string lowered = ascii ? lower(domain) : std::string();
    // The labels are views into `lowered`. A non-ASCII name leaves it empty and so never counts as
    // punycode; the `ascii` flag sends it to the mapping instead.
    const auto labels = split_dots(lowered);
    const bool punycode =
        std::any_of(labels.begin(), labels.end(), [](auto label) { return label.starts_with("xn--"); });
    // A null pointer and an empty function both mean that there is no mapping, and names that need
    // one are then refused.
    if ((!ascii || punycode) && to_ascii && *to_ascii) {
        auto mapped = (*to_ascii)(domain);
        if (!mapped)
            return fail(mapped.error());
        // The mapped name gets no special treatment: it must be ASCII, and the checks below run on
        // it too, so a mapping that yields digits and dots is still read as an IPv4 address.
        if (!std::all_of(mapped->begin(), mapped->end(), [](char c) { return is_ascii(c); }))
            return fail_message("non-ASCII host names are not supported");
        domain = lower(*mapped);
    } else if (!ascii) {
        return fail_message("non-ASCII host names are not supported");
    } else if (punycode) {
        return fail_message("internationalised host names are not supported");
    } else {
        domain = lowered;
    }
    if (domain.empty())
        return fail_message("empty host");
    for (char c : domain)
        if (is_forbidden_domain_char(c))
            return fail_message("forbidden character in host");
    if (ends_in_a_number(domain))
        return parse_ipv4(domain);
    return domain;
}

// Paths, and the smaller pieces the parser reads.
bool is_single_dot(std::string_view s) {
    return s == "." || (s.size() == 3 && starts_with_ci(s, "%2e"));
}

// The size tests turn each prefix test into a full comparison. Encoding leaves '%' alone, so
// parse_path still sees "%2E%2e" as written and climbs a level for it.
bool is_double_dot(std::string_view s) {
    if (s == "..")
        return true;
    if (s.size() == 4)
        return starts_with_ci(s, ".%2e") || starts_with_ci(s, "%2e.");
    if (s.size() == 6)
        return starts_with_ci(s, "%2e%2e");
    return false;
}

// Accepts "C|" as well as "C:"; parse_path rewrites the first form to the second, which is the one
// the normalised test looks for.
bool is_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_alpha(s[0]) && s[1] == ':';
}

struct PathParse {
    std::vector<std::string> segments;
    std::size_t end = 0; // index of the '?' or '#' that ended the path, or the input's size
};

// The path state: segments end at '/' (and '\' for special schemes); with `stop_at_query`, '?' and
// '#' end the path.
PathParse parse_path(std::string_view in, std::size_t start, bool special, bool file, bool stop_at_query) {
    PathParse result;
    auto& path = result.segments;
    std::string buffer;
    // Runs one step past the last character, so that kEof closes the final segment through the
    // same code as a slash does.
    for (std::size_t i = start;; ++i) {
        int c = i < in.size() ? static_cast<unsigned char>(in[i]) : kEof;
        bool slash = c == '/' || (special && c == '\\');
        bool ends = c == kEof || slash || (stop_at_query && (c == '?' || c == '#'));
        if (!ends) {
            append_encoded(buffer, in[i], EncodeSet::Path);
            continue;
        }
        if (is_double_dot(buffer)) {
            // ".." drops the last segment but cannot climb above the root. In a file URL it also
            // keeps a leading drive: "/C:/.." gives "/C:/".
            if (!(file && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) && !path.empty())
                path.pop_back();
            // A dot segment at the end names a directory, and the empty segment keeps its trailing
            // slash: "/a/b/.." gives "/a/".
            if (!slash)
                path.emplace_back();
        } else if (is_single_dot(buffer)) {
            if (!slash)
                path.emplace_back();
        } else {
            if (file && path.empty() && is_windows_drive_letter(buffer))
                buffer[1] = ':';
            path.push_back(buffer);
        }
        buffer.clear();
        if (!slash) {
            result.end = c == kEof ? in.size() : i;
            return result;
        }
    }
}

// parse_path hands back at least one segment, so a path it has parsed is at least "/" here. An
// empty list would give an empty string.
std::string serialise_path(const std::vector<std::string>& segments) {
    std::string out;
    for (const auto& segment : segments) {
        out += '/';
        out += segment;
    }
    return out;
}

// Leading and trailing C0 controls and spaces go; tabs and newlines anywhere go.
std::string preprocess(std::string_view input) {
    std::size_t begin = 0, end = input.size();
    // The casts matter: where char is signed, bytes from 0x80 up are negative and would be trimmed
    // as if they were controls.
    while (begin < end && static_cast<unsigned char>(input[begin]) <= 0x20)
        ++begin;
    while (end > begin && static_cast<unsigned char>(input[end - 1]) <= 0x20)
        --end;
    std::string out;
    out.reserve(end - begin);
    for (std::size_t i = begin; i < end; ++i)
        if (input[i] != '\t' && input[i] != '\n' && input[i] != '\r')
            out += input[i];
    return out;
}

// Empty text reads as port 0, so callers test for it first. The range is checked after each digit,
// before `value` can overflow; leading zeros do no harm, so "0080" is 80.
Result<std::uint16_t> parse_port_digits(std::string_view digits) {
    std::uint32_t value = 0;
    for (char c : digits) {
        if (!is_digit(c))
            return fail_message("invalid port");
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        if (value > 65535)
            return fail_message("port out of range");
    }
    return static_cast<std::uint16_t>(value);
}

} // namespace

// Parses a whole URL string into its components.
class UrlParser {
public:
    static Result<Url> parse(std::string_view raw, const DomainToAscii* to_ascii);

private:
    static Result<void> parse_authority(Url& url, std::string_view authority, bool special,
                                        const DomainToAscii* to_ascii);
    static void parse_rest(Url& url, std::string_view in, std::size_t at, bool special, bool file);
    static void finish(Url& url);
};

// Needs url.m_scheme to be set already, since the default port is looked up by it.
Result<void> UrlParser::parse_authority(Url& url, std::string_view authority, bool special,
                                        const DomainToAscii* to_ascii) {
    if (authority.find('@') != std::string_view::npos)
        return fail_message("user info is not accepted");
    bool inside_brackets = false;
    std::size_t colon = std::string_view::npos;
    // The port starts at the first colon outside brackets. In "[::1]:8080" that is the one at
    // index 5; the colons before it belong to the address.
    for (std::size_t i = 0; i < authority.size(); ++i) {
        char c = authority[i];
        if (c == ':' && !inside_brackets) {
            colon = i;
            break;
        }
        if (c == '[')
            inside_brackets = true;
        if (c == ']')
            inside_brackets = false;
    }
    std::string_view host_text = authority.substr(0, colon);
    if (colon != std::string_view::npos && host_text.empty())
        return fail_message("missing host");
    if (special && host_text.empty())
        return fail_message("missing host");
    auto host = parse_host(host_text, special, to_ascii);
    if (!host)
        return fail(host.error());
    url.m_host = std::move(*host);
    url.m_has_host = true;
    if (colon != std::string_view::npos) {
        std::string_view digits = authority.substr(colon + 1);
        if (!digits.empty()) {
            auto port = parse_port_digits(digits);
            if (!port)
                return fail(port.error());
            if (*port != url_component::default_port(url.m_scheme))
                url.m_port = *port;
        }
    }
    return {};
}

// From the path start onwards: path, query and fragment.
void UrlParser::parse_rest(Url& url, std::string_view in, std::size_t at, bool special, bool file) {
    std::size_t pos = at;
    // A special URL gets a path even when no text is left, namely "/". For other schemes m_path
    // stays untouched when `at` is the end, a '?' or a '#'; parse relies on that after storing an
    // opaque path.
    if (special) {
        if (pos < in.size() && (in[pos] == '/' || in[pos] == '\\'))
            ++pos;
        auto path = parse_path(in, pos, special, file, true);
        url.m_path = serialise_path(path.segments);
        pos = path.end;
    } else if (pos < in.size() && in[pos] != '?' && in[pos] != '#') {
        if (in[pos] == '/')
            ++pos;
        auto path = parse_path(in, pos, special, file, true);
        url.m_path = serialise_path(path.segments);
        // "/." keeps a path that starts with an empty segment from reading as an authority.
        if (!url.m_has_host && path.segments.size() > 1 && path.segments[0].empty())
            url.m_path.insert(0, "/.");
        pos = path.end;
    }
    if (pos < in.size() && in[pos] == '?') {
        // The first '#' ends the query, while further '?' characters belong to it. A lone '?'
        // stores an empty query rather than none, so the assembled address keeps the '?'.
        std::size_t hash = in.find('#', pos + 1);
        url.m_query = encode(
            in.substr(pos + 1, hash == std::string_view::npos ? std::string_view::npos : hash - pos - 1),
            special ? EncodeSet::SpecialQuery : EncodeSet::Query);
        pos = hash == std::string_view::npos ? in.size() : hash;
    }
    if (pos < in.size() && in[pos] == '#')
        url.m_fragment = encode(in.substr(pos + 1), EncodeSet::Fragment);
}

// Must run after all components are set, because the address is a copy that does not follow later
// changes to them.
void UrlParser::finish(Url& url) {
    std::string& href = url.m_href;
    href = url.m_scheme + ':';
    if (url.m_has_host) {
        href += "//";
        href += url.m_host;
        if (url.m_port)
            href += ':' + std::to_string(*url.m_port);
    }
    href += url.m_path;
    if (url.m_query)
        href += '?' + *url.m_query;
    if (url.m_fragment)
        href += '#' + *url.m_fragment;
}

Result<Url> UrlParser::parse(std::string_view raw, const DomainToAscii* to_ascii) {
    const std::string in = preprocess(raw);
    Url url;
    std::size_t i = 0;
    if (in.empty() || !is_alpha(in[0]))
        return fail_message("not an absolute URL");
    while (i < in.size() &&
           (is_alpha(in[i]) || is_digit(in[i]) || in[i] == '+' || in[i] == '-' || in[i] == '.'))
        ++i;
    if (i == in.size() || in[i] != ':')
        return fail_message("not an absolute URL");
    url.m_scheme = lower(std::string_view(in).substr(0, i));
    ++i;
    const bool special = url_component::is_special_scheme(url.m_scheme);
    const std::string_view view = in;
    auto is_slash = [&](std::size_t at) {
        return at < in.size() && (in[at] == '/' || (special && in[at] == '\\'));
    };

    if (url.m_scheme == "file") {
        url.m_has_host = true;
        if (is_slash(i) && is_slash(i + 1)) {
            std::size_t start = i + 2, end = start;
            while (end < in.size() && !is_slash(end) && in[end] != '?' && in[end] != '#')
                ++end;
            std::string_view host_text = view.substr(start, end - start);
            // The index start - 1 passed below is the slash before the drive letter; parse_rest
            // skips it and reads "C:" as the first segment.
            if (is_windows_drive_letter(host_text)) {
                // "file://C:/x" names a drive, not a host.
                parse_rest(url, view, start - 1, true, true);
            } else {
                if (!host_text.empty()) {
                    if (host_text.find('@') != std::string_view::npos)
                        return fail_message("user info is not accepted");
                    auto host = parse_host(host_text, true);
                    if (!host)
                        return fail(host.error());
                    url.m_host = *host == "localhost" ? std::string() : std::move(*host);
                }
                parse_rest(url, view, end, true, true);
            }
        } else {
            // "file:x" and "file:/x" have an empty host; the path starts at once.
            std::string rest = "/";
            rest += view.substr(is_slash(i) ? i + 1 : i);
            parse_rest(url, rest, 0, true, true);
        }
        finish(url);
        return url;
    }

    if (special) {
        while (is_slash(i))
            ++i;
        std::size_t end = i;
        while (end < in.size() && !is_slash(end) && in[end] != '?' && in[end] != '#')
            ++end;
        auto authority = parse_authority(url, view.substr(i, end - i), true, to_ascii);
        if (!authority)
            return fail(authority.error());
        parse_rest(url, view, end, true, false);
    } else if (i + 1 < in.size() && in[i] == '/' && in[i + 1] == '/') {
        std::size_t start = i + 2, end = start;
        // A backslash is no separator for these schemes. It stays in the host text, where
        // parse_opaque_host refuses it.
        while (end < in.size() && in[end] != '/' && in[end] != '?' && in[end] != '#')
            ++end;
        auto authority = parse_authority(url, view.substr(start, end - start), false, to_ascii);
        if (!authority)
            return fail(authority.error());
        parse_rest(url, view, end, false, false);
    } else if (i < in.size() && in[i] == '/') {
        parse_rest(url, view, i, false, false);
    } else {
        // Without a slash after the colon the text stays one string whose dot segments are not
        // resolved: "data:a/../b" keeps the path "a/../b".
        url.m_opaque_path = true;
        std::size_t end = i;
        while (end < in.size() && in[end] != '?' && in[end] != '#')
            ++end;
        url.m_path = encode(view.substr(i, end - i), EncodeSet::C0Control);
        parse_rest(url, view, end, false, false);
    }
    finish(url);
    return url;
}

Result<Url> Url::parse(std::string_view input) {
    return UrlParser::parse(input, nullptr);
}

Result<Url> Url::parse(std::string_view input, const DomainToAscii& to_ascii) {
    return UrlParser::parse(input, &to_ascii);
}

std::string Url::origin() const {
    if (m_scheme == "blob" && m_opaque_path) {
        auto inner = Url::parse(m_path);
        if (inner && (inner->scheme() == "http" || inner->scheme() == "https"))
            return inner->origin();
        return "null";
    }
    if (m_scheme == "http" || m_scheme == "https" || m_scheme == "ws" || m_scheme == "wss" ||
        m_scheme == "ftp") {
        std::string out = m_scheme + "://" + m_host;
        if (m_port)
            out += ':' + std::to_string(*m_port);
        return out;
    }
    // File URLs and all remaining schemes, the content scheme "zs" among them, share this answer,
    // so two equal "null" results do not show that two pages have the same origin.
    return "null";
}

// The rules of single components, shared with URL patterns.
namespace url_component {

// Compares exactly, so the scheme must be in lower case, as the parser and canonical_scheme
// produce it.
bool is_special_scheme(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
           scheme == "file";
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws")
        return 80;
    if (scheme == "https" || scheme == "wss")
        return 443;
    if (scheme == "ftp")
        return 21;
    return std::nullopt;
}

// Empty text comes back empty instead of failing, as it does in the host, port and pathname
// functions below.
Result<std::string> canonical_scheme(std::string_view text) {
    if (text.empty())
        return std::string();
    if (!is_alpha(text[0]))
        return fail_message("invalid scheme");
    for (char c : text)
        if (!(is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.'))
            return fail_message("invalid scheme");
    return lower(text);
}

// Reads the text by the rules for special schemes and without a mapping, so non-ASCII and punycode
// names are refused.
Result<std::string> canonical_host(std::string_view text) {
    if (text.empty())
        return std::string();
    return parse_host(text, true);
}

Result<std::string> canonical_port(std::string_view text, std::string_view scheme) {
    if (text.empty())
        return std::string();
    auto port = parse_port_digits(text);
    if (!port)
        return fail(port.error());
    // The default port becomes empty text, in line with the parser leaving m_port unset: "443"
    // gives "" for https but "443" for http.
    if (*port == default_port(scheme))
        return std::string();
    return std::to_string(*port);
}

std::string canonical_pathname(std::string_view text) {
    if (text.empty())
        return std::string();
    bool leading_slash = text[0] == '/';
    // The added "/-" shields the start of a relative piece: "../a" is parsed as "/-../a", whose
    // first segment "-.." is no dot segment, and cutting two characters off the result gives
    // "../a" back.
    std::string modified = leading_slash ? std::string() : std::string("/-");
    modified += text;
    std::size_t start = modified[0] == '/' || modified[0] == '\\' ? 1 : 0;
    std::string out = serialise_path(parse_path(modified, start, true, false, false).segments);
    // Dot segments can shrink the result below the prefix: "a/.." becomes "/-a/.." and then "/".
    // Without the min, substr would throw for a start past the end.
    return leading_slash ? out : out.substr(std::min<std::size_t>(2, out.size()));
}

std::string canonical_opaque_pathname(std::string_view text) {
    // Encodes only control and non-ASCII bytes; spaces, slashes and dot segments stay as written.
    return encode(text, EncodeSet::C0Control);
}
std::string canonical_userinfo(std::string_view text) {
    return encode(text, EncodeSet::Userinfo);
}
std::string canonical_search(std::string_view text) {
    // A '#' in the text becomes "%23", so it cannot be taken for the start of a fragment.
    return encode(text, EncodeSet::SpecialQuery);
}
std::string canonical_hash(std::string_view text) {
    return encode(text, EncodeSet::Fragment);
}

} // namespace url_component

} // namespace zs
