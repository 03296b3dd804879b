// `zelk-solen --version` answers before anything starts: the updater runs a new version this way before
// it switches to it, so it must need no display, create nothing and leave any running copy alone.

#include "program.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

namespace {

std::string manifest_version() {
    std::ifstream in(ZS_SOURCE_DIR "/config/app.json");
    std::stringstream text;
    text << in.rdbuf();
    return nlohmann::json::parse(text.str()).at("version").get<std::string>();
}

std::size_t entries_below(const std::filesystem::path& dir) {
    std::size_t count = 0;
    for (auto it = std::filesystem::recursive_directory_iterator(dir);
         it != std::filesystem::recursive_directory_iterator(); ++it)
        ++count;
    return count;
}

TEST(VersionFlag, PrintsTheManifestsVersionAndStartsNothing) {
    zs::gui::TestHome home;
    const std::size_t before = entries_below(home.path());
    zs::gui::Program program(home, "version", {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, {"--version"});
    ASSERT_EQ(program.wait(std::chrono::seconds(30)), 0) << program.errors();
    EXPECT_EQ(program.output(), "Zelk Solen " + manifest_version() + "\n");
    EXPECT_EQ(program.errors(), "");
    // The program's own output files are the only new entries: no log, no data, no runtime directory.
    EXPECT_EQ(entries_below(home.path()), before + 2);
}

} // namespace
