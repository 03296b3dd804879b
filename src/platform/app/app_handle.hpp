#pragma once
// Cheap, cloneable handles to the running application and to its windows. A window handle holds only the
// label: every operation looks the window up when it runs, so a handle to a window that has gone is a
// harmless no-op. Safe from any thread (see runtime.hpp for where operations run).

#include "platform/app/runtime.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zs {

class WindowHandle {
public:
    WindowHandle(std::shared_ptr<Runtime> runtime, std::string label)
        : m_runtime(std::move(runtime)), m_label(std::move(label)) {}

    const std::string& label() const { return m_label; }

    Result<void> show() const { return m_runtime->window_op(m_label, WindowOp::Show); }
    Result<void> hide() const { return m_runtime->window_op(m_label, WindowOp::Hide); }
    Result<void> center() const { return m_runtime->window_op(m_label, WindowOp::Center); }
    Result<void> unminimize() const { return m_runtime->window_op(m_label, WindowOp::Unminimize); }
    Result<void> set_focus() const { return m_runtime->window_op(m_label, WindowOp::Focus); }
    Result<void> close() const { return m_runtime->window_op(m_label, WindowOp::Close); }
    bool is_visible() const { return m_runtime->is_window_visible(m_label); }
    Result<void> on_window_event(WindowEventHandler handler) const {
        return m_runtime->on_window_event(m_label, std::move(handler));
    }
    Result<void> clear_all_browsing_data() const { return m_runtime->clear_all_browsing_data(m_label); }

private:
    std::shared_ptr<Runtime> m_runtime;
    std::string m_label;
};

class AppHandle {
public:
    explicit AppHandle(std::shared_ptr<Runtime> runtime) : m_runtime(std::move(runtime)) {}

    std::optional<WindowHandle> get_window(std::string_view label) const {
        if (!m_runtime->has_window(label))
            return std::nullopt;
        return WindowHandle(m_runtime, std::string(label));
    }
    Result<WindowHandle> create_window(const WindowConfig& config) const {
        if (auto created = m_runtime->create_window(config); !created)
            return fail(created.error());
        return WindowHandle(m_runtime, config.label);
    }

    const PathService& path() const { return m_runtime->paths(); }
    const std::string& product_name() const { return m_runtime->product_name(); }
    std::optional<ImageView> default_window_icon() const { return m_runtime->default_window_icon(); }
    Result<void> exit(int status) const { return m_runtime->exit(status); }
    // When exit() cannot be had: ends the process at once, the logger flushed.
    void end_process(int status) const { m_runtime->end_process(status); }
    AutostartService& autostart() const { return m_runtime->autostart(); }

    bool is_main_thread() const { return m_runtime->is_main_thread(); }
    Result<void> post(std::function<void()> task) const { return m_runtime->post(std::move(task)); }
    void spawn(std::function<void()> task) const { m_runtime->spawn(std::move(task)); }
    void spawn_after(std::chrono::steady_clock::duration delay, std::function<void()> task) const {
        m_runtime->spawn_after(delay, std::move(task));
    }

    Runtime& runtime() const { return *m_runtime; }

private:
    std::shared_ptr<Runtime> m_runtime;
};

} // namespace zs
