/*
 * Finds members, names their paths, records the first failure and reduces JSON numbers to 64-bit
 * integers for the header's templates. Nested readers write to the outermost reader's failure
 * slot, so a failure at any depth stops later lookups at every level.
 */
#include "platform/runtime/argument_reader.hpp"

#include <cmath>
#include <fmt/format.h>

namespace zs {

// m_failure points into this same object, so a copied reader would report into the original's
// slot.
ArgumentReader::ArgumentReader(std::string_view command, const nlohmann::json& arguments)
    : m_command(command), m_object(&arguments), m_failure(&m_own_failure) {}

// `path` already carries the parent's prefix: "options.size" becomes "options.size." with nothing
// else prepended.
ArgumentReader::ArgumentReader(ArgumentReader& parent, const std::string& path, const nlohmann::json& object)
    : m_command(parent.m_command), m_prefix(path + "."), m_object(&object), m_failure(parent.m_failure) {}

const nlohmann::json* ArgumentReader::member(std::string_view name) const {
    if (failed() || !m_object->is_object())
        return nullptr;
    auto found = m_object->find(name);
    return found == m_object->end() ? nullptr : &*found;
}

std::string ArgumentReader::path_of(std::string_view name) const {
    return m_prefix + std::string(name);
}

void ArgumentReader::fail(const std::string& path, std::string_view problem) {
    if (!failed())
        *m_failure = Error::message(fmt::format("Command {}: argument '{}' {}", m_command, path, problem));
}

bool ArgumentReader::mistyped(const std::string& path, std::string_view expected) {
    fail(path, fmt::format("must be {}", expected));
    return false;
}

void ArgumentReader::refuse(std::string_view name, std::string_view requirement) {
    fail(path_of(name), requirement);
}

void ArgumentReader::refuse_longer(std::string_view name, const std::optional<std::string>& text,
                                   std::size_t bound) {
    if (text && text->size() > bound)
        refuse(name, "must be at most " + std::to_string(bound) + " bytes");
}

std::optional<ArgumentReader::Whole> ArgumentReader::whole_number(const nlohmann::json& value) {
    // Tested first because is_number_integer also holds for unsigned values, and those above
    // 2^63-1 would not survive the int64 read.
    if (value.is_number_unsigned())
        return Whole{.negative = false, .below_zero = 0, .from_zero = value.get<std::uint64_t>()};
    if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        if (number >= 0)
            return Whole{.negative = false, .below_zero = 0, .from_zero = static_cast<std::uint64_t>(number)};
        return Whole{.negative = true, .below_zero = number, .from_zero = 0};
    }
    if (!value.is_number_float())
        return std::nullopt;
    // A page's numbers are doubles: 1e21 arrives as a float and still names a whole number.
    const double number = value.get<double>();
    // 3.0 passes; 2.5 truncates to 2 and is refused, as are NaN and the infinities.
    if (!std::isfinite(number) || std::trunc(number) != number)
        return std::nullopt;
    if (number >= 0) {
        // 2^64 is one past the largest uint64, and casting an out-of-range double is undefined.
        if (number >= 0x1p64)
            return std::nullopt;
        return Whole{.negative = false, .below_zero = 0, .from_zero = static_cast<std::uint64_t>(number)};
    }
    // -2^63 itself fits int64 exactly, so only values below it are refused.
    if (number < -0x1p63)
        return std::nullopt;
    return Whole{.negative = true, .below_zero = static_cast<std::int64_t>(number), .from_zero = 0};
}

} // namespace zs
