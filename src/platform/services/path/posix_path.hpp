#pragma once
// POSIX path arithmetic on strings: nothing here looks at the file system, the process's working
// directory or the environment. Paths are byte strings with '/' as the only separator; every other byte,
// '\' included, belongs to a name. The meanings are those of Python's posixpath, with these choices:
//   - normalize (and resolve) write a leading "//" as "/", as Linux treats it;
//   - dirname, basename and extname ignore trailing slashes, as the dirname and basename utilities do:
//     basename("a/b/") is "b", dirname("a/b/") is "a", and the dirname of a bare name is ".";
//   - resolve works against "/", never against the working directory.
// Safe from any thread.

#include <span>
#include <string>
#include <string_view>

namespace zs::posix_path {

// Whether `path` begins with '/'.
bool is_absolute(std::string_view path);

// Collapses repeated slashes, "." and "x/.." lexically (symbolic links are not looked at); ".." at the root
// stays at the root, leading ".." of a relative path stay. No trailing slash; "" is ".".
std::string normalize(std::string_view path);

// Joins the parts with '/', adding one only where the path so far does not end with one; a part that is
// absolute discards everything before it. Nothing is normalized. No parts join to "".
std::string join(std::span<const std::string> parts);

// The absolute, normalized path the parts name, read from "/": normalize(join("/", parts...)).
std::string resolve(std::span<const std::string> parts);

// Everything before the last name: "a/b" -> "a", "/a" -> "/", "a" -> ".", "" -> ".".
std::string dirname(std::string_view path);

// The last name ("" for "/" and ""), without `suffix` when it ends with that suffix and is not all of it.
std::string basename(std::string_view path, std::string_view suffix = {});

// The last name's extension, dot included, from its last dot: ".gz" for "a.tar.gz", "." for "a.", and ""
// where the name has no dot after its first character that is not a dot (".profile", "..", "a").
std::string extname(std::string_view path);

} // namespace zs::posix_path
