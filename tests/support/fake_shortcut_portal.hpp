#pragma once
// A desktop portal of the tests' own, offering global shortcuts on a bus (a private one, or the session
// bus): owns the portal's name, makes sessions, records what is bound and closed, answers each request as
// the test tells it (as a user who confirms, declines, clears a trigger or never answers), and sends
// Activated and Deactivated when told. It answers a request's Response signal before the method's reply,
// as a fast portal may. It serves on a thread of its own; its accessors are safe from any thread.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zs::testing {

class FakeShortcutPortal {
public:
    // How the user answers the dialog of a binding.
    enum class Answer { Confirm, Decline, Never };

    struct Shortcut {
        std::string id;
        std::string description;
        std::string preferred_trigger;
    };
    struct Binding {
        std::string session;
        std::vector<Shortcut> shortcuts;
        std::string parent_window;
    };

    // On the bus at `address` (the session bus when empty). `version` 0: the portal has no global
    // shortcuts (their interface is missing).
    explicit FakeShortcutPortal(std::string address = {}, unsigned version = 1);
    ~FakeShortcutPortal();
    FakeShortcutPortal(const FakeShortcutPortal&) = delete;
    FakeShortcutPortal& operator=(const FakeShortcutPortal&) = delete;

    // Whether it owns the name (waits for the bus's answer, up to a deadline).
    bool owns_name();

    // How the next bindings are answered; Confirm to begin with.
    void set_answer(Answer answer);
    // The user leaves shortcut `id` without a trigger: it is missing from the answer, or (`listed`) in it
    // with an empty trigger.
    void leave_unbound(const std::string& id, bool listed);

    std::vector<std::string> sessions() const; // made, in order
    std::vector<Binding> bindings() const;
    std::vector<std::string> closed_sessions() const;
    std::vector<std::string> closed_requests() const; // requests the client took back

    // As if the user pressed or let go of the shortcut `id` bound in `session`.
    void activate(const std::string& session, const std::string& id);
    void deactivate(const std::string& session, const std::string& id);

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace zs::testing
