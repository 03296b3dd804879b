/*
 * Decides whether a page may run a command. Its address is first classified as local, remote or
 * opaque; that origin and the caller's window and web view labels are then matched against the
 * grants listed under the command's key. A denied key loses whatever grants it has, and a call
 * passes only if at least one grant fits both label and origin.
 */
#include "platform/ipc/command_authority.hpp"

#include <algorithm>
#include <fmt/format.h>

namespace zs {

LocalContentRule::LocalContentRule(Url start_address, std::vector<std::string> custom_protocols)
    : m_start(std::move(start_address)), m_custom_protocols(std::move(custom_protocols)) {}

bool LocalContentRule::is_local(const Url& page) const {
    if (page.scheme() == content_scheme && page.host() == content_host)
        return true;
    if (page.scheme() == m_start.scheme() && page.host() == m_start.host() && page.port() == m_start.port())
        return true;
    return std::find(m_custom_protocols.begin(), m_custom_protocols.end(), page.scheme()) !=
           m_custom_protocols.end();
}

CallOrigin LocalContentRule::classify(std::string_view address) const {
    // "null" is how browsers write an opaque origin. Like an empty or unparsable address, it
    // becomes an origin that no grant matches.
    if (address.empty() || address == "null")
        return CallOrigin::opaque();
    auto url = Url::parse(address);
    if (!url)
        return CallOrigin::opaque();
    if (is_local(*url))
        return CallOrigin::local(std::string(address));
    return CallOrigin::remote(std::move(*url), std::string(address));
}

CommandAuthority::CommandAuthority(PermissionManifests manifests, CommandGrants granted, CommandGrants denied,
                                   std::map<std::uint64_t, GrantScope> command_scopes,
                                   std::map<std::string, GrantScope, std::less<>> global_scopes,
                                   bool program_grants)
    : m_manifests(std::move(manifests)), m_granted(std::move(granted)), m_denied(std::move(denied)),
      m_command_scopes(std::move(command_scopes)), m_global_scopes(std::move(global_scopes)),
      m_program_grants(program_grants) {}

namespace {

bool any_matches(const std::vector<GlobPattern>& patterns, std::string_view label) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const GlobPattern& p) { return p.matches(label); });
}

// A local origin needs a grant marked local, and a remote one a grant whose pattern matches its
// address; a grant without a pattern admits no remote page.
bool context_matches(const CommandGrant& grant, const CallOrigin& origin) {
    switch (origin.kind()) {
    case CallOrigin::Kind::Local:
        return grant.is_local();
    case CallOrigin::Kind::Remote:
        if (const UrlPattern* pattern = grant.pattern())
            return pattern->matches(*origin.url());
        return false;
    case CallOrigin::Kind::Opaque:
        return false;
    }
    return false;
}

} // namespace

bool CommandAuthority::resolve_access(std::string_view key, std::string_view window_label,
                                      std::string_view webview_label, const CallOrigin& origin,
                                      std::vector<const CommandGrant*>& grants) const {
    // Entries left by an earlier call would otherwise count as admission in the final test.
    grants.clear();
    // A denial goes by key alone: the labels and the origin play no part in it.
    if (m_denied.find(key) != m_denied.end())
        return false;
    auto entry = m_granted.find(key);
    if (entry == m_granted.end())
        return false;
    // One matching label is enough: a grant for window "main" covers each web view in it, even one
    // the grant does not name. The loop goes on after a match, so the caller gets every grant that
    // fits. The pointers lead into this object's map and are valid only while it lives.
    for (const CommandGrant& grant : entry->second) {
        // Labels first: they are cheaper to test than an address against a pattern.
        if (!any_matches(grant.webviews, webview_label) && !any_matches(grant.windows, window_label))
            continue;
        if (context_matches(grant, origin))
            grants.push_back(&grant);
    }
    return !grants.empty();
}

// Null means that no scope is recorded under the id, which a caller can tell from a scope that is
// recorded but empty.
const GrantScope* CommandAuthority::command_scope(std::uint64_t scope_id) const {
    auto it = m_command_scopes.find(scope_id);
    return it == m_command_scopes.end() ? nullptr : &it->second;
}

const GrantScope* CommandAuthority::global_scope(std::string_view plugin) const {
    // The map's transparent comparison finds the plugin by string_view, without building a string.
    auto it = m_global_scopes.find(plugin);
    return it == m_global_scopes.end() ? nullptr : &it->second;
}

std::string not_allowed_message(std::string_view key) {
    return fmt::format("Command {} not allowed by ACL", key);
}

std::string not_found_message(std::string_view key) {
    return fmt::format("Command {} not found", key);
}

} // namespace zs
