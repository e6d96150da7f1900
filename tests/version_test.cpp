// The version: the header's macros carry the project's version, and the library linked in
// reports the same.
#include "vak.h"

#include <gtest/gtest.h>

#include <stdio.h>

#include <string>

TEST(Version, HeaderCarriesTheProjectVersion) {
    std::string header = std::to_string(VAK_VERSION_MAJOR) + "." +
                         std::to_string(VAK_VERSION_MINOR) + "." +
                         std::to_string(VAK_VERSION_PATCH);
    EXPECT_EQ(header, VAK_PROJECT_VERSION);
}

TEST(Version, LibraryCountsItAsMajorMinorPatchInOneNumber) {
    unsigned major, minor, patch;
    ASSERT_EQ(sscanf(VAK_PROJECT_VERSION, "%u.%u.%u", &major, &minor, &patch), 3);
    EXPECT_EQ(vakVersion(), major * 10000 + minor * 100 + patch);
    EXPECT_EQ(vakVersion(), uint32_t(VAK_VERSION));
}
