#pragma once
// What the fakes of one fake backend were asked to do, in order, and the failures a test injects into
// them. Safe from any thread.

#include "platform/core/error.hpp"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zs::testing {

class FakeJournal {
public:
    void record(std::string operation);
    // The injected failure for `operation`, once its turn has come; it is then used up.
    std::optional<Error> take_failure(const std::string& operation);
    // The next operation that starts with the prefix fails, once `passes` such operations have succeeded.
    void fail_next(std::string operation_prefix, Error error, int passes = 0);

    std::vector<std::string> operations() const;
    void clear();

private:
    struct Failure {
        std::string prefix;
        Error error;
        int passes;
    };

    mutable std::mutex m_mutex;
    std::vector<std::string> m_operations;
    std::vector<Failure> m_failures;
};

} // namespace zs::testing
