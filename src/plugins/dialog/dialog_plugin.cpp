/*
 * Registers the page's dialog commands: message, ask, confirm, open and save. Each command's
 * argument struct reads and checks what the page sent, a helper turns it into a MessageDialog or
 * FileDialog, and one of two shared lambdas in init shows it. Those lambdas first take the
 * window's place in a shared set of labels, so a window has one dialog at a time, and give it back
 * when the answer comes. File dialogs start inside the user's home whatever path the page names.
 */
#include "plugins/dialog/dialog_plugin.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <system_error>

namespace zs::plugins {

namespace {

namespace stdfs = std::filesystem;

// Refuses a text the dialog could not show as sent: too long, or cut short at a NUL by the toolkit.
void check_text(ArgumentReader& args, std::string_view name, const std::string& text, std::size_t limit) {
    // The limit counts bytes and is itself allowed. The length is judged first, so an overlong
    // text is never searched.
    if (text.size() > limit)
        args.refuse(name, fmt::format("must be at most {} bytes long", limit));
    else if (text.find('\0') != std::string::npos)
        args.refuse(name, "must not hold a NUL character");
}

// An empty label would leave a button with nothing on it, so it is refused before the checks
// shared with other texts.
void check_label(ArgumentReader& args, std::string_view name, const std::string& label) {
    if (label.empty())
        args.refuse(name, "must not be empty");
    else
        check_text(args, name, label, kMaxButtonLabel);
}

// The match is exact: "Info" or an empty text gives none, which the caller turns into a refusal.
std::optional<MessageKind> message_kind(std::string_view text) {
    if (text == "info")
        return MessageKind::Info;
    if (text == "warning")
        return MessageKind::Warning;
    if (text == "error")
        return MessageKind::Error;
    return std::nullopt;
}

// What every message dialog reads; the buttons are the command's own.
struct MessageText {
    std::optional<std::string> title;
    std::string message;
    MessageKind kind = MessageKind::Info;

    static MessageText read(ArgumentReader& args) {
        MessageText read{.title = args.optional<std::string>("title"),
                         .message = args.required<std::string>("message"),
                         .kind = MessageKind::Info};
        const std::string kind = args.optional<std::string>("kind", "info");
        // The values are judged only once all three have been read without a failure; before that,
        // a field may not hold what the page sent.
        if (args.failed())
            return read;
        check_text(args, "message", read.message, kMaxDialogMessage);
        if (read.title)
            check_text(args, "title", *read.title, kMaxDialogTitle);
        // On an unknown kind the field stays at Info, but the refusal keeps the command from going
        // on with it.
        if (auto known = message_kind(kind))
            read.kind = *known;
        else
            args.refuse("kind", "must be 'info', 'warning' or 'error'");
        return read;
    }
};

struct MessageArguments {
    MessageText text;
    std::vector<std::string> buttons;

    static MessageArguments read(ArgumentReader& args) {
        // A page that names no buttons gets a single "OK". An empty array it sends itself is not
        // replaced by that default and is refused below.
        MessageArguments read{.text = MessageText::read(args),
                              .buttons = args.optional<std::vector<std::string>>("buttons", {"OK"})};
        if (args.failed())
            return read;
        if (read.buttons.empty() || read.buttons.size() > kMaxMessageButtons)
            args.refuse("buttons", fmt::format("must hold 1 to {} labels", kMaxMessageButtons));
        // Stops at the first refused label and names it by its index, such as "buttons[2]" for the
        // third. A wrong count also skips the loop, so a huge array is not walked.
        for (std::size_t i = 0; i < read.buttons.size() && !args.failed(); ++i)
            check_label(args, fmt::format("buttons[{}]", i), read.buttons[i]);
        return read;
    }
};

// ask and confirm: two buttons, the second one saying yes.
template <const char* Yes, const char* YesDefault, const char* No, const char* NoDefault>
struct QuestionArguments {
    MessageText text;
    std::string yes;
    std::string no;

