/*
 * Checks that Windows and Linux path forms are mapped below a base folder, where drive letters,
 * outer blanks and closing backslashes vanish and absolute Linux paths stay unchanged.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/paths.h"

TEST(MapUserPath, WindowsAndLinuxForms) {
    // Fixes the home folder so that the "~" case has a known result.
    setenv("HOME", "/home/site", 1);
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"\\VEL", "/w/VEL"},
        {"C:\\VEL\\Logs", "/w/VEL/Logs"},
        {"d:\\", "/w"},
        {"/var/lib/vel", "/var/lib/vel"},
        {"logs\\site", "/w/logs/site"},
        {"~/vel", "/home/site/vel"},
        {"", "/w"},
        {"  \\VEL  ", "/w/VEL"},
        {"\\My Logs\\VEL", "/w/My Logs/VEL"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vel::platform::mapUserPath(c.in, "/w"), c.out) << c.in;
}
