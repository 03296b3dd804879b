// The page's POSIX path arithmetic: a table of the answers the page's contract shows (each checked with
// Python's posixpath, the departures the contract names included), and a large generated set of inputs
// whose answers Python's posixpath gives at test time.

#include "platform/services/path/posix_path.hpp"
#include "support/case_text.hpp"
#include "support/run_command.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

namespace posix_path = zs::posix_path;
using nlohmann::json;

// One function applied to its arguments, answering as the command would.
json evaluate(const std::string& function, const std::vector<std::string>& args) {
    // at(0) throws if a row has no argument, which fails that test instead of reading past the end
    // of the list.
    if (function == "normalize")
        return posix_path::normalize(args.at(0));
    // join and resolve take the whole list, so for them an empty one is a valid input: join gives
    // "" and resolve gives "/".
    if (function == "join")
        return posix_path::join(args);
    if (function == "resolve")
        return posix_path::resolve(args);
    if (function == "dirname")
        return posix_path::dirname(args.at(0));
    // A row with one argument gets an empty suffix, which strips nothing.
    if (function == "basename")
        return posix_path::basename(args.at(0), args.size() > 1 ? args[1] : "");
    if (function == "extname")
        return posix_path::extname(args.at(0));
    if (function == "is_absolute")
        return posix_path::is_absolute(args.at(0));
    // ADD_FAILURE records the failure without returning, so it can be used in a function that has
    // a result. The null below then equals none of the table's answers, which are strings or
    // booleans.
    ADD_FAILURE() << "no function " << function;
    return nullptr;
}

