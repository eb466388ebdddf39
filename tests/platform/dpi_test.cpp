/*
 * Checks that a DPI index is turned into Qt scaling variables, that a value the user has set is
 * kept, and that a selection is logged. The first two tests pass in a map that acts as the
 * environment; the last captures debug lines.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/debug.h"
#include "base/options.h"
#include "platform/dpi.h"
#include "support/capture_sink.h"

namespace {

// Unset names give a null pointer, as getenv does. Both functions hold this object's address, so
// it must outlive the calls it returns.
struct FakeEnv {
    std::map<std::string, std::string> vars;
    vel::platform::EnvCalls calls() {
        return {[this](const char* n) -> const char* {
                    auto it = vars.find(n);
                    return it == vars.end() ? nullptr : it->second.c_str();
                },
                [this](const char* n, const char* v) {
                    vars[n] = v;
                    return 0;
                }};
    }
};

TEST(Dpi, IndexSetsQtScalingBeforeTheApplicationStarts) {
    using Env = std::map<std::string, std::string>;
    struct Case {
        uint32_t index;
        Env expected;
    } cases[] = {
        {0, {}},
        {1, {{"QT_SCALE_FACTOR_ROUNDING_POLICY", "Round"}}},
        {2, {{"QT_SCALE_FACTOR_ROUNDING_POLICY", "RoundPreferFloor"}}},
        {3, {{"QT_SCALE_FACTOR_ROUNDING_POLICY", "PassThrough"}}},
        {4, {{"QT_ENABLE_HIGHDPI_SCALING", "0"}}},
        {5, {}},
    };
    for (const Case& c : cases) {
        FakeEnv env;
        // The return value is the number of variables set: 1 for indexes 1 to 4, and 0 for index 0
        // and for 5, which is out of range.
        EXPECT_EQ(vel::platform::applyDpiAwareness(c.index, env.calls()),
                  static_cast<int>(c.expected.size()))
            << c.index;
        EXPECT_EQ(env.vars, c.expected) << c.index;
    }
}

TEST(Dpi, UsersOwnSettingWins) {
    FakeEnv env;
    env.vars["QT_SCALE_FACTOR_ROUNDING_POLICY"] = "Floor";
    // Index 1 would write Round, but the variable already exists, so nothing is set and 0 comes
    // back.
    EXPECT_EQ(vel::platform::applyDpiAwareness(1, env.calls()), 0);
    EXPECT_EQ(env.vars["QT_SCALE_FACTOR_ROUNDING_POLICY"], "Floor");
}

TEST(Dpi, SelectionWritesItsDebugLines) {
    vel::test::CaptureSink sink;
    vel::ScopedOptions opts;
    vel::LineSink* old = vel::setDebugSink(&sink);
    vel::setDebugOutput(true);
    EXPECT_EQ(vel::platform::selectDpiAwareness(3), 1);
    EXPECT_EQ(vel::platform::selectDpiAwareness(5), 0);
    EXPECT_EQ(vel::platform::selectDpiAwareness(-1), 0);
    // The sink is a local object, so output is switched off and the earlier sink put back before
    // it goes out of scope.
    vel::setDebugOutput(false);
    vel::setDebugSink(old);
    // Each selection logs the index and then its result; a negative index is logged with its sign.
    EXPECT_EQ(sink.lines,
              (std::vector<std::string>{"DPI=3", "SetProcessDpiAwarenessContext(3)=1", "DPI=5",
                                        "SetProcessDpiAwarenessContext(5)=0", "DPI=-1",
                                        "SetProcessDpiAwarenessContext(-1)=0"}));
}

} // namespace
