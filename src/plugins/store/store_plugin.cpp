/*
 * Registers the page's store commands and keeps the table of loaded stores that they share. The
 * pool passes a call through serve, which reads the arguments, runs the command and sends its one
 * answer; serve_store also finds the store by its id and arranges an automatic save after a
 * change. A page must load a store first, since the other commands, apart from get_store, need the
 * id that load gives. The table's lock covers only lookups and insertions, so reading and saving
 * files happen outside it. At exit every store in the table is saved.
 */
#include "plugins/store/store_plugin.hpp"

#include "platform/core/logger.hpp"
#include "plugins/store/store.hpp"
#include "plugins/store/store_limits.hpp"
#include "plugins/store/store_name.hpp"

#include <cstdint>
#include <exception>
#include <fmt/format.h>
#include <map>
#include <mutex>
#include <vector>

namespace zs::plugins {

using store::Store;
using Answer = Result<nlohmann::json>;

namespace {

constexpr std::string_view log_target = "zs::store";

// Read by both load and get_store, so a name is held to the same rules whether it is being loaded
// or looked up.
struct PathArgs {
    std::string path;
    static PathArgs read(ArgumentReader& args) {
        PathArgs read{.path = args.required<std::string>("path")};
        if (auto problem = store::store_name_problem(read.path))
            args.refuse("path", *problem);
        return read;
    }
};

struct LoadOptions {
    nlohmann::json defaults; // null or an object
    std::optional<std::chrono::milliseconds> auto_save;
    static LoadOptions read(ArgumentReader& args) {
        LoadOptions read{.defaults = args.optional<nlohmann::json>("defaults", nullptr), .auto_save = {}};
        if (!read.defaults.is_null() && !read.defaults.is_object())
            args.refuse("defaults", "must be an object");
        const auto auto_save = args.optional<nlohmann::json>("auto_save", nullptr);
        const std::int64_t longest = store::max_auto_save_delay.count();
        // True gives 100 ms, while false and null leave automatic saving off. 0 is not the same as
        // false: it sets a delay of no length. 60000 is the largest number taken, and a fraction
        // such as 1.5 is refused.
        if (auto_save.is_boolean()) {
            if (auto_save.get<bool>())
                read.auto_save = store::default_auto_save_delay;
        } else if (auto_save.is_number_integer() && auto_save.get<std::int64_t>() >= 0 &&
                   auto_save.get<std::int64_t>() <= longest) {
            // An unsigned number too large for the signed type turns negative in get, so the test
            // for at least 0 refuses it as well.
            read.auto_save = std::chrono::milliseconds(auto_save.get<std::int64_t>());
        } else if (!auto_save.is_null()) {
            args.refuse("auto_save", fmt::format("must be a boolean or an integer from 0 to {}", longest));
        }
        return read;
    }
};

struct LoadArgs {
    std::string path;
    LoadOptions options;
    static LoadArgs read(ArgumentReader& args) {
        // Goes through PathArgs to have the name checked before the options are read.
        PathArgs path = PathArgs::read(args);
        return {.path = std::move(path.path),
                .options = args.optional<LoadOptions>("options", LoadOptions{})};
    }
};

// For the commands that need nothing but the store.
struct RidArgs {
    std::uint32_t rid = 0;
    static RidArgs read(ArgumentReader& args) { return {.rid = args.required<std::uint32_t>("rid")}; }
};

struct KeyArgs {
    std::uint32_t rid = 0;
    std::string key;
    static KeyArgs read(ArgumentReader& args) {
        return {.rid = args.required<std::uint32_t>("rid"), .key = args.required<std::string>("key")};
    }
};

struct SetArgs {
    std::uint32_t rid = 0;
    std::string key;
    nlohmann::json value;
    static SetArgs read(ArgumentReader& args) {
        return {.rid = args.required<std::uint32_t>("rid"),
                .key = args.required<std::string>("key"),
                .value = args.required<nlohmann::json>("value")};
    }
};

// The only place where a result becomes a reply: the page gets either the value or the error's
// message, never both.
void answer(const CommandCall& call, const Answer& answer) {
    if (answer)
        call.resolver.resolve(*answer);
    else
        call.resolver.reject(answer.error().message());
}

// One save a while after the first change since the last save; later changes ride along with it.
void schedule_auto_save(const AppHandle& app, const std::shared_ptr<Store>& store) {
    // The order matters: a store without automatic saving must not be claimed. The claim lets one
    // of several changes start the timer, and the calls that fail to get it leave without starting
    // another.
    if (!store->auto_save() || !store->claim_auto_save())
        return;
    // The timer holds the store weakly, so a pending save does not keep it alive; when the store
    // is gone the task does nothing. No page waits for this save, so a failure can only be logged.
    app.spawn_after(*store->auto_save(), [weak = std::weak_ptr<Store>(store)] {
        if (auto held = weak.lock())
            if (auto saved = held->save(); !saved)
                log::warn(log_target, "automatic save failed: " + saved.error().message());
    });
}

} // namespace

// The loaded stores by id and by name; ids are never reused.
class StorePlugin::Stores {
public:
    // Loading a name twice gives the same id, and the options of the second call are then ignored.
    // The table is checked before the file is read, to answer early, and once more afterwards,
    // because the lock is not held in between.
    Result<std::uint32_t> load(const AppHandle& app, const std::string& name, LoadOptions options) {
        const std::string prefix = "cannot load store " + name + ": ";
        {
            std::lock_guard lock(m_mutex);
            if (auto found = m_ids.find(name); found != m_ids.end())
                return found->second;
            if (m_by_id.size() >= store::max_loaded_stores)
                return fail_message(prefix + full());
        }
        // Defaults left out arrive as null, which gives an empty set of entries here.
        auto defaults = store::entries_of(std::move(options.defaults));
        if (!defaults)
            return fail_message(prefix + defaults.error().message());
        const store::Totals totals = store::totals_of(*defaults);
        // Checked before the disk is touched. Two entries of 5 bytes, as in {"a":1,"b":2}, come to
        // 2 + 10 + 1 = 13 bytes. Exactly max_store_bytes is still accepted.
        if (store::store_text_bytes(defaults->size(), totals.entry_text) > store::max_store_bytes)
            return fail_message(
                prefix + fmt::format("its defaults would be larger than {} bytes", store::max_store_bytes));
        auto directory = app.path().app_data_dir();
        if (!directory)
            return fail_message(prefix + directory.error().message());
        // Read without the table's lock: a large file must not hold up the other stores' commands.
        auto loaded = Store::load(
            *directory, name, {.defaults = std::move(*defaults), .auto_save = options.auto_save}, m_budget);
        if (!loaded)
            return fail(loaded.error());

        // Taken after `loaded` is declared, so a copy that lost the race is destroyed only once
        // the lock is released.
        std::lock_guard lock(m_mutex);
        if (auto found = m_ids.find(name); found != m_ids.end())
            return found->second; // loaded meanwhile by another call: that one counts
        // Counted again because several loads can pass the first check together. With 31 stores in
        // the table, two loads of new names both get this far, but only the first one to lock is
        // added.
        if (m_by_id.size() >= store::max_loaded_stores)
            return fail_message(prefix + full());
        // Ids start at 1, so 0, the default of the argument structs, never names a store.
        const std::uint32_t id = ++m_last_id;
        m_by_id.emplace(id, std::move(*loaded));
        m_ids.emplace(name, id);
        return id;
    }

