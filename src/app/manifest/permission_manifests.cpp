/*
 * Builds permission tables from lists of command names. Each command yields an allow rule and a
 * deny rule through permissions_for_commands, which serves both the embedded manifests and the
 * program's own commands. load_permission_manifests first fills the whole table and only then
 * checks the default sets, because their members may refer to other manifests.
 */
#include "app/manifest/permission_manifests.hpp"

#include "app/manifest/config_reader.hpp"
#include "config/embedded_files.hpp"

#include <algorithm>
#include <fmt/format.h>

namespace app::manifest {

namespace {

// Hyphens are refused here, which keeps hyphenated one-to-one: "read_file" becomes "read-file",
// and no other accepted name can produce the same id.
bool is_command_name(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
}

std::string hyphenated(std::string_view command) {
    std::string out(command);
    std::replace(out.begin(), out.end(), '_', '-');
    return out;
}

void add_rule(zs::PluginPermissions& manifest, zs::PermissionRule rule, const std::string& where) {
    // Copied before the rule is moved, because the panic message still needs the id when the
    // insertion fails. A command listed twice ends up here.
    auto id = rule.identifier;
    if (!manifest.permissions.emplace(id, std::move(rule)).second)
        panic(fmt::format("{}: permission {} defined twice", where, id));
}

// A set member: a permission or set of the same manifest, or "<key>:<identifier>" of another one.
void check_member(const zs::PermissionManifests& table, const std::string& key, const std::string& member) {
    // Without a colon the owner is the manifest's own key. Otherwise the last colon splits the
    // name, so "core:window:default" looks for "default" in "core:window".
    auto colon = member.rfind(':');
    std::string_view owner =
        colon == std::string::npos ? std::string_view(key) : std::string_view(member).substr(0, colon);
    std::string_view id =
        colon == std::string::npos ? std::string_view(member) : std::string_view(member).substr(colon + 1);
    auto manifest = table.find(owner);
    bool found = manifest != table.end() &&
                 ((id == "default" && manifest->second.default_set) ||
                  manifest->second.permissions.contains(id) || manifest->second.sets.contains(id));
    if (!found)
        panic(fmt::format("permission manifest {}: default set names unknown permission {}", key, member));
}

} // namespace

std::string allow_permission(std::string_view command) {
    return "allow-" + hyphenated(command);
}

std::string deny_permission(std::string_view command) {
    return "deny-" + hyphenated(command);
}

zs::PluginPermissions permissions_for_commands(const std::vector<std::string>& commands,
                                               const std::vector<std::string>* defaults,
                                               const std::string& where) {
    zs::PluginPermissions manifest;
    for (const auto& command : commands) {
        if (!is_command_name(command))
            panic(fmt::format("{}: \"{}\" is not a lower_snake_case command name", where, command));
        zs::PermissionRule allow, deny;
        allow.identifier = allow_permission(command);
        allow.commands_allow = {command};
        deny.identifier = deny_permission(command);
        deny.commands_deny = {command};
        add_rule(manifest, std::move(allow), where);
        add_rule(manifest, std::move(deny), where);
    }
    // An empty list still creates a default set, one that grants nothing; only a null pointer
    // leaves it out. The members are not checked here.
    if (defaults)
        manifest.default_set =
            zs::PermissionSet{.identifier = "default", .description = "", .permissions = *defaults};
    return manifest;
}

zs::PermissionManifests load_permission_manifests() {
    zs::PermissionManifests table;
    for (const auto& file : config::embedded_files()) {
        if (!file.name.starts_with("permissions/"))
            continue;
        std::string where = fmt::format("config/{}", file.name);
        auto json = load_config_json(file.name);
        ObjectReader reader(json, where);
        auto key = reader.string("key");
        auto commands = reader.strings("commands");
        auto defaults = reader.strings("default");
        reader.finish();
        if (key.empty())
            panic(fmt::format("{}: empty key", where));
        if (!table.emplace(key, permissions_for_commands(commands, &defaults, where)).second)
            panic(fmt::format("{}: a second manifest with key {}", where, key));
    }
    // Runs after all files are loaded, since a member may name a manifest that comes later in the
    // file list. Dereferencing default_set relies on the loop above passing a non-null list for
    // each manifest.
    for (const auto& [key, manifest] : table)
        for (const auto& member : manifest.default_set->permissions)
            check_member(table, key, member);
    return table;
}

// With no default set, a capability that names a bare "default" finds neither a set nor a
// permission and panics in Resolver. Any key besides "commands" in the file is refused by finish.
zs::PluginPermissions load_program_permissions() {
    auto json = load_config_json("program.json");
    ObjectReader reader(json, "config/program.json");
    auto commands = reader.strings("commands");
    reader.finish();
    return permissions_for_commands(commands, nullptr, "config/program.json");
}

} // namespace app::manifest