    // Ask and confirm differ only in the names and defaults of their two label arguments, so these
    // are the template's parameters. The yes label is checked first, and the no label only if that
    // passed.
    static QuestionArguments read(ArgumentReader& args) {
        QuestionArguments read{.text = MessageText::read(args),
                               .yes = args.optional<std::string>(Yes, YesDefault),
                               .no = args.optional<std::string>(No, NoDefault)};
        if (!args.failed())
            check_label(args, Yes, read.yes);
        if (!args.failed())
            check_label(args, No, read.no);
        return read;
    }
};

// The names and defaults are arrays rather than plain literals because a string literal cannot be
// a template argument, while the address of a static array can.
constexpr char kYesLabel[] = "yes_label";
constexpr char kYes[] = "Yes";
constexpr char kNoLabel[] = "no_label";
constexpr char kNo[] = "No";
constexpr char kOkLabel[] = "ok_label";
constexpr char kOk[] = "OK";
constexpr char kCancelLabel[] = "cancel_label";
constexpr char kCancel[] = "Cancel";
using AskArguments = QuestionArguments<kYesLabel, kYes, kNoLabel, kNo>;
using ConfirmArguments = QuestionArguments<kOkLabel, kOk, kCancelLabel, kCancel>;

// Takes "*" alone, or an extension without its leading dot: "png" and "tar.gz" pass, while ".png",
// "*.png" and an empty text do not. The narrow set keeps wildcards and separators out of the
// pattern a toolkit may build from it.
bool is_extension(std::string_view text) {
    if (text == "*")
        return true;
    return !text.empty() && text.front() != '.' && std::ranges::all_of(text, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
               c == '-' || c == '_' || c == '+' || c == '~';
    });
}

struct FilterArgument {
    FileFilter filter;

    static FilterArgument read(ArgumentReader& args) {
        FilterArgument read{{.name = args.required<std::string>("name"),
                             .extensions = args.required<std::vector<std::string>>("extensions")}};
        if (args.failed())
            return read;
        check_text(args, "name", read.filter.name, kMaxFilterName);
        // A reference to the list inside the struct being returned, so the checks below do not
        // copy it.
        const auto& extensions = read.filter.extensions;
        if (extensions.empty() || extensions.size() > kMaxFilterExtensions)
            args.refuse("extensions", fmt::format("must hold 1 to {} extensions", kMaxFilterExtensions));
        // Length is tested before the characters, and the loop ends at the first refusal. After a
        // wrong count it does not run at all.
        for (std::size_t i = 0; i < extensions.size() && !args.failed(); ++i)
            if (extensions[i].size() > kMaxExtension || !is_extension(extensions[i]))
                args.refuse(
                    fmt::format("extensions[{}]", i),
                    fmt::format("must be '*' or at most {} letters, digits and '.', '-', '_', '+', '~', "
                                "not starting with '.'",
                                kMaxExtension));
        return read;
    }
};

// What open and save share.
struct FileArguments {
    std::optional<std::string> title;
    std::vector<FileFilter> filters;
    std::string default_path;

    static FileArguments read(ArgumentReader& args) {
        FileArguments read{.title = args.optional<std::string>("title"), .filters = {}, .default_path = {}};
        // The count is judged before the filters are read: a page's ten thousand are refused unread.
        if (auto filters = args.optional<nlohmann::json>("filters");
            filters && filters->is_array() && filters->size() > kMaxFileFilters) {
            // A value that is not an array gets past this test and is left to the typed read
            // below.
            args.refuse("filters", fmt::format("must hold at most {} filters", kMaxFileFilters));
            return read;
        }
        // FilterArgument exists to read and check one filter; only the FileFilter inside it is
        // kept.
        for (FilterArgument& filter : args.optional<std::vector<FilterArgument>>("filters", {}))
            read.filters.push_back(std::move(filter.filter));
        read.default_path = args.optional<std::string>("default_path", "");
        if (args.failed())
            return read;
        if (read.title)
            check_text(args, "title", *read.title, kMaxDialogTitle);
        // Unlike the title, the path is held to a stricter rule that refuses all ASCII control
        // characters, NUL among them.
        if (!args.failed() && read.default_path.size() > kMaxDefaultPath)
            args.refuse("default_path", fmt::format("must be at most {} bytes long", kMaxDefaultPath));
        else if (!args.failed() && std::ranges::any_of(read.default_path, [](char c) {
                     // The cast matters where char is signed: the bytes of a non-ASCII UTF-8 name
                     // would be negative, compare below 0x20 and be refused.
                     return static_cast<unsigned char>(c) < 0x20 || c == '\x7f';
                 }))
            args.refuse("default_path", "must not hold control characters");
        return read;
    }
};

struct OpenArguments {
    FileArguments file;
    bool multiple = false;
    bool directory = false;

