// The work budget of one search pays for what the scans actually covered: lookahead checks at every
// position of a long text, and back-reference searches on ordinary lines, end with their answer
// instead of ARE_ERR_NO_MEMORY.
#include <string>

#include <gtest/gtest.h>

#include "are_both.h"
#include "regex/are.h"
#include "support/strings.h"

using namespace Zorv;

namespace {

// A lookahead checked at every position: each check scans a character or two, so sizes whose
// checks together would have been charged the rest of the text each time stay within the budget.
TEST(AreBudget, LookaheadChecksAtEveryPositionStayWithinTheBudget) {
    struct Case {
        const char* pattern;
        std::string text;
        std::pair<int64_t, int64_t> match; // (-1, -1): no match
    };
    const std::string xc = ZorvTest::Repeated("xc", 3156);
    const Case cases[] = {
        {"(?=b)c", xc, {-1, -1}},
        {"(?=b)c", ZorvTest::Repeated("xc", 200000), {-1, -1}},
        {"(?=c)c", xc, {1, 2}},
        {"(?!c)c", xc, {-1, -1}},
        {"(?=b)c|xb", xc + "xb", {6312, 6314}},
        {"x(?=c)c$", xc, {6310, 6312}},
    };
    for (const Case& c : cases) {
        const are_test::Outcome o = are_test::RunBoth(c.pattern, ARE_ADVANCED, c.text);
        ASSERT_EQ(o.compileRc, ARE_OK) << c.pattern;
        if (c.match.first < 0) {
            EXPECT_EQ(o.execRc, ARE_NO_MATCH) << c.pattern << " on " << c.text.size() << " characters";
        } else {
            EXPECT_EQ(o.execRc, ARE_OK) << c.pattern << " on " << c.text.size() << " characters";
            EXPECT_EQ(o.slots[0], c.match) << c.pattern;
        }
    }
}

} // namespace
