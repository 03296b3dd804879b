#pragma once
// Dialogs that record what they are asked to show and wait for the test to answer, for the dialog plugin's
// headless tests.

#include "plugins/dialog/dialogs.hpp"

#include <string>
#include <vector>

namespace zs::testing {

class FakeDialogs final : public plugins::Dialogs {
public:
    struct Shown {
        std::string window_label;
        plugins::MessageDialog message;
    };
    struct Chosen {
        std::string window_label;
        plugins::FileDialog files;
    };

    void show_message(std::string_view window_label, plugins::MessageDialog dialog,
                      MessageDone done) override {
        messages.push_back({std::string(window_label), std::move(dialog)});
        message_answers.push_back(std::move(done));
    }
    void choose_files(std::string_view window_label, plugins::FileDialog dialog, FilesDone done) override {
        file_dialogs.push_back({std::string(window_label), std::move(dialog)});
        file_answers.push_back(std::move(done));
    }

    std::vector<Shown> messages;
    std::vector<MessageDone> message_answers;
    std::vector<Chosen> file_dialogs;
    std::vector<FilesDone> file_answers;
};

} // namespace zs::testing