    std::optional<std::uint32_t> id_of(std::string_view name) const {
        std::lock_guard lock(m_mutex);
        auto found = m_ids.find(name);
        return found == m_ids.end() ? std::nullopt : std::optional(found->second);
    }

    // Hands out shared ownership, so the caller works on the store after the table's lock is
    // released and a slow command on one store does not block lookups of another.
    Result<std::shared_ptr<Store>> find(std::uint32_t id) const {
        std::lock_guard lock(m_mutex);
        auto found = m_by_id.find(id);
        if (found == m_by_id.end())
            return fail_message(fmt::format("no loaded store has the id {}", id));
        return found->second;
    }

    // A snapshot: the caller can save each store without holding the lock, and stores added later
    // are not in it.
    std::vector<std::shared_ptr<Store>> all() const {
        std::lock_guard lock(m_mutex);
        std::vector<std::shared_ptr<Store>> all;
        for (const auto& [id, loaded] : m_by_id)
            all.push_back(loaded);
        return all;
    }

private:
    static std::string full() {
        return fmt::format("{} stores are loaded already", store::max_loaded_stores);
    }

    // Guards the two maps and the last id, not the content of the stores.
    mutable std::mutex m_mutex;
    // Both maps grow together in load and nothing is erased from either, so each id in m_ids has
    // its store here.
    std::map<std::uint32_t, std::shared_ptr<Store>> m_by_id;
    std::map<std::string, std::uint32_t, std::less<>> m_ids;
    std::uint32_t m_last_id = 0;
    // One budget of max_stores_memory handed to every store loaded through this table, so the
    // limit applies to their sum and not to each of them.
    const std::shared_ptr<store::MemoryBudget> m_budget =
        std::make_shared<store::MemoryBudget>(store::max_stores_memory);
};

namespace {

// Tells serve_store whether a successful command should lead to an automatic save.
enum class Change { None, Made };

// Args is both the type that is read from the call and the type that `run` takes. A command
// returns its Answer and leaves the replying to this wrapper.
template <typename Args, typename Run>
Result<void> serve(const PluginContext& context, std::string_view command, Run run) {
    return context.commands.add<Args>(context.key(command), CommandThread::Pool,
                                      [run = std::move(run)](const CommandCall& call, Args args) {
                                          answer(call, run(call, std::move(args)));
                                      });
}

// A command on the loaded store that the argument `rid` names.
template <typename Args, typename Act>
Result<void> serve_store(const PluginContext& context, const std::shared_ptr<StorePlugin::Stores>& stores,
                         std::string_view command, Change change, Act act) {
    // The handler keeps its own share of the table, so it stays usable when the plugin object is
    // gone.
    return serve<Args>(context, command, [stores, change, act](const CommandCall& call, Args args) -> Answer {
        auto found = stores->find(args.rid);
        if (!found)
            return fail(found.error());
        Answer answered = act(**found, std::move(args));
        // Success is what counts, not whether anything differs: a delete that answers false gets
        // here too. A failed command schedules nothing.
        if (answered && change == Change::Made)
            schedule_auto_save(call.app, *found);
        return answered;
    });
}

// For commands with nothing to tell: success becomes null.
Answer done(Result<void> result) {
    if (!result)
        return fail(result.error());
    return nullptr;
}

} // namespace

StorePlugin::StorePlugin() : m_stores(std::make_shared<Stores>()) {}

StorePlugin::~StorePlugin() = default;

Result<void> StorePlugin::init(const PluginContext& context) {
    // A local copy for the lambdas to capture; capturing `this` would tie them to the plugin's
    // lifetime.
    const std::shared_ptr<Stores> stores = m_stores;
    std::vector<Result<void>> added;
    added.push_back(
        serve<LoadArgs>(context, "load", [stores](const CommandCall& call, LoadArgs args) -> Answer {
            auto id = stores->load(call.app, args.path, std::move(args.options));
            if (!id)
                return fail(id.error());
            return *id;
        }));
    added.push_back(
        serve<PathArgs>(context, "get_store", [stores](const CommandCall&, PathArgs args) -> Answer {
            // Never loads anything: a name that is not in the table answers null.
            auto id = stores->id_of(args.path);
            return id ? nlohmann::json(*id) : nlohmann::json(nullptr);
        }));
    added.push_back(
        serve_store<SetArgs>(context, stores, "set", Change::Made, [](Store& store, SetArgs args) {
            return done(store.set(std::move(args.key), std::move(args.value)));
        }));
    added.push_back(
        serve_store<KeyArgs>(context, stores, "get", Change::None, [](Store& store, KeyArgs args) {
            // A missing key and a stored null both answer null; a page tells them apart with
            // "has".
            return Answer(store.get(args.key).value_or(nullptr));
        }));
    added.push_back(
        serve_store<KeyArgs>(context, stores, "has", Change::None,
                             [](Store& store, KeyArgs args) { return Answer(store.has(args.key)); }));
    added.push_back(
        serve_store<KeyArgs>(context, stores, "delete", Change::Made,
                             [](Store& store, KeyArgs args) { return Answer(store.remove(args.key)); }));
    added.push_back(serve_store<RidArgs>(context, stores, "clear", Change::Made, [](Store& store, RidArgs) {
        store.clear();
        return Answer(nullptr);
    }));
    added.push_back(serve_store<RidArgs>(context, stores, "reset", Change::Made,
                                         [](Store& store, RidArgs) { return done(store.reset()); }));
    added.push_back(serve_store<RidArgs>(context, stores, "keys", Change::None,
                                         [](Store& store, RidArgs) { return Answer(store.keys()); }));
    added.push_back(serve_store<RidArgs>(context, stores, "values", Change::None,
                                         [](Store& store, RidArgs) { return Answer(store.values()); }));
    added.push_back(serve_store<RidArgs>(context, stores, "entries", Change::None,
                                         [](Store& store, RidArgs) { return Answer(store.entries()); }));
    added.push_back(serve_store<RidArgs>(context, stores, "length", Change::None,
                                         [](Store& store, RidArgs) { return Answer(store.length()); }));
    added.push_back(serve_store<RidArgs>(context, stores, "reload", Change::None,
                                         [](Store& store, RidArgs) { return done(store.reload()); }));
    added.push_back(serve_store<RidArgs>(context, stores, "save", Change::None,
                                         [](Store& store, RidArgs) { return done(store.save()); }));
    // Looked at only after every registration was tried; the first failure in the order above is
    // the one returned.
    for (auto& result : added)
        if (!result)
            return result;
    return {};
}

void StorePlugin::on_exit(const AppHandle&) {
    // Works on the snapshot from all(), so the table is not locked while files are written. A save
    // can fail through its result or by throwing, and both ways end in the log so that the loop
    // goes on.
    for (const auto& loaded : m_stores->all()) {
        // One store that cannot be saved must not keep the others from it, nor the exit from going on.
        try {
            if (auto saved = loaded->save(); !saved)
                log::error(log_target, "saving at exit failed: " + saved.error().message());
        } catch (const std::exception& e) {
            log::error(log_target, "saving store " + loaded->name() + " at exit failed: " + e.what());
        }
    }
}

} // namespace zs::plugins
