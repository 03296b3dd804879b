#pragma once
// The command authority: which page may call which native command, from which window and origin. Built
// once at start from the permission manifests and the grants resolved from the capabilities; read-only
// afterwards, so every const method is safe from any thread without a lock.

#include "platform/ipc/glob_pattern.hpp"
#include "platform/ipc/url.hpp"
#include "platform/ipc/url_pattern.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zs {

// A named, ordered list of permission identifiers ("default" for a manifest's default set).
struct PermissionSet {
    std::string identifier;
    std::string description;
    std::vector<std::string> permissions;
};

// Scope values a permission may carry itself (none of ours does).
struct PermissionScope {
    std::optional<std::vector<nlohmann::json>> allow;
    std::optional<std::vector<nlohmann::json>> deny;
};

// One permission of a manifest: the commands it allows and denies.
struct PermissionRule {
    std::string identifier;
    std::vector<std::string> commands_allow;
    std::vector<std::string> commands_deny;
    std::optional<std::string> description;
    PermissionScope scope;
    std::optional<std::vector<std::string>> platforms;
    std::optional<std::uint64_t> version; // non-zero when present
};

// The permission vocabulary of one plugin or built-in service.
struct PluginPermissions {
    std::optional<PermissionSet> default_set;
    std::map<std::string, PermissionRule, std::less<>> permissions;
    std::map<std::string, PermissionSet, std::less<>> sets;
    std::optional<nlohmann::json> global_scope_schema;
};

using PermissionManifests = std::map<std::string, PluginPermissions, std::less<>>;

// The values that go with a call admitted under a scope id; their meaning is the reading service's.
struct GrantScope {
    std::vector<nlohmann::json> allow;
    std::vector<nlohmann::json> deny;

    bool operator==(const GrantScope&) const = default;
};

// Pages of the program's own content, as opposed to a remote origin named by a URL pattern.
struct LocalContent {
    bool operator==(const LocalContent&) const = default;
};

using GrantContext = std::variant<LocalContent, UrlPattern>;

// One admission entry of a command key.
struct CommandGrant {
    GrantContext context;
    std::vector<GlobPattern> windows;
    std::vector<GlobPattern> webviews;
    std::optional<std::uint64_t> scope_id;

    bool is_local() const { return std::holds_alternative<LocalContent>(context); }
    // The remote pattern, or null for local content.
    const UrlPattern* pattern() const { return std::get_if<UrlPattern>(&context); }
};

using CommandGrants = std::map<std::string, std::vector<CommandGrant>, std::less<>>;

// Where a call comes from: local content, a remote page with its parsed address, or an origin no grant
// names (a missing, "null" or unparsable one).
class CallOrigin {
public:
    enum class Kind { Local, Remote, Opaque };

    // `text` is the origin as the caller's engine serialised it, where known.
    static CallOrigin local(std::string text = {}) {
        return CallOrigin(Kind::Local, std::nullopt, std::move(text));
    }
    static CallOrigin remote(Url url, std::string text = {}) {
        return CallOrigin(Kind::Remote, std::move(url), std::move(text));
    }
    static CallOrigin opaque() { return CallOrigin(Kind::Opaque, std::nullopt, {}); }

    Kind kind() const { return m_kind; }
    bool is_local() const { return m_kind == Kind::Local; }
    // The page's address for a remote origin, null otherwise.
    const Url* url() const { return m_url ? &*m_url : nullptr; }
    // The origin as classified ("https://host[:port]"); empty for an opaque one or where not known.
    const std::string& text() const { return m_text; }

private:
    CallOrigin(Kind kind, std::optional<Url> url, std::string text)
        : m_kind(kind), m_url(std::move(url)), m_text(std::move(text)) {}
    Kind m_kind;
    std::optional<Url> m_url;
    std::string m_text;
};

// The platform's own content scheme and its host: "zs://localhost/...".
inline constexpr std::string_view content_scheme = "zs";
inline constexpr std::string_view content_host = "localhost";

// Tells local content from remote pages: the content scheme with its host, the start address's exact
// scheme, host and port, or a scheme registered as a custom protocol.
class LocalContentRule {
public:
    explicit LocalContentRule(Url start_address, std::vector<std::string> custom_protocols = {});

    bool is_local(const Url& page) const;
    // Classifies a page address or an Origin header value; an empty, "null" or unparsable one is opaque.
    CallOrigin classify(std::string_view address) const;

private:
    Url m_start;
    std::vector<std::string> m_custom_protocols;
};

class CommandAuthority {
public:
    CommandAuthority(PermissionManifests manifests, CommandGrants granted, CommandGrants denied,
                     std::map<std::uint64_t, GrantScope> command_scopes,
                     std::map<std::string, GrantScope, std::less<>> global_scopes, bool program_grants);

    // Admission of one call. Fills `grants` with every grant of `key` whose context matches `origin` and one
    // of whose web-view or window patterns matches the caller's label, and returns whether any did. A key
    // in the denied map, or in neither map, is refused. `grants` is cleared first and is empty on refusal;
    // nothing is allocated when its capacity suffices. The pointers stay valid for the authority's life.
    bool resolve_access(std::string_view key, std::string_view window_label, std::string_view webview_label,
                        const CallOrigin& origin, std::vector<const CommandGrant*>& grants) const;

    // The scope values of a scope id that an admitting grant carries; null for an unknown id.
    const GrantScope* command_scope(std::uint64_t scope_id) const;
    const GrantScope* global_scope(std::string_view plugin) const;

    const PermissionManifests& manifests() const { return m_manifests; }
    const CommandGrants& granted() const { return m_granted; }
    const CommandGrants& denied() const { return m_denied; }
    const std::map<std::uint64_t, GrantScope>& command_scopes() const { return m_command_scopes; }
    const std::map<std::string, GrantScope, std::less<>>& global_scopes() const { return m_global_scopes; }
    // The program's own commands are admitted under grants like the platform's.
    bool program_grants() const { return m_program_grants; }

private:
    PermissionManifests m_manifests;
    CommandGrants m_granted;
    CommandGrants m_denied;
    std::map<std::uint64_t, GrantScope> m_command_scopes;
    std::map<std::string, GrantScope, std::less<>> m_global_scopes;
    bool m_program_grants;
};

// The error texts the bridge answers with.
std::string not_allowed_message(std::string_view key); // "Command <key> not allowed by ACL"
std::string not_found_message(std::string_view key);   // "Command <key> not found"

} // namespace zs
