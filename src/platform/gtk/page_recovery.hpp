#pragma once
// Keeps a window's page up when the web process behind its web view dies. Each abnormal end is logged and
// the page the view last committed (else the configured address) is loaded again, as WebProcessRecovery
// decides; past its limit the view shows our error page, whose retry link the view catches in its
// navigation policy and answers by loading the address again. The error page is loaded as HTML over
// about:blank: an opaque origin with no script, so it has no command rights, and a link from it to a file:
// address would be refused by the engine (the setup window's page is one). Main thread only.

#include "platform/gtk/gobject_ptr.hpp"
#include "platform/services/webview/web_process_recovery.hpp"

#include <string>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitPolicyDecision WebKitPolicyDecision;

namespace zs::gtk {

class PageRecovery {
public:
    PageRecovery(WebKitWebView* view, std::string window_label, std::string address,
                 std::string product_name);
    ~PageRecovery();
    PageRecovery(const PageRecovery&) = delete;
    PageRecovery& operator=(const PageRecovery&) = delete;

private:
    void load_page();
    void show_error_page();

    static void on_terminated(WebKitWebView*, int reason, PageRecovery* self);
    static void on_load_changed(WebKitWebView* view, int event, PageRecovery* self);
    static int on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, int type, PageRecovery* self);

    GObjectPtr<WebKitWebView> m_view;
    std::string m_label;
    std::string m_address; // the page to load again: the last one committed, at first the configured one
    std::string m_product_name;
    WebProcessRecovery m_recovery;
    bool m_error_page = false; // the view shows (or is loading) the error page
};

} // namespace zs::gtk
