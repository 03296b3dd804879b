/*
 * Registers the page's path commands and runs each one as a chain: a record type reads and checks
 * the arguments, then a handler gives that record to posix_path or resolve_base_directory and
 * settles the call through its resolver. The bounds on length, part count and NUL are applied
 * while reading, so the handlers hold no checks of their own. The string commands run on the main
 * thread; only the directory lookup, which may read a file, goes to the pool. The records keep
 * their own copies of the strings and no state is shared between calls.
 */
#include "platform/services/path/path_commands.hpp"

#include "platform/services/path/base_directory.hpp"
#include "platform/services/path/posix_path.hpp"

#include <string>
#include <vector>

namespace zs {

namespace {

const std::string too_long = "must be at most " + std::to_string(max_page_path_bytes) + " bytes long";

// A path cannot hold NUL, and none of the page's is longer than the bound.
void check_path(ArgumentReader& args, const std::string& name, const std::string& path) {
    // The length comes first, so the search for NUL only runs over a string within the bound, and
    // a path gets one refusal at most.
    if (path.size() > max_page_path_bytes)
        args.refuse(name, too_long);
    else if (path.find('\0') != std::string::npos)
        args.refuse(name, "must not contain a NUL character");
}

std::string required_path(ArgumentReader& args, const std::string& name) {
    std::string path = args.required<std::string>(name);
    check_path(args, name, path);
    return path;
}

struct PathArgs {
    std::string path;
    static PathArgs read(ArgumentReader& args) { return {.path = required_path(args, "path")}; }
};

// A missing ext becomes "", which basename takes as no suffix to remove. It is held to the same
// bound and NUL rule as a path.
struct BasenameArgs {
    std::string path;
    std::string ext;
    static BasenameArgs read(ArgumentReader& args) {
        BasenameArgs out{.path = required_path(args, "path"), .ext = args.optional<std::string>("ext", "")};
        check_path(args, "ext", out.ext);
        return out;
    }
};

struct PartsArgs {
    std::vector<std::string> paths;
    static PartsArgs read(ArgumentReader& args) {
        PartsArgs out{.paths = args.required<std::vector<std::string>>("paths")};
        // Too many parts end the reading here, before the loop builds an argument name and runs a
        // check for each of them.
        if (out.paths.size() > max_page_path_parts) {
            args.refuse("paths", "must hold at most " + std::to_string(max_page_path_parts) + " parts");
            return out;
        }
        std::size_t total = 0;
        for (std::size_t i = 0; i < out.paths.size(); ++i) {
            check_path(args, "paths[" + std::to_string(i) + "]", out.paths[i]);
            total += out.paths[i].size();
        }
        // Parts can pass one by one and still be too much together: two of 40000 bytes make 80000,
        // over the 65536 allowed. The slashes that join puts between parts are not in this sum, so
        // a joined path can be up to 999 bytes longer.
        if (total > max_page_path_bytes)
            args.refuse("paths",
                        "must hold at most " + std::to_string(max_page_path_bytes) + " bytes in all");
        return out;
    }
};

struct DirectoryArgs {
    // This value also stays in place when the name is refused, so it means something only if the
    // reading did not fail.
    BaseDirectory directory = BaseDirectory::AppData;
    std::string path; // normalized, relative, inside the directory; "." for the directory itself
    static DirectoryArgs read(ArgumentReader& args) {
        DirectoryArgs out;
        const std::string name = args.required<std::string>("directory");
        if (auto named = base_directory_named(name))
            out.directory = *named;
        else
            args.refuse("directory", "must be one of " + base_directory_names());
        const std::string path = args.optional<std::string>("path", "");
        check_path(args, "path", path);
        // After any refusal the path stays empty instead of "."; normalizing is left for arguments
        // that have passed so far.
        if (args.failed())
            return out;
        // Normalizing first moves every ".." that is left to the front, so looking at the start is
        // enough: "a/../b" becomes "b" and passes, "a/../../b" becomes "../b" and is refused. The
        // slash after the dots matters, since "..a" is an ordinary name. The comparison is lexical
        // and does not follow symbolic links.
        out.path = posix_path::normalize(path);
        if (posix_path::is_absolute(path))
            args.refuse("path", "must be relative");
        else if (out.path == ".." || out.path.starts_with("../"))
            args.refuse("path", "must not lead out of the directory");
        return out;
    }
};

// Callers name Args themselves, because a lambda gives the compiler nothing to deduce it from.
template <typename Args>
Result<void> add(const PluginContext& context, std::string_view command, CommandThread thread,
                 CommandRegistry::RecordHandler<Args> handler) {
    return context.commands.add<Args>(context.key(command), thread, std::move(handler));
}

} // namespace

Result<void> PathCommands::init(const PluginContext& context) {
    // Pure string work on at most 64 KiB: cheap enough for the main thread.
    constexpr auto main = CommandThread::Main;
    // The whole array is built before any result is looked at, so one failed registration does not
    // keep the later ones from being tried. The loop below then returns the first failure in this
    // order.
    const Result<void> added[] = {
        add<PathArgs>(context, "normalize", main,
                      [](const CommandCall& call, const PathArgs& args) {
                          call.resolver.resolve(posix_path::normalize(args.path));
                      }),
        add<PartsArgs>(context, "join", main,
                       [](const CommandCall& call, const PartsArgs& args) {
                           call.resolver.resolve(posix_path::join(args.paths));
                       }),
        add<PartsArgs>(context, "resolve", main,
                       [](const CommandCall& call, const PartsArgs& args) {
                           call.resolver.resolve(posix_path::resolve(args.paths));
                       }),
        add<PathArgs>(context, "dirname", main,
                      [](const CommandCall& call, const PathArgs& args) {
                          call.resolver.resolve(posix_path::dirname(args.path));
                      }),
        add<PathArgs>(context, "extname", main,
                      [](const CommandCall& call, const PathArgs& args) {
                          call.resolver.resolve(posix_path::extname(args.path));
                      }),
        add<BasenameArgs>(context, "basename", main,
                          [](const CommandCall& call, const BasenameArgs& args) {
                              call.resolver.resolve(posix_path::basename(args.path, args.ext));
                          }),
        add<PathArgs>(context, "is_absolute", main,
                      [](const CommandCall& call, const PathArgs& args) {
                          call.resolver.resolve(posix_path::is_absolute(args.path));
                      }),
        // It may read the user-dirs file, which can sit on a slow file system.
        add<DirectoryArgs>(context, "resolve_directory", CommandThread::Pool,
                           [](const CommandCall& call, const DirectoryArgs& args) {
                               // The path was refused earlier if it was absolute, so join cannot
                               // discard the directory in favour of it: "/home/u" and "a/b" give
                               // "/home/u/a/b". The case of "." is taken apart because join does
                               // not normalize and would answer "/home/u/.".
                               auto directory = resolve_base_directory(call.app.path(), args.directory);
                               if (!directory)
                                   call.resolver.reject(directory.error().message());
                               else if (args.path == ".")
                                   call.resolver.resolve(*directory);
                               else
                                   call.resolver.resolve(posix_path::join(
                                       std::vector<std::string>{std::move(*directory), args.path}));
                           }),
    };
    for (const Result<void>& result : added)
        if (!result)
            return result;
    return {};
}

} // namespace zs
