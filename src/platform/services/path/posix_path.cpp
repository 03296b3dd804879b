/*
 * Does path arithmetic on the bytes of the strings alone. dirname, basename and extname strip
 * trailing slashes and cut at the last one left; join and resolve build a path part by part
 * through append, and resolve then normalizes it. The helpers pass views into the caller's string,
 * and the public functions copy into a new string before they return.
 */
#include "platform/services/path/posix_path.hpp"

#include <vector>

namespace zs::posix_path {

namespace {

// The path without its trailing slashes; a path of slashes only is "/".
std::string_view without_trailing_slashes(std::string_view path) {
    const auto last = path.find_last_not_of('/');
    // Nothing but slashes and an empty path both end up here, and only the first has a "/" to
    // return.
    if (last == std::string_view::npos)
        return path.empty() ? path : path.substr(0, 1);
    return path.substr(0, last + 1);
}

// Python's posixpath.split: the head keeps its slashes only when it is nothing else.
struct Split {
    std::string_view head;
    std::string_view tail;
};
// "a//b" gives "a" and "b", while "//b" keeps "//" as its head because stripping it would lose the
// root.
Split split(std::string_view path) {
    const auto slash = path.rfind('/');
    const std::size_t cut = slash == std::string_view::npos ? 0 : slash + 1;
    std::string_view head = path.substr(0, cut);
    if (const auto last = head.find_last_not_of('/'); last != std::string_view::npos)
        head = head.substr(0, last + 1);
    return {head, path.substr(cut)};
}

// One step of join: an absolute part starts the path over.
void append(std::string& path, std::string_view part) {
    if (part.starts_with('/'))
        path = part;
    else if (path.empty() || path.ends_with('/'))
        path += part;
    else
        (path += '/') += part;
}

} // namespace

bool is_absolute(std::string_view path) {
    return path.starts_with('/');
}

std::string normalize(std::string_view path) {
    if (path.empty())
        return ".";
    const bool absolute = is_absolute(path);
    std::vector<std::string_view> kept;
    std::size_t start = 0;
    // The bound is inclusive so that start may equal the size after a trailing slash; that round
    // finds an empty name and ends the loop. For "/a/../../b", "a" is kept and taken off again,
    // the second ".." is dropped at the root, and the result is "/b".
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        const std::string_view name = path.substr(start, end - start);
        start = end + 1;
        if (name.empty() || name == ".")
            continue;
        if (name != "..")
            kept.push_back(name);
        else if (!kept.empty() && kept.back() != "..")
            kept.pop_back();
        else if (!absolute) // above the root is the root
            kept.push_back(name);
    }
    std::string out = absolute ? "/" : "";
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0)
            out += '/';
        out += kept[i];
    }
    // Only a relative path can come out empty, as "a/.." does.
    return out.empty() ? "." : out;
}

std::string join(std::span<const std::string> parts) {
    std::string out;
    for (const std::string& part : parts)
        append(out, part);
    return out;
}

std::string resolve(std::span<const std::string> parts) {
    std::string out = "/";
    for (const std::string& part : parts)
        append(out, part);
    return normalize(out);
}

std::string dirname(std::string_view path) {
    const std::string_view head = split(without_trailing_slashes(path)).head;
    return head.empty() ? "." : std::string(head);
}

// A name equal to the suffix stays whole: ".txt" without ".txt" is still ".txt".
std::string basename(std::string_view path, std::string_view suffix) {
    std::string_view name = split(without_trailing_slashes(path)).tail;
    if (!suffix.empty() && name.size() > suffix.size() && name.ends_with(suffix))
        name.remove_suffix(suffix.size());
    return std::string(name);
}

std::string extname(std::string_view path) {
    const std::string name = basename(path);
    // For "..a.b" the last dot is at 3 and the first other character at 2, giving ".b"; for
    // ".profile" they are at 0 and 1, giving "".
    const auto dot = name.rfind('.');
    // Leading dots mark a hidden name, not an extension.
    if (dot == std::string::npos || name.find_first_not_of('.') > dot)
        return {};
    return name.substr(dot);
}

} // namespace zs::posix_path
