#include "app/cache/cache_settings.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>
#include <nlohmann/json.hpp>

namespace app::cache {

namespace {

enum class Field { Enabled, IntervalHours, Type, LastClearedAt, Unknown };

constexpr std::array<std::string_view, 4> field_names = {"auto_clear_enabled", "auto_clear_interval_hours",
                                                         "auto_clear_type", "last_auto_cleared_at"};

constexpr const char* expected_kind(Field field) {
    switch (field) {
    case Field::Enabled:
        return "a boolean";
    case Field::IntervalHours:
        return "an unsigned 64-bit integer";
    case Field::Type:
        return "a string";
    case Field::LastClearedAt:
        return "a string or null";
    case Field::Unknown:
        break;
    }
    return "any value";
}

// " at line L, column C" for the last of the first `read` bytes of `text`.
std::string where(std::string_view text, std::size_t read) {
    std::string_view before = text.substr(0, read);
    std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    std::size_t line_start = before.rfind('\n');
    std::size_t column = line_start == before.npos ? read : read - line_start - 1;
    return " at line " + std::to_string(line) + ", column " + std::to_string(column);
}

// Hands the text to the JSON reader byte by byte and remembers how far it got, so that a fault found by
// the handler below can say where it lies.
class TrackingIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    TrackingIterator(const char* at, const char** furthest) : m_at(at), m_furthest(furthest) {}
    reference operator*() const { return *m_at; }
    TrackingIterator& operator++() {
        *m_furthest = ++m_at;
        return *this;
    }
    TrackingIterator operator++(int) {
        TrackingIterator before = *this;
        ++*this;
        return before;
    }
    bool operator==(const TrackingIterator& other) const { return m_at == other.m_at; }

private:
    const char* m_at;
    const char** m_furthest;
};

// Receives the JSON reader's events. Depth 1 is inside the top-level object or array, where the settings
// stand; anything deeper belongs to a skipped value and is only counted, never held.
class SettingsHandler {
public:
    SettingsHandler(std::string_view text, const char** furthest) : m_text(text), m_furthest(furthest) {}

    CacheSettings& settings() { return m_settings; }
    std::string& error() { return m_error; }

    bool null() {
        return scalar("null", [&] {
            if (m_field != Field::LastClearedAt)
                return false;
            m_settings.last_auto_cleared_at.reset();
            return true;
        });
    }
    bool boolean(bool value) {
        return scalar("a boolean", [&] {
            if (m_field != Field::Enabled)
                return false;
            m_settings.auto_clear_enabled = value;
            return true;
        });
    }
    bool number_unsigned(std::uint64_t value) {
        return scalar("an integer", [&] {
            if (m_field != Field::IntervalHours)
                return false;
            m_settings.auto_clear_interval_hours = value;
            return true;
        });
    }
    // The reader reports -0 and every negative integer here, and a fraction, an exponent or an integer
    // beyond 64 bits as a float: none of them is an interval.
    bool number_integer(std::int64_t) { return scalar("an integer with a minus sign", refuse); }
    bool number_float(double, const std::string& text) {
        bool whole = text.find_first_of(".eE") == std::string::npos;
        return scalar(whole ? "an integer beyond 64 bits" : "a number with a fraction or exponent", refuse);
    }
    bool string(std::string& value) {
        return scalar("a string", [&] {
            if (m_field == Field::Type)
                m_settings.auto_clear_type = std::move(value);
            else if (m_field == Field::LastClearedAt)
                m_settings.last_auto_cleared_at = std::move(value);
            else
                return false;
            return true;
        });
    }
    bool binary(nlohmann::json::binary_t&) { return scalar("binary data", refuse); }

    bool start_object(std::size_t) { return open("an object", Form::Object); }
    bool start_array(std::size_t) { return open("an array", Form::Array); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(std::string& name) {
        if (m_depth != 1)
            return true;
        m_pending = Field::Unknown;
        for (std::size_t i = 0; i < field_names.size(); ++i) {
            if (name == field_names[i]) {
                if (m_given[i])
                    return fail("duplicate field `" + name + "`");
                m_given[i] = true;
                m_pending = static_cast<Field>(i);
            }
        }
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        // Drop the library's "[json.exception.parse_error.N] " tag; the rest says what and where.
        std::string_view what = e.what();
        if (auto tag_end = what.find("] "); !what.empty() && what[0] == '[' && tag_end != what.npos)
            what.remove_prefix(tag_end + 2);
        m_error = what;
        return false;
    }

private:
    enum class Form { None, Object, Array };

    // The field that a value at depth 1 belongs to: named by the last key, or by its position.
    bool next_field(Field& field) {
        if (m_form == Form::Object) {
            field = m_pending;
            return true;
        }
        if (m_position >= field_names.size())
            return fail("invalid length: expected at most 4 elements for struct CacheSettings");
        field = static_cast<Field>(m_position++);
        return true;
    }

    static bool refuse() { return false; }

    // A value that is no container: stored when it belongs to a field and `store` takes it.
    template <typename Store>
    bool scalar(const char* found, Store store) {
        if (m_depth == 0)
            return fail(std::string("invalid type: ") + found + ", expected struct CacheSettings");
        if (m_depth > 1)
            return true;
        if (!next_field(m_field))
            return false;
        return m_field == Field::Unknown || store() || wrong_type(found);
    }

    bool open(const char* found, Form form) {
        if (m_depth == 0) {
            m_form = form;
            m_depth = 1;
            return true;
        }
        if (m_depth == 1) {
            if (!next_field(m_field))
                return false;
            if (m_field != Field::Unknown)
                return wrong_type(found);
        }
        ++m_depth;
        return true;
    }

    bool close() {
        --m_depth;
        return true;
    }

    bool wrong_type(const char* found) {
        return fail(std::string("invalid type: ") + found + ", expected " + expected_kind(m_field) +
                    " for `" + std::string(field_names[static_cast<std::size_t>(m_field)]) + "`");
    }

    bool fail(std::string what) {
        // The reader has read one byte past the value at most.
        m_error = std::move(what) + where(m_text, static_cast<std::size_t>(*m_furthest - m_text.data()));
        return false;
    }

    std::string_view m_text;
    const char** m_furthest;
    CacheSettings m_settings;
    std::string m_error;
    Form m_form = Form::None;
    std::size_t m_depth = 0;
    std::size_t m_position = 0;
    std::array<bool, 4> m_given{};
    Field m_pending = Field::Unknown;
    Field m_field = Field::Unknown;
};

} // namespace

zs::Result<CacheSettings> parse_cache_settings(std::string_view text) {
    // The JSON reader would skip a UTF-8 byte-order mark by itself, and it takes a NUL byte for the end of
    // the text, so what follows one would go unread. Neither belongs in the file.
    if (text.starts_with("\xEF\xBB\xBF"))
        return zs::fail_message("invalid type: a byte-order mark, expected struct CacheSettings" +
                                where(text, 1));
    if (auto nul = text.find('\0'); nul != text.npos)
        return zs::fail_message("invalid character: a NUL byte" + where(text, nul + 1));
    const char* furthest = text.data();
    SettingsHandler handler(text, &furthest);
    TrackingIterator first(text.data(), &furthest);
    TrackingIterator last(text.data() + text.size(), &furthest);
    if (!nlohmann::json::sax_parse(first, last, &handler))
        return zs::fail_message(std::move(handler.error()));
    return std::move(handler.settings());
}

} // namespace app::cache
