#pragma once
// The reference-counted boxed types of WebKit and libsoup in the ownership vocabulary (gobject_ptr.hpp);
// their GObjects (web views, JSCValue, responses) use GObjectPtr.

#include "platform/glib/gobject_ptr.hpp"

#include <webkit2/webkit2.h>

namespace zs::gtk {

using SecurityOriginPtr =
    GRefPtr<WebKitSecurityOrigin, webkit_security_origin_ref, webkit_security_origin_unref>;
using UserScriptPtr = GRefPtr<WebKitUserScript, webkit_user_script_ref, webkit_user_script_unref>;
using ScriptMessageReplyPtr =
    GRefPtr<WebKitScriptMessageReply, webkit_script_message_reply_ref, webkit_script_message_reply_unref>;
using SoupHeadersPtr = GRefPtr<SoupMessageHeaders, soup_message_headers_ref, soup_message_headers_unref>;

} // namespace zs::gtk
