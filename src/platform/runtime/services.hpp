#pragma once
// The application's platform services, keyed by their interface type: the backend provides its own when it
// is created (event loop, application info, windows, web views, menus, status items), and plugins may
// provide more while they are initialised (the autostart plugin's launch-at-login service). A service is
// provided once and stays until the registry goes, which lets go of them in the reverse order of their
// provision. Safe from any thread.
//
// A service type names itself for messages: `static constexpr std::string_view service_name`.

#include "platform/core/error.hpp"

#include <concepts>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <vector>

namespace zs {

template <typename T>
concept PlatformService = requires {
    { T::service_name } -> std::convertible_to<std::string_view>;
};

class Services {
public:
    Services() = default;
    ~Services();
    Services(const Services&) = delete;
    Services& operator=(const Services&) = delete;

    // Fails when a service of this type is already provided: nothing replaces one silently. The type is
    // always named (provide<AutostartService>(...)), so an implementation is never keyed by its own type.
    template <PlatformService T>
    Result<void> provide(std::type_identity_t<std::shared_ptr<T>> service) {
        return add(typeid(T), T::service_name, std::move(service));
    }

    // The service of this type, or null when none is provided.
    template <PlatformService T>
    std::shared_ptr<T> find() const {
        return std::static_pointer_cast<T>(lookup(typeid(T)));
    }

    // For the services every backend provides: the process ends with a message naming the missing one,
    // which only a backend that forgot one can cause.
    template <PlatformService T>
    T& get() const {
        return *static_cast<T*>(require(typeid(T), T::service_name));
    }

private:
    Result<void> add(std::type_index type, std::string_view name, std::shared_ptr<void> service);
    std::shared_ptr<void> lookup(std::type_index type) const;
    void* require(std::type_index type, std::string_view name) const;

    mutable std::shared_mutex m_mutex;
    std::map<std::type_index, std::shared_ptr<void>> m_services;
    std::vector<std::type_index> m_provided; // in the order of provision
};

} // namespace zs
