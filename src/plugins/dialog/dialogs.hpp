#pragma once
// The desktop's dialogs for the dialog plugin: a message dialog with the page's buttons, and the file
// chooser. GTK on Linux (the chooser through the desktop's portal where GTK uses one), a fake in tests.
// Main thread only. Each dialog is modal to the window it is shown for and answers exactly once, on the
// main thread, after returning: when the user answers, or when that window goes while it is open.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zs::plugins {

enum class MessageKind { Info, Warning, Error };

struct MessageDialog {
    std::string title;
    std::string message; // plain text, never markup
    MessageKind kind = MessageKind::Info;
    std::vector<std::string> buttons; // in order; each shown as it is written (no mnemonics)
};

struct FileFilter {
    std::string name;
    // Without the dot, "*" for any file; matched without regard to ASCII case.
    std::vector<std::string> extensions;
};

enum class FileDialogMode { OpenFiles, OpenFolders, Save };

struct FileDialog {
    FileDialogMode mode = FileDialogMode::OpenFiles;
    std::string title;
    std::vector<FileFilter> filters;
    bool multiple = false; // OpenFiles and OpenFolders only
    // Where it starts: a folder, and a file there to propose (Save: the name; Open: a file to select).
    std::optional<std::filesystem::path> folder;
    std::string file_name;
};

class Dialogs {
public:
    // The index of the button pressed, or none when the dialog was closed without one.
    using MessageDone = std::function<void(std::optional<std::size_t>)>;
    // The paths the user chose, or none when cancelled.
    using FilesDone = std::function<void(std::optional<std::vector<std::string>>)>;

    virtual ~Dialogs() = default;
    virtual void show_message(std::string_view window_label, MessageDialog dialog, MessageDone done) = 0;
    virtual void choose_files(std::string_view window_label, FileDialog dialog, FilesDone done) = 0;
};

std::shared_ptr<Dialogs> desktop_dialogs();

} // namespace zs::plugins
