#pragma once
// A clipboard kept in memory for the clipboard plugin's headless tests. A read can be held back, as a
// clipboard owned by another program answers later.

#include "plugins/clipboard_manager/text_clipboard.hpp"

#include <optional>
#include <string>
#include <vector>

namespace zs::testing {

class FakeClipboard final : public plugins::TextClipboard {
public:
    void read_text(ReadDone done) override {
        if (hold_reads) {
            held.push_back(std::move(done));
            return;
        }
        answer(done);
    }
    Result<void> write_text(std::string_view written) override {
        if (fail_write)
            return fail(*fail_write);
        text = std::string(written);
        return {};
    }
    // Answers the reads held back so far.
    void release_reads() {
        for (ReadDone& done : std::exchange(held, {}))
            answer(done);
    }

    std::optional<std::string> text; // none: the clipboard holds no text
    std::optional<Error> fail_read, fail_write;
    bool hold_reads = false;
    std::vector<ReadDone> held;

private:
    void answer(const ReadDone& done) const {
        if (fail_read)
            done(fail(*fail_read));
        else
            done(text);
    }
};

} // namespace zs::testing
