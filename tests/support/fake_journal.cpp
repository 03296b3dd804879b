/*
 * Keeps the operations and the injected failures in two lists behind one mutex, which each method
 * holds for its whole body.
 */
#include "support/fake_journal.hpp"

#include <algorithm>

namespace zs::testing {

void FakeJournal::record(std::string operation) {
    std::lock_guard lock(m_mutex);
    m_operations.push_back(std::move(operation));
}

std::optional<Error> FakeJournal::take_failure(const std::string& operation) {
    std::lock_guard lock(m_mutex);
    // The first matching entry decides alone: with "create" queued ahead of "create-menu", a
    // create-menu call is counted against "create".
    auto it = std::find_if(m_failures.begin(), m_failures.end(),
                           [&](const auto& f) { return operation.starts_with(f.prefix); });
    if (it == m_failures.end())
        return std::nullopt;
    if (it->passes > 0) {
        // With passes = 2, two matching calls go through (2 to 1, 1 to 0) and the third fails.
        --it->passes;
        return std::nullopt;
    }
    Error error = it->error;
    m_failures.erase(it);
    return error;
}

void FakeJournal::fail_next(std::string operation_prefix, Error error, int passes) {
    std::lock_guard lock(m_mutex);
    m_failures.push_back({std::move(operation_prefix), std::move(error), passes});
}

std::vector<std::string> FakeJournal::operations() const {
    std::lock_guard lock(m_mutex);
    return m_operations;
}

void FakeJournal::clear() {
    std::lock_guard lock(m_mutex);
    m_operations.clear();
}

} // namespace zs::testing
