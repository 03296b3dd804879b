/*
 * Turns capability JSON into the tables of a ResolvedGrants. load_capability reads one capability
 * with its patterns still plain text; resolve_capabilities then passes each one to a single
 * Resolver, which parses the patterns, follows permission names through the manifests and appends
 * the grants. The Resolver writes straight into the result and carries the scope counter, so the
 * order of capabilities decides both grant order and scope ids. A bad value panics, so no partly
 * filled result is returned.
 */
#include "app/manifest/capabilities.hpp"

#include "app/manifest/config_reader.hpp"

#include <algorithm>
#include <fmt/format.h>

namespace app::manifest {

namespace {

// An absent key gives an empty list, but a key that is present with null or a single value panics,
// since only an array passes.
std::vector<nlohmann::json> json_list(const nlohmann::json* value, const std::string& where) {
    if (!value)
        return {};
    if (!value->is_array())
        panic(fmt::format("{}: expected an array", where));
    return {value->begin(), value->end()};
}

// A plain string leaves the scope unset. The object form sets one even when both lists are absent,
// so Resolver still gives it a scope id.
CapabilityPermission read_permission(const nlohmann::json& value, const std::string& where) {
    if (value.is_string())
        return {value.get<std::string>(), std::nullopt};
    ObjectReader reader(value, where);
    CapabilityPermission permission{reader.string("identifier"), zs::GrantScope{}};
    permission.scope->allow = json_list(reader.optional("allow"), reader.where("allow"));
    permission.scope->deny = json_list(reader.optional("deny"), reader.where("deny"));
    reader.finish();
    return permission;
}

// The grants one capability gives each command: its contexts in order, sharing its parsed patterns.
struct GrantTemplate {
    std::vector<zs::GrantContext> contexts;
    std::vector<zs::GlobPattern> windows;
    std::vector<zs::GlobPattern> webviews;
};

std::vector<zs::GlobPattern> parse_globs(const std::vector<std::string>& sources, const std::string& where) {
    std::vector<zs::GlobPattern> out;
    for (const auto& source : sources) {
        auto pattern = zs::GlobPattern::parse(source);
        if (!pattern)
            panic(fmt::format("{}: {}", where, pattern.error().message()));
        out.push_back(std::move(*pattern));
    }
    return out;
}

// Patterns are parsed once per capability, even if it lists no permissions. With local false and
// no remote patterns, contexts stays empty and append adds no grants.
GrantTemplate make_template(const Capability& capability) {
    std::string where = fmt::format("capability {}", capability.identifier);
    GrantTemplate t{{}, parse_globs(capability.windows, where), parse_globs(capability.webviews, where)};
    if (capability.local)
        t.contexts.emplace_back(zs::LocalContent{});
    for (const auto& source : capability.remote) {
        auto pattern = zs::UrlPattern::parse(source);
        if (!pattern)
            panic(fmt::format("{}: URL pattern \"{}\": {}", where, source, pattern.error().message()));
        t.contexts.emplace_back(std::move(*pattern));
    }
    return t;
}

// Holds references to the manifests, the program's permissions and the output, so all three must
// outlive it. One instance must serve all capabilities of a result: a fresh one would restart the
// ids, and emplace would keep the earlier scope under a repeated id.
class Resolver {
public:
    Resolver(const zs::PermissionManifests& manifests, const zs::PluginPermissions& program,
             ResolvedGrants& out)
        : m_manifests(manifests), m_program(program), m_out(out) {}

    void resolve(const Capability& capability) {
        auto grant_template = make_template(capability);
        for (const auto& permission : capability.permissions) {
            std::optional<std::uint64_t> scope_id;
            if (permission.scope) {
                // Drawn once per permission entry, before any set is expanded, so all grants that
                // come out of one set share the id.
                scope_id = m_next_scope_id++;
                m_out.scopes.emplace(*scope_id, *permission.scope);
            }
            auto colon = permission.identifier.rfind(':');
            if (colon == std::string::npos)
                apply("", m_program, permission.identifier, grant_template, scope_id, 0);
            else
                apply_qualified(permission.identifier, grant_template, scope_id, 0);
        }
    }

private:
    // Splits at the last colon because a manifest key may contain one: "core:window:allow-close"
    // gives key "core:window" and id "allow-close". Callers pass only names that hold a colon.
    void apply_qualified(std::string_view name, const GrantTemplate& t, std::optional<std::uint64_t> scope_id,
                         int depth) {
        auto colon = name.rfind(':');
        auto key = name.substr(0, colon);
        auto manifest = m_manifests.find(key);
        if (manifest == m_manifests.end())
            panic(fmt::format("permission {}: no permission manifest {}", name, key));
        apply(std::string(key), manifest->second, name.substr(colon + 1), t, scope_id, depth);
    }