struct Case {
    const char* name;
    // Must be one of the names evaluate() compares against; any other fails the case.
    const char* function;
    std::vector<std::string> args;
    // Kept as JSON so that the string answers and is_absolute's booleans fit one table and one
    // comparison.
    json answer;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class PosixPath : public ::testing::TestWithParam<Case> {};

TEST_P(PosixPath, AnswersAsTheContractSays) {
    const Case& c = GetParam();
    EXPECT_EQ(evaluate(c.function, c.args), c.answer) << c.function << " " << json(c.args).dump();
}

// Built on the first call and kept from then on, so the parameterized cases and the comparison
// with Python read the same rows and the reference stays valid.
const std::vector<Case>& table() {
    static const std::vector<Case> cases{
        Case{"NormalizeEmptyIsDot", "normalize", {""}, "."},
        Case{"NormalizeRoot", "normalize", {"/"}, "/"},
        Case{"NormalizeTwoLeadingSlashesAreOne", "normalize", {"//a//b"}, "/a/b"},
        Case{"NormalizeThreeLeadingSlashes", "normalize", {"///a"}, "/a"},
        Case{"NormalizeDotsAndTrailingSlash", "normalize", {"a/./b/../c/"}, "a/c"},
        Case{"NormalizeParentAboveRootStaysAtRoot", "normalize", {"/../../a/.."}, "/"},
        Case{"NormalizeLeadingParentsOfARelativePathStay", "normalize", {"../a/../../b"}, "../../b"},
        Case{"NormalizeEverythingCancels", "normalize", {"a/.."}, "."},
        Case{"NormalizeBackslashIsAName", "normalize", {"a\\..\\b/./c"}, "a\\..\\b/c"},
        Case{"NormalizeTripleDotIsAName", "normalize", {"a/.../.."}, "a"},
        Case{"JoinNothing", "join", {}, ""},
        Case{"JoinTwo", "join", {"a", "b"}, "a/b"},
        Case{"JoinAddsNoSecondSlash", "join", {"a/", "b"}, "a/b"},
        Case{"JoinAbsolutePartStartsOver", "join", {"a", "/b", "c"}, "/b/c"},
        Case{"JoinEmptyLastPartEndsWithSlash", "join", {"a", ""}, "a/"},
        Case{"JoinEmptyFirstPart", "join", {"", "a"}, "a"},
        Case{"JoinDoesNotNormalize", "join", {"a/.", "../b//"}, "a/./../b//"},
        Case{"ResolveNothingIsRoot", "resolve", {}, "/"},
        Case{"ResolveRelativeFromRoot", "resolve", {"a", "b/../c/"}, "/a/c"},
        Case{"ResolveLastAbsoluteWins", "resolve", {"/x", "y", "/z", "w"}, "/z/w"},
        Case{"ResolveCannotLeaveRoot", "resolve", {"..", "../a"}, "/a"},
        Case{"ResolveTwoLeadingSlashesAreOne", "resolve", {"//x"}, "/x"},
        Case{"DirnameOfNested", "dirname", {"/a/b/c"}, "/a/b"},
        Case{"DirnameIgnoresTrailingSlashes", "dirname", {"a/b//"}, "a"},
        Case{"DirnameOfBareNameIsDot", "dirname", {"a"}, "."},
        Case{"DirnameOfEmptyIsDot", "dirname", {""}, "."},
        Case{"DirnameOfRoot", "dirname", {"/"}, "/"},
        Case{"DirnameOfSlashesIsRoot", "dirname", {"///"}, "/"},
        Case{"DirnameUnderRoot", "dirname", {"/a"}, "/"},
        Case{"DirnameDropsRepeatedSlashesBeforeTheName", "dirname", {"a//b"}, "a"},
        Case{"DirnameKeepsALeadingDoubleSlash", "dirname", {"//a"}, "//"},
        Case{"BasenameOfNested", "basename", {"/a/b.txt"}, "b.txt"},
        Case{"BasenameIgnoresTrailingSlashes", "basename", {"a/b//"}, "b"},
        Case{"BasenameOfRootIsEmpty", "basename", {"/"}, ""},
        Case{"BasenameOfEmpty", "basename", {""}, ""},
        Case{"BasenameStripsSuffix", "basename", {"a/b.txt", ".txt"}, "b"},
        Case{"BasenameStripsAnySuffix", "basename", {"a/b.txt", "xt"}, "b.t"},
        Case{"BasenameKeepsANameThatIsTheSuffix", "basename", {"a/.txt", ".txt"}, ".txt"},
        Case{"BasenameKeepsOtherSuffix", "basename", {"a/b.txt", ".md"}, "b.txt"},
        Case{"BasenameSuffixAfterTrailingSlash", "basename", {"a/b.txt/", ".txt"}, "b"},
        Case{"ExtnameLastDot", "extname", {"a/b.tar.gz"}, ".gz"},
        Case{"ExtnameOfHiddenFileIsEmpty", "extname", {"/home/.profile"}, ""},
        Case{"ExtnameOfHiddenFileWithExtension", "extname", {".profile.bak"}, ".bak"},
        Case{"ExtnameTrailingDot", "extname", {"a."}, "."},
        Case{"ExtnameOfDots", "extname", {".."}, ""},
        Case{"ExtnameOfLeadingDotsOnly", "extname", {"..a"}, ""},
        Case{"ExtnameOfThreeDots", "extname", {"..."}, ""},
        Case{"ExtnameIgnoresTrailingSlash", "extname", {"a/b.c/"}, ".c"},
        Case{"ExtnameDotInDirectoryOnly", "extname", {"a.b/c"}, ""},
        Case{"IsAbsolute", "is_absolute", {"/a"}, true},
        Case{"IsAbsoluteRelative", "is_absolute", {"a/b"}, false},
        Case{"IsAbsoluteEmpty", "is_absolute", {""}, false},
        Case{"IsAbsoluteTildeIsNotExpanded", "is_absolute", {"~/a"}, false},
    };
    return cases;
}

// The row's name becomes the end of the test's name, so names must be unique. The "Table" prefix
// keeps these cases apart from the plain PosixPath test below.
INSTANTIATE_TEST_SUITE_P(Table, PosixPath, ::testing::ValuesIn(table()),
                         [](const ::testing::TestParamInfo<Case>& c) { return std::string(c.param.name); });

// Python's answers where they share a meaning with ours; where they depart, the departure the contract
// names is applied to Python's answer.
constexpr const char* kOracle = R"(
import json, posixpath, sys

def collapse(p):  # ours writes a leading '//' as '/'
    return p[1:] if p.startswith('//') and not p.startswith('///') else p

def trimmed(p):  # ours ignores trailing slashes in dirname, basename, extname
    s = p.rstrip('/')
    return s if s or not p else '/'

def basename(p, suffix=''):
    b = posixpath.basename(trimmed(p))
    return b[:-len(suffix)] if suffix and b.endswith(suffix) and b != suffix else b

data = json.load(open(sys.argv[1], encoding='utf-8'))
paths = data['paths']
json.dump({
    'normalize': [collapse(posixpath.normpath(p)) for p in paths],
    'dirname': [posixpath.dirname(trimmed(p)) or '.' for p in paths],
    'basename': [basename(p) for p in paths],
    'extname': [posixpath.splitext(basename(p))[1] for p in paths],
    'is_absolute': [posixpath.isabs(p) for p in paths],
    'basename_suffix': [basename(p, s) for p, s in data['suffixed']],
    'join': [posixpath.join(*parts) if parts else '' for parts in data['parts']],
    'resolve': [collapse(posixpath.normpath(posixpath.join('/', *parts))) for parts in data['parts']],
}, sys.stdout)
)";

