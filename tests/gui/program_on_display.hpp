#pragma once
// A test that launches the real program in a home of its own and looks at its windows on the X display.

#include "program.hpp"
#include "x_display.hpp"

#include <gtest/gtest.h>
#include <string>

namespace zs::gui {

class ProgramOnDisplay : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(x.open()) << "these tests need an X display (xvfb-run)"; }

    // The control socket of a launch called `name`, in the test's home.
    std::string socket(const std::string& name = "control") const {
        return (home.path() / "run" / (name + ".sock")).string();
    }

    XDisplay x;
    TestHome home;
};

} // namespace zs::gui