    // Expands a set by recursing into each member and writes grants only on reaching a single
    // permission. A bare member is looked up in the manifest that holds the set; a qualified one
    // goes back through apply_qualified.
    void apply(const std::string& key, const zs::PluginPermissions& manifest, std::string_view id,
               const GrantTemplate& t, std::optional<std::uint64_t> scope_id, int depth) {
        // Sets that name each other would otherwise recurse without end. Names from a capability
        // start at depth 0, so the ninth nested step panics.
        if (depth > 8)
            panic(fmt::format("permission {}:{}: sets nest too deeply", key, id));
        const zs::PermissionSet* set = nullptr;
        // Sets are looked up before permissions, so a set hides a permission with the same id.
        if (id == "default" && manifest.default_set)
            set = &*manifest.default_set;
        else if (auto named = manifest.sets.find(id); named != manifest.sets.end())
            set = &named->second;
        if (set) {
            for (const auto& member : set->permissions) {
                if (member.find(':') == std::string::npos)
                    apply(key, manifest, member, t, scope_id, depth + 1);
                else
                    apply_qualified(member, t, scope_id, depth + 1);
            }
            return;
        }
        auto rule = manifest.permissions.find(id);
        if (rule == manifest.permissions.end())
            panic(fmt::format("unknown permission {}{}{}", key, key.empty() ? "" : ":", id));
        for (const auto& command : rule->second.commands_allow)
            append(m_out.granted[command_key(key, command)], t, scope_id);
        for (const auto& command : rule->second.commands_deny)
            append(m_out.denied[command_key(key, command)], t, scope_id);
    }

    static void append(std::vector<zs::CommandGrant>& grants, const GrantTemplate& t,
                       std::optional<std::uint64_t> scope_id) {
        for (const auto& context : t.contexts)
            grants.push_back({context, t.windows, t.webviews, scope_id});
    }

    const zs::PermissionManifests& m_manifests;
    const zs::PluginPermissions& m_program;
    ResolvedGrants& m_out;
    std::uint64_t m_next_scope_id = 1;
};

} // namespace

Capability load_capability(std::string_view name) {
    std::string file = fmt::format("capabilities/{}.json", name);
    auto json = load_config_json(file);
    ObjectReader reader(json, "config/" + file);
    Capability capability;
    capability.identifier = reader.string("identifier");
    capability.description = reader.string("description");
    capability.windows = reader.strings("windows");
    capability.webviews = reader.strings("webviews");
    capability.local = reader.boolean("local");
    capability.remote = reader.strings("remote");
    // Read as raw JSON because an entry may be a string or an object; read_permission tells them
    // apart.
    const auto& permissions = reader.required("permissions");
    if (!permissions.is_array())
        panic(reader.where("permissions") + ": expected an array");
    for (std::size_t i = 0; i < permissions.size(); ++i)
        capability.permissions.push_back(
            read_permission(permissions[i], fmt::format("{}[{}]", reader.where("permissions"), i)));
    reader.finish();
    return capability;
}

std::vector<std::string> exact_remote_origins(const Capability& capability) {
    std::vector<std::string> origins;
    for (const std::string& pattern : capability.remote) {
        const std::size_t authority = pattern.find("://");
        if (authority == std::string::npos)
            continue;
        const std::size_t path = pattern.find('/', authority + 3);
        const std::string_view site = std::string_view(pattern).substr(0, path);
        // Pattern syntax in the scheme or authority makes it a set of sites, not one.
        if (site.find_first_of("*?{}()+\\") != std::string_view::npos)
            continue;
        // An opaque origin serialises as "null" and identifies no site, so it is skipped like a
        // URL that does not parse.
        auto url = zs::Url::parse(std::string(site) + "/");
        if (!url || url->origin() == "null")
            continue;
        if (std::find(origins.begin(), origins.end(), url->origin()) == origins.end())
            origins.push_back(url->origin());
    }
    return origins;
}

std::string command_key(std::string_view manifest_key, std::string_view command) {
    if (manifest_key.empty())
        return std::string(command);
    // Five characters are the length of "core:", so key "core:window" with command "close" gives
    // "plugin:window|close".
    if (manifest_key.starts_with("core:"))
        manifest_key.remove_prefix(5);
    return fmt::format("plugin:{}|{}", manifest_key, command);
}

ResolvedGrants resolve_capabilities(std::span<const Capability> capabilities,
                                    const zs::PermissionManifests& manifests,
                                    const zs::PluginPermissions& program) {
    ResolvedGrants out;
    Resolver resolver(manifests, program, out);
    for (const auto& capability : capabilities)
        resolver.resolve(capability);
    return out;
}

} // namespace app::manifest
