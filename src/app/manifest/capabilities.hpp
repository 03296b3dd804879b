#pragma once
// Capabilities: which windows may use which permissions from which contexts. Resolving them against the
// permission manifests yields the command authority's tables.

#include "platform/ipc/command_authority.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace app::manifest {

struct CapabilityPermission {
    std::string identifier;              // "<manifest key>:<id>", or a bare id of the program's commands
    std::optional<zs::GrantScope> scope; // scope entries named with the permission
};

struct Capability {
    std::string identifier;
    std::string description;
    std::vector<std::string> windows;  // glob patterns
    std::vector<std::string> webviews; // glob patterns
    bool local = false;                // local content is its first context
    std::vector<std::string> remote;   // URL patterns, the contexts after local content
    std::vector<CapabilityPermission> permissions;
};

// The embedded capability config/capabilities/<name>.json.
Capability load_capability(std::string_view name);

// The origins that `capability`'s remote patterns name exactly, in order and without repeats: a pattern
// with a wildcard in its scheme, host or port names no one origin and is left out.
std::vector<std::string> exact_remote_origins(const Capability& capability);

struct ResolvedGrants {
    zs::CommandGrants granted;
    zs::CommandGrants denied;
    std::map<std::uint64_t, zs::GrantScope> scopes;
};

// "plugin:<service or plugin>|<command>", the service named without "core:"; the bare command for the
// program's own (empty manifest key).
std::string command_key(std::string_view manifest_key, std::string_view command);

// Capabilities in order, their permissions in order, a set standing for its members in the set's order:
// each command a permission allows gets one grant per context of the capability (local content first),
// repeats kept; a permission named with scope entries gives its grants the next scope id, counting from 1.
// Every label and URL pattern is parsed here; one that does not parse, or a permission that does not
// exist, is a panic.
ResolvedGrants resolve_capabilities(std::span<const Capability> capabilities,
                                    const zs::PermissionManifests& manifests,
                                    const zs::PluginPermissions& program);

} // namespace app::manifest
