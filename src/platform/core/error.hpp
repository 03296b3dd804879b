#pragma once
// The error value every fallible operation returns: a readable message, and the OS error number when
// the failure came from the system.

#include <expected>
#include <string>
#include <utility>

namespace zs {

class [[nodiscard]] Error {
public:
    enum class Kind {
        Message,     // a failure described by its text alone
        Os,          // an errno-based failure; message() is "<description> (os error N)"
        UnknownPath, // a per-user directory could not be resolved
    };

    static Error message(std::string text) { return Error(Kind::Message, std::move(text), 0); }
    static Error from_errno(int code);
    static Error unknown_path() { return Error(Kind::UnknownPath, "unknown path", 0); }

    Kind kind() const { return m_kind; }
    const std::string& message() const { return m_message; }
    // The errno value for Kind::Os, 0 otherwise.
    int os_code() const { return m_os_code; }

    bool operator==(const Error&) const = default;

private:
    Error(Kind kind, std::string text, int os_code)
        : m_kind(kind), m_message(std::move(text)), m_os_code(os_code) {}

    Kind m_kind;
    std::string m_message;
    int m_os_code;
};

template <typename T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(Error error) {
    return std::unexpected<Error>(std::move(error));
}
inline std::unexpected<Error> fail_errno(int code) {
    return std::unexpected<Error>(Error::from_errno(code));
}
inline std::unexpected<Error> fail_message(std::string text) {
    return std::unexpected<Error>(Error::message(std::move(text)));
}

// "<description> (os error N)". The description is the C library's untranslated text, so the message does
// not change with the user's locale (strerror would be translated once the toolkit has set the locale).
std::string os_error_text(int code);

} // namespace zs
