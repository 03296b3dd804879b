/*
 * Decides whether an update feed's answer offers a newer release for this platform, and extracts
 * it. offered_release limits the text's size, then its nesting with a DepthCheck pass, and only
 * then builds the JSON tree and reads its members through optional_string. The outcome is a
 * release, none when there is nothing newer or the version is unreadable, or an error for an
 * answer that cannot be used. The signature is only parsed here, not verified.
 */
#include "plugins/updater/release.hpp"

#include "platform/core/logger.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace zs::plugins::updater {

namespace {

// A description is a flat object with one object of objects in it.
constexpr std::size_t kMaxDepth = 8;
constexpr std::size_t kMaxUrlBytes = 4096;
constexpr std::size_t kMaxDateBytes = 64;

// Refuses text nested deeper than kMaxDepth, before the recursive parser builds (and later destroys) it.
class DepthCheck final : public nlohmann::json_sax<nlohmann::json> {
public:
    // Returning true lets the parser go on; values that are not containers do not affect the
    // depth.
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return deeper(); }
    bool key(string_t&) override { return true; }
    // The parser reports an end only for a container it has started, so the count cannot drop
    // below zero.
    bool end_object() override { return --m_depth, true; }
    bool start_array(std::size_t) override { return deeper(); }
    bool end_array() override { return --m_depth, true; }
    // Stops reading with m_too_deep still false, which is how the caller tells bad syntax from
    // deep nesting.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

    // Whether reading stopped for the depth rather than for text that is not JSON.
    bool too_deep() const { return m_too_deep; }

private:
    bool deeper() {
        // Counts open containers, not their total: eight nested arrays pass and the ninth stops
        // the parse, while siblings side by side add nothing because each end steps back.
        m_too_deep = ++m_depth > kMaxDepth;
        return !m_too_deep;
    }

    std::size_t m_depth = 0;
    bool m_too_deep = false;
};

// A feed's server that answers with a page of its own (an error or a maintenance page) is common enough
// to be named as such.
std::unexpected<Error> not_json() {
    return fail_message("the update feed's answer is not JSON");
}

std::unexpected<Error> not_a_description(std::string_view why) {
    return fail_message(fmt::format("the update feed's answer is not a release description: {}", why));
}

// The string member `name`, absent or null giving none; any other type is an error.
Result<std::optional<std::string>> optional_string(const nlohmann::json& object, const char* name) {
    // Callers have two layers to test: a failed Result means the wrong type, an empty optional
    // inside a good one means the member is absent or null.
    const auto found = object.find(name);
    if (found == object.end() || found->is_null())
        return std::nullopt;
    if (!found->is_string())
        return not_a_description(fmt::format("\"{}\" is not a string", name));
    return found->get<std::string>();
}

} // namespace

Result<std::optional<Release>> offered_release(std::string_view description, const SemVer& current,
                                               std::string_view platform) {
    if (description.size() > max_description_bytes)
        return not_a_description(fmt::format("larger than {} bytes", max_description_bytes));
    // The parser would take a NUL for the end of the text.
    if (description.find('\0') != std::string_view::npos)
        return not_json();
    DepthCheck depth;
    if (!nlohmann::json::sax_parse(description, &depth))
        return depth.too_deep()
                   ? not_a_description(fmt::format("not JSON nested at most {} levels", kMaxDepth))
                   : not_json();
    // With exceptions turned off, a failed parse gives a discarded value, which is_object refuses
    // as well.
    const auto root = nlohmann::json::parse(description, nullptr, false);
    if (!root.is_object())
        return not_a_description("not a JSON object");

    const auto version_text = optional_string(root, "version");
    if (!version_text)
        return fail(version_text.error());
    if (!*version_text)
        return not_a_description("no \"version\"");
    const auto version = SemVer::parse(**version_text);
    // An unreadable version is logged and treated as no update rather than as an error.
    if (!version) {
        log::warn("zs::updater", "the update feed offers no update: " + version.error().message());
        return std::nullopt;
    }
    // With 1.4.0 running, 1.4.0 and 1.3.9 end here and 1.5.0 goes on. Returning before the other
    // members are read means a feed that offers nothing newer is not refused for lacking a package
    // for this platform.
    if (*version <= current)
        return std::nullopt;

    Release release;
    release.version = *version;
    auto notes = optional_string(root, "notes");
    if (!notes)
        return fail(notes.error());
    release.notes = notes->value_or("");
    auto date = optional_string(root, "pub_date");
    if (!date)
        return fail(date.error());
    // The date is limited in length but not interpreted; it is passed on as text.
    if (*date && (*date)->size() > kMaxDateBytes)
        return not_a_description(fmt::format("\"pub_date\" is longer than {} bytes", kMaxDateBytes));
    release.date = std::move(*date);

    // From here on a newer version is known to exist, so these refusals name it rather than
    // reporting that there is no update.
    const auto no_package = [&](std::string_view why) {
        return fail_message(
            fmt::format("the update feed offers version {} but {}", version->to_string(), why));
    };
    const auto platforms = root.find("platforms");
    if (platforms == root.end() || !platforms->is_object())
        return no_package("no \"platforms\" object");
    const auto entry = platforms->find(platform);
    if (entry == platforms->end())
        return no_package(fmt::format("no package for {}", platform));
    if (!entry->is_object())
        return no_package(fmt::format("its package for {} is not an object", platform));
    auto url = optional_string(*entry, "url");
    if (!url)
        return fail(url.error());
    // The emptiness test must come first, as the other two dereference the optional. The prefix
    // comparison is case-sensitive, and the size limit counts the whole URL.
    if (!*url || !(*url)->starts_with("https://") || (*url)->size() > kMaxUrlBytes)
        return no_package(fmt::format("its package for {} has no https \"url\" of at most {} bytes", platform,
                                      kMaxUrlBytes));
    release.url = std::move(**url);
    auto signature_text = optional_string(*entry, "signature");
    if (!signature_text)
        return fail(signature_text.error());
    if (!*signature_text)
        return no_package(fmt::format("its package for {} has no \"signature\"", platform));
    // A malformed signature refuses the offer here, before anything is downloaded.
    auto signature = Signature::parse_base64(**signature_text);
    if (!signature)
        return fail(signature.error());
    release.signature = std::move(*signature);
    return release;
}

} // namespace zs::plugins::updater
