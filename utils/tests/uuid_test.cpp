/*
 * Checks that UuidV4 text has 36 lowercase hex characters with dashes at the canonical positions,
 * version digit 4 and variant digit 8, 9, a or b; that 200 new values are all distinct; and that a
 * copy gives the same text.
 */
#include "utils/uuid.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(UuidV4, TextHasTheCanonicalShapeWithVersionAndVariant) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string text = utils::uuid::UuidV4().toString();
        ASSERT_EQ(text.size(), 36u) << text;
        for (std::size_t pos = 0; pos < text.size(); ++pos) {
            if (pos == 8 || pos == 13 || pos == 18 || pos == 23) {
                ASSERT_EQ(text[pos], '-') << text;
            } else {
                ASSERT_NE(std::string("0123456789abcdef").find(text[pos]), std::string::npos) << text;
            }
        }
        EXPECT_EQ(text[14], '4') << text;
        // The variant nibble's top two bits are 10, so only 8, 9, a or b can appear here.
        EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos) << text;
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 200u) << "identifiers repeat";
}

TEST(UuidV4, CopyKeepsTheValue) {
    const utils::uuid::UuidV4 original;
    const utils::uuid::UuidV4 copy = original;
    EXPECT_EQ(copy.toString(), original.toString());
}

}  // namespace