    static OpenArguments read(ArgumentReader& args) {
        // Braced initializers run from left to right, so the shared file arguments are read before
        // the two flags.
        return {.file = FileArguments::read(args),
                .multiple = args.optional<bool>("multiple", false),
                .directory = args.optional<bool>("directory", false)};
    }
};

struct SaveArguments {
    FileArguments file;
    static SaveArguments read(ArgumentReader& args) { return {.file = FileArguments::read(args)}; }
};

// Compares text only, so both paths must already be normalized and free of links. The added slash
// makes the match end at a whole component: "/home/u/docs" is within "/home/u", "/home/user2" is
// not. The folder counts as within itself, and a root that already ends in a slash gets no second
// one.
bool within(const stdfs::path& path, const stdfs::path& folder) {
    const std::string& p = path.native();
    std::string f = folder.native();
    if (!f.ends_with('/'))
        f += '/';
    return p == folder.native() || p.starts_with(f);
}

bool folder_exists(const stdfs::path& path) {
    // With the error_code overload a path that cannot be examined, for lack of permission say,
    // counts as no folder instead of throwing.
    std::error_code error;
    return stdfs::is_directory(path, error);
}

// Holds the window's place for its one dialog; the dialog's answer gives it back.
class OpenDialogs {
public:
    using Labels = std::set<std::string, std::less<>>;

    // The insert is both the test and the claim: it fails if the label is already in the set. On
    // failure the call has been rejected here, so the caller must simply return without answering
    // it again.
    static std::optional<OpenDialogs> take(std::shared_ptr<Labels> open, const CommandCall& call) {
        if (!open->insert(call.window_label).second) {
            call.resolver.reject(fmt::format("window '{}' has a dialog open already; it takes one at a time",
                                             call.window_label));
            return std::nullopt;
        }
        return OpenDialogs(std::move(open), call.window_label);
    }
    // Called by hand rather than from a destructor, because the object is copied into the dialog's
    // callback; a destructor would free the place as soon as the first copy went away. Erasing a
    // label that is gone does nothing.
    void give_back() const { m_open->erase(m_label); }

private:
    OpenDialogs(std::shared_ptr<Labels> open, std::string label)
        : m_open(std::move(open)), m_label(std::move(label)) {}
    // Shared with the plugin and every other holder, so the set outlives a dialog that is still
    // open.
    std::shared_ptr<Labels> m_open;
    std::string m_label;
};

// A missing title becomes the product's name, while an empty one the page sent is kept as it is.
// The buttons keep their order, since the answer comes back as an index into them.
MessageDialog message_dialog(const CommandCall& call, MessageText text, std::vector<std::string> buttons) {
    return {.title = text.title ? std::move(*text.title) : call.app.product_name(),
            .message = std::move(text.message),
            .kind = text.kind,
            .buttons = std::move(buttons)};
}

// Always built for a single choice; the open command sets `multiple` afterwards. The page's path
// is not put in the dialog directly but goes through start_place, which decides the folder and the
// file name.
FileDialog file_dialog(const CommandCall& call, FileDialogMode mode, FileArguments args) {
    FileDialog dialog{.mode = mode,
                      .title = args.title ? std::move(*args.title) : call.app.product_name(),
                      .filters = std::move(args.filters),
                      .multiple = false,
                      .folder = std::nullopt,
                      .file_name = {}};
    // Without a home there is nowhere the page may point: the chooser starts where it likes.
    if (auto home = call.app.path().home_dir()) {
        StartPlace start = start_place(*home, args.default_path);
        dialog.folder = std::move(start.folder);
        dialog.file_name = std::move(start.file_name);
    }
    return dialog;
}

} // namespace

// Turns the page's path into a folder that lies in the home and a suggested file name. With home
// "/home/u", "docs/a.txt" gives folder "/home/u/docs" and name "a.txt" if that folder exists. If
// it does not, the folder is the home and the name is still "a.txt". "../x" leaves the home, so it
// gives the home and no name.
StartPlace start_place(const stdfs::path& home, std::string_view default_path) {
    std::error_code error;
    // Links are resolved in the home as well as in the path, or a home reached through a link
    // would not match its own contents. If that fails, the home is only tidied as text.
    stdfs::path real_home = stdfs::weakly_canonical(home, error);
    if (error)
        real_home = home.lexically_normal();
    const StartPlace at_home{.folder = real_home, .file_name = {}};
    if (default_path.empty())
        return at_home;
    stdfs::path path =
        stdfs::path(default_path).is_absolute() ? stdfs::path(default_path) : home / default_path;
    // Resolves links and ".." in the part that exists and accepts a tail that does not, as the
    // name of a file yet to be saved. This must come before the check: a link in the home that
    // points elsewhere is judged by its target.
    path = stdfs::weakly_canonical(path, error);
    if (error || !within(path, real_home))
        return at_home;
    // An existing folder is where the dialog opens, not a name to suggest.
    if (folder_exists(path))
        return {.folder = path, .file_name = {}};
    const stdfs::path parent = path.parent_path();
    // Only the last component survives when the parent is missing: "new/deep/a.txt" suggests
    // "a.txt" in the home.
    return {.folder = folder_exists(parent) ? parent : real_home, .file_name = path.filename().string()};
}

