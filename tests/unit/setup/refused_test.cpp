// What the setup module reports when the system refuses it. Root is refused nothing, so each case runs in
// a child that has given up root.
#include "platform/services/window/window_handle.hpp"
#include "setup_fixture.hpp"
#include "support/unprivileged.hpp"

#include <sys/stat.h>

namespace setup_test {
namespace {

namespace fs = std::filesystem;
using zs::testing::Account;

class Refused : public SetupFixture {
public:
    void SetUp() override {
        ::chmod(home.path().c_str(), 0755);
        fs::create_directories(data_dir);
        ASSERT_TRUE(zs::testing::give_to(Account::Nobody, home.path()));
    }

    // The outcome of `body` run as nobody on this fixture's home.
    std::string as_nobody(const std::function<std::string(const zs::AppHandle&)>& body) {
        auto seen = zs::testing::run_as(Account::Nobody, [&] {
            auto runtime_of_child = zs::testing::FakeRuntime::create(home_environment(home.path()));
            return body(runtime_of_child->handle());
        });
        EXPECT_TRUE(seen) << seen.error().message();
        return seen ? *seen : "";
    }
};

std::string outcome(const zs::Result<void>& result) {
    return result ? "ok" : result.error().message();
}

TEST_F(Refused, ReadOnlyDataDirectory) {
    ::chmod(data_dir.c_str(), 0555);
    EXPECT_EQ(as_nobody([](const zs::AppHandle& child_app) {
                  return outcome(app::setup::mark_complete(child_app)) + " / " +
                         outcome(app::setup::show_setup_window(child_app)) + " / " +
                         (zs::get_window(child_app, "setup") ? "window" : "no window");
              }),
              "Permission denied (os error 13) / Permission denied (os error 13) / no window");
}

TEST_F(Refused, UnsearchableParentMeansNotCompleteAndCannotBeMarked) {
    ::chmod(data_dir.parent_path().c_str(), 0);
    EXPECT_EQ(as_nobody([](const zs::AppHandle& child_app) {
                  return std::string(app::setup::is_setup_complete(child_app) ? "complete" : "not complete") +
                         " / " + outcome(app::setup::mark_complete(child_app));
              }),
              "not complete / Permission denied (os error 13)");
}

} // namespace
} // namespace setup_test
