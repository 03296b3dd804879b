#pragma once
// Saves what an X window shows as a PNG under the build tree's screenshot directory, for people to look
// at. The test programs that include it define ZS_IMPORT (the image tool) and ZS_SCREENSHOT_DIR.

#include <filesystem>
#include <gtest/gtest.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace zs::gui {

// A test failure when the picture cannot be taken.
inline void screenshot(unsigned long window, const std::string& name) {
    const std::filesystem::path path = std::filesystem::path(ZS_SCREENSHOT_DIR) / name;
    std::filesystem::create_directories(path.parent_path());
    std::string id = std::to_string(window);
    std::string target = path.string();
    std::vector<char*> argv{const_cast<char*>(ZS_IMPORT), const_cast<char*>("-window"), id.data(),
                            target.data(), nullptr};
    pid_t pid = 0;
    int status = 0;
    ASSERT_EQ(::posix_spawn(&pid, ZS_IMPORT, nullptr, nullptr, argv.data(), environ), 0);
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "no screenshot at " << target;
}

} // namespace zs::gui