Result<void> DialogPlugin::init(const PluginContext& context) {
    // The lambdas below capture these copies and not the plugin itself, so the commands and any
    // open dialog share one set of labels.
    auto dialogs = m_dialogs;
    auto open = m_open;
    // Shared by message, ask and confirm. `answer` turns the pressed button's index, or none, into
    // the JSON the page gets, so each command decides what a dismissed dialog means.
    auto message = [dialogs, open](const CommandCall& call, MessageDialog dialog,
                                   std::function<nlohmann::json(std::optional<std::size_t>)> answer) {
        auto held = OpenDialogs::take(open, call);
        if (!held)
            return;
        dialogs->show_message(
            call.window_label, std::move(dialog),
            [held = *held, resolver = call.resolver, answer](std::optional<std::size_t> pressed) {
                // The place is given back before the page is answered, so a page that opens its
                // next dialog on the answer is not rejected.
                held.give_back();
                resolver.resolve(answer(pressed));
            });
    };
    // The file counterpart of `message`, for open and save. `multiple` decides the shape of the
    // answer and has to agree with the dialog's own setting.
    auto files = [dialogs, open](const CommandCall& call, FileDialog dialog, bool multiple) {
        auto held = OpenDialogs::take(open, call);
        if (!held)
            return;
        dialogs->choose_files(call.window_label, std::move(dialog),
                              [held = *held, resolver = call.resolver,
                               multiple](std::optional<std::vector<std::string>> paths) {
                                  held.give_back();
                                  // No paths and an empty list both count as no choice and give
                                  // null. Otherwise the page gets an array when it asked for
                                  // several, even if one was chosen, and a plain string when it
                                  // did not.
                                  if (!paths || paths->empty())
                                      resolver.resolve(nullptr);
                                  else if (multiple)
                                      resolver.resolve(*paths);
                                  else
                                      resolver.resolve(paths->front());
                              });
    };

    if (auto added = context.commands.add<MessageArguments>(
            context.key("message"), CommandThread::Main,
            [message](const CommandCall& call, MessageArguments args) {
                // Copied before the buttons are moved into the dialog, since the answer is the
                // pressed label's text.
                auto labels = args.buttons;
                message(call, message_dialog(call, std::move(args.text), std::move(args.buttons)),
                        [labels](std::optional<std::size_t> pressed) {
                            // An index outside the labels is treated like a dismissed dialog and
                            // gives null.
                            return pressed && *pressed < labels.size() ? nlohmann::json(labels[*pressed])
                                                                       : nlohmann::json(nullptr);
                        });
            });
        !added)
        return added;
    // The no label comes before the yes label in the parameters, as on the screen. Yes is
    // therefore index 1, and both the other button and a dismissed dialog, which has no index,
    // answer false.
    auto question = [message](const CommandCall& call, MessageText text, std::string no, std::string yes) {
        // The answer that says yes comes last, where the desktop puts it.
        message(call, message_dialog(call, std::move(text), {std::move(no), std::move(yes)}),
                [](std::optional<std::size_t> pressed) { return nlohmann::json(pressed == 1u); });
    };
    if (auto added = context.commands.add<AskArguments>(
            context.key("ask"), CommandThread::Main,
            [question](const CommandCall& call, AskArguments args) {
                question(call, std::move(args.text), std::move(args.no), std::move(args.yes));
            });
        !added)
        return added;
    if (auto added = context.commands.add<ConfirmArguments>(
            context.key("confirm"), CommandThread::Main,
            [question](const CommandCall& call, ConfirmArguments args) {
                question(call, std::move(args.text), std::move(args.no), std::move(args.yes));
            });
        !added)
        return added;
    if (auto added = context.commands.add<OpenArguments>(
            context.key("open"), CommandThread::Main,
            [files](const CommandCall& call, OpenArguments args) {
                // `directory` picks folders in place of files. The filters and start place are
                // passed on in both cases.
                FileDialog dialog = file_dialog(
                    call, args.directory ? FileDialogMode::OpenFolders : FileDialogMode::OpenFiles,
                    std::move(args.file));
                // The same flag goes to the dialog and to the answer, so that several paths are
                // never cut down to the first.
                dialog.multiple = args.multiple;
                files(call, std::move(dialog), args.multiple);
            });
        !added)
        return added;
    return context.commands.add<SaveArguments>(
        context.key("save"), CommandThread::Main, [files](const CommandCall& call, SaveArguments args) {
            // A save names one file, so the answer is a single path or null.
            files(call, file_dialog(call, FileDialogMode::Save, std::move(args.file)), false);
        });
}

} // namespace zs::plugins
