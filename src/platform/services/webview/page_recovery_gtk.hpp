#pragma once
// Keeps a window's page up when the web process behind its web view dies. Each abnormal end is logged and
// the page the view last committed (else the configured address) is loaded again, as WebProcessRecovery
// decides; past its limit the view shows our error page, whose retry link the view catches in its
// navigation policy and answers by loading the address again. The error page is loaded as HTML over
// about:blank: an opaque origin with no script, so it has no command rights, and a link from it to a file:
// address would be refused by the engine (the setup window's page is one). Main thread only.
//
// A window that shows its own page for failed loads ("main") also catches the view's failed main-frame
// loads of its own page: it shows the same error page, worded for a connection, in place of the engine's,
// and loads the page again when the network comes back (as LoadErrorRecovery decides).

#include "platform/glib/gobject_ptr.hpp"
#include "platform/services/webview/web_process_recovery.hpp"

#include <string>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitPolicyDecision WebKitPolicyDecision;
typedef struct _GNetworkMonitor GNetworkMonitor;
typedef struct _GError GError;

namespace zs::gtk {

class PageRecovery {
public:
    PageRecovery(WebKitWebView* view, std::string window_label, std::string address, std::string product_name,
                 bool shows_load_errors);
    ~PageRecovery();
    PageRecovery(const PageRecovery&) = delete;
    PageRecovery& operator=(const PageRecovery&) = delete;

private:
    enum class Showing { Page, CrashError, LoadError };

    void load_page();
    void show_error_page(Showing which);

    static void on_terminated(WebKitWebView*, int reason, PageRecovery* self);
    static void on_load_changed(WebKitWebView* view, int event, PageRecovery* self);
    static int on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, int type, PageRecovery* self);
    static int on_load_failed(WebKitWebView*, int event, const char* uri, GError* error, PageRecovery* self);
    static void on_network_changed(GNetworkMonitor*, int available, PageRecovery* self);

    GObjectPtr<WebKitWebView> m_view;
    std::string m_label;
    std::string m_address; // the page to load again: the last one committed, at first the configured one
    std::string m_product_name;
    WebProcessRecovery m_recovery;
    LoadErrorRecovery m_load_errors;
    Showing m_showing = Showing::Page;     // the error page once the view shows (or is loading) it
    GObjectPtr<GNetworkMonitor> m_network; // only where failed loads show our page
};

} // namespace zs::gtk
