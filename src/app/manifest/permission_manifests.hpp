#pragma once
// The permission manifests of the platform's services and plugins, and the program's own commands, from
// the embedded files under config/permissions/ and config/program.json.

#include "platform/ipc/command_authority.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace app::manifest {

// "allow-" or "deny-" and the command with its underscores turned into hyphens.
std::string allow_permission(std::string_view command);
std::string deny_permission(std::string_view command);

// A manifest holding, for every command, its allow- and deny-permission, and a default set of `defaults`
// (none when `defaults` is null). `where` names the source in panics.
zs::PluginPermissions permissions_for_commands(const std::vector<std::string>& commands,
                                               const std::vector<std::string>* defaults,
                                               const std::string& where);

// Every embedded permission manifest by key. Default-set members must name permissions or sets that
// exist, qualified ones in another manifest of the table.
zs::PermissionManifests load_permission_manifests();

// The program's own commands as a manifest without a default set; capabilities name its permissions bare.
zs::PluginPermissions load_program_permissions();

} // namespace app::manifest