// Every string of up to four tokens.
std::vector<std::string> generated_paths() {
    // Chosen to meet at their edges: slashes that pile up, dots that merge into longer runs, a
    // hidden name, a name ending in a dot, one with two extensions, and one outside ASCII.
    const std::vector<std::string> tokens{"/", "//", "a", "b.tar.gz", ".", "..", ".h", "x.", "...", "é"};
    std::vector<std::string> paths{""};
    // Holds the strings made of exactly the previous number of tokens, starting with the empty
    // one, so each round extends just those by one token.
    std::vector<std::string> level{""};
    for (int length = 1; length <= 4; ++length) {
        std::vector<std::string> next;
        for (const std::string& prefix : level)
            for (const std::string& token : tokens)
                next.push_back(prefix + token);
        // Copied into the result before `next` is moved away on the following line; the other
        // order would append nothing useful.
        paths.insert(paths.end(), next.begin(), next.end());
        level = std::move(next);
    }
    // With ten tokens this is 1 + 10 + 100 + 1000 + 10000 = 11111 strings. Some repeat, since "/"
    // twice is also the token "//"; a repeat is just compared again.
    return paths;
}

TEST(PosixPath, AgreesWithPythonsPosixpath) {
    std::vector<std::string> paths = generated_paths();
    std::vector<std::pair<std::string, std::string>> suffixed;
    // Each path is paired with six suffixes. "b.tar.gz" can be the whole name, which must then be
    // kept, and "/" can match no name, as a name has no slash.
    for (const std::string& path : paths)
        for (const char* suffix : {"", ".gz", "a", "b.tar.gz", "/", "."})
            suffixed.emplace_back(path, suffix);
    // The inner braces make one empty list, the case of no parts at all. The script answers join
    // for it by itself, because Python's join needs at least one argument.
    std::vector<std::vector<std::string>> parts{{}};
    // The table's inputs too, so its answers are Python's as well.
    for (const Case& c : table()) {
        // Made a std::string because == on two const char pointers would compare addresses, not
        // text.
        const std::string function = c.function;
        if (function == "join" || function == "resolve")
            parts.push_back(c.args);
        else if (c.args.size() == 2)
            suffixed.emplace_back(c.args[0], c.args[1]);
        else
            paths.push_back(c.args.at(0));
    }
    // Eight pieces give 8 + 64 + 512 = 584 lists of one to three parts, mixing empty parts,
    // absolute ones that start the path over, parts that climb, and trailing slashes.
    const std::vector<std::string> pieces{"", "/", "a", "a/", "/b/..", "..", "./c//", "//d"};
    for (const std::string& first : pieces) {
        parts.push_back({first});
        for (const std::string& second : pieces) {
            parts.push_back({first, second});
            for (const std::string& third : pieces)
                parts.push_back({first, second, third});
        }
    }

    // The inputs go through a file because as JSON they are far larger than Linux allows for a
    // single command-line argument. `dir` has to live until the script has read it.
    zs::testing::TempDir dir;
    zs::testing::write_text(dir / "inputs.json",
                            json{{"paths", paths}, {"suffixed", suffixed}, {"parts", parts}}.dump());
    // After -c, Python puts the first extra argument in sys.argv[1], which is where the script
    // looks for the file. Its json.dump writes non-ASCII characters as escapes, so the output does
    // not depend on the locale.
    const auto run = zs::testing::run_command({"python3", "-c", kOracle, (dir / "inputs.json").string()});
    // Stops the test here, since without the script's answers there is nothing to parse or
    // compare. The captured output is shown to tell why it failed.
    ASSERT_EQ(run.exit_status, 0) << "python3 is needed as the oracle: " << run.output;
    const json oracle = json::parse(run.output);

    std::size_t compared = 0;
    // Answers are matched by position, so each loop must walk its list in the order it was written
    // to the file. at() throws if the script returned fewer answers than there are inputs.
    auto check = [&](const char* function, std::size_t i, const json& ours, const std::string& input) {
        const json& theirs = oracle.at(function).at(i);
        EXPECT_EQ(ours, theirs) << function << "(" << input << ")";
        ++compared;
    };
    for (std::size_t i = 0; i < paths.size(); ++i) {
        // Used only in the failure message; the functions below get the raw path.
        const std::string shown = zs::testing::escaped(paths[i]);
        check("normalize", i, posix_path::normalize(paths[i]), shown);
        check("dirname", i, posix_path::dirname(paths[i]), shown);
        check("basename", i, posix_path::basename(paths[i]), shown);
        check("extname", i, posix_path::extname(paths[i]), shown);
        check("is_absolute", i, posix_path::is_absolute(paths[i]), shown);
    }
    for (std::size_t i = 0; i < suffixed.size(); ++i)
        check("basename_suffix", i, posix_path::basename(suffixed[i].first, suffixed[i].second),
              json(suffixed[i]).dump());
    for (std::size_t i = 0; i < parts.size(); ++i) {
        check("join", i, posix_path::join(parts[i]), json(parts[i]).dump());
        check("resolve", i, posix_path::resolve(parts[i]), json(parts[i]).dump());
    }
    // Five functions for each path, one for each suffixed pair and two for each list of parts. A
    // comparison dropped from the loops above would show up here, not pass unnoticed.
    EXPECT_EQ(compared, 5 * paths.size() + suffixed.size() + 2 * parts.size());
}

} // namespace
