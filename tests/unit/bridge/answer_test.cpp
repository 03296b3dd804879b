/*
 * Checks how InvokeResponse turns values, ready JSON text and error messages into an ok flag and
 * the JSON text that goes with it.
 */
#include "platform/ipc/invoke.hpp"

#include <gtest/gtest.h>

namespace {

TEST(InvokeResponse, IsCompactJsonAndReplacesIllFormedUtf8) {
    struct Case {
        zs::InvokeResponse response;
        bool ok;
        std::string json;
    };
    // An object made from a value is written with its keys sorted, so b, a comes out as a, b;
    // success_json text keeps its own order. In the file name, E9 and FF are replaced separately,
    // giving two U+FFFD.
    const std::vector<Case> cases{
        {zs::InvokeResponse::success(nullptr), true, "null"},
        {zs::InvokeResponse::success(false), true, "false"},
        {zs::InvokeResponse::success({{"b", 1}, {"a", "x"}}), true, R"({"a":"x","b":1})"},
        {zs::InvokeResponse::success_json(R"({"b":1,"a":2})"), true, R"({"b":1,"a":2})"},
        {zs::InvokeResponse::error("Main window not found"), false, R"("Main window not found")"},
        // A file name that is not UTF-8, in a message and in a value: each bad byte becomes U+FFFD.
        {zs::InvokeResponse::error("No such file: /tmp/caf\xe9\xff.json"), false,
         "\"No such file: /tmp/caf\xEF\xBF\xBD\xEF\xBF\xBD.json\""},
        {zs::InvokeResponse::success({{"name", "a\xc3"}}), true, "{\"name\":\"a\xEF\xBF\xBD\"}"},
        {zs::InvokeResponse::error("quote \" and \n line"), false, R"("quote \" and \n line")"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.response.ok, c.ok) << c.json;
        EXPECT_EQ(c.response.json, c.json);
    }
}

} // namespace
