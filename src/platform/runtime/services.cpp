#include "platform/runtime/services.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace zs {

Services::~Services() {
    // A later service may use an earlier one as it goes.
    for (auto type = m_provided.rbegin(); type != m_provided.rend(); ++type) {
        std::shared_ptr<void> service;
        {
            std::unique_lock lock(m_mutex);
            auto found = m_services.find(*type);
            service = std::move(found->second);
            m_services.erase(found);
        }
        service.reset(); // outside the lock: it may look its neighbours up as it goes
    }
}

Result<void> Services::add(std::type_index type, std::string_view name, std::shared_ptr<void> service) {
    if (!service)
        return fail_message("no " + std::string(name) + " service to provide");
    std::unique_lock lock(m_mutex);
    if (!m_services.emplace(type, std::move(service)).second)
        return fail_message("a " + std::string(name) + " service is already provided");
    m_provided.push_back(type);
    return {};
}

std::shared_ptr<void> Services::lookup(std::type_index type) const {
    std::shared_lock lock(m_mutex);
    auto found = m_services.find(type);
    return found == m_services.end() ? nullptr : found->second;
}

void* Services::require(std::type_index type, std::string_view name) const {
    // Never removed: the pointer stays good for as long as the registry.
    if (auto service = lookup(type))
        return service.get();
    std::fprintf(stderr, "the backend provides no %.*s service\n", static_cast<int>(name.size()),
                 name.data());
    std::abort();
}

} // namespace zs
