// An independent encoder of the compiled form (fr_encoder.py, written from the form's tables)
// makes random trees: the library reads every image as the tree the encoder describes, and compiles
// it back to the same bytes. Skipped where no python3 is installed.
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "isxf/isxf_test_util.h"
#include "reg_test_util.h"
#include "registry/string_set.h"
#include "support/temp_dir.h"

using namespace Zorv;
using namespace regtest;

namespace {

// Compares two accounts of the same key tree: the text dump and image that fr_encoder.py writes,
// and what the library makes of that image. The test runs the encoder once to fill a temporary
// folder, then opens each image, has Dump walk the key recursively, sorts the lines and compares
// them with the encoder's dump. The same key is then compiled and compared byte for byte with the
// file. Names and raw data pass through HexOr, so a space, slash or newline inside them can't
// disturb the line format, and "-" stands for an empty field.
std::string HexOr(const void* p, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        const unsigned c = static_cast<const unsigned char*>(p)[i];
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out.empty() ? "-" : out;
}

std::string HexOr(const stringEx& s) {
    return HexOr(s.CStr(), s.Length());
}

// The tree as the encoder's dump lines (unsorted).
void Dump(const CFakeRegistry& key, const std::string& path, std::vector<std::string>& lines) {
    lines.push_back("K " + path);
    for (uint32 i = 0; i < key.GetValueCount(); ++i) {
        stringEx name;
        key.stValueName(i, name);
        RegValueType type = 0;
        const byteEx data = key.ReadInternalValue(name, type);
        std::string text;
        // Must start at zero, since a dword's four bytes fill only half of it. On a little-endian
        // host they are the low half, so 05 00 00 00 prints as 5.
        uint64_t number = 0;
        switch (type) {
        case kRegDword:
        case kRegQword:
            std::memcpy(&number, data.Data(), data.Length());
            text = std::to_string(number);
            break;
        case kRegStringSet: {
            std::vector<stringEx> members;
            UnpackStringSet(data, members);
            // Empty members leave nothing between the commas: {"x", "", "yz"} gives 78,,797a. No
            // members and a single empty member both end as "-".
            for (size_t m = 0; m < members.size(); ++m) {
                if (m) text += ',';
                const std::string h = HexOr(members[m]);
                text += h == "-" ? "" : h;
            }
            if (text.empty()) text = "-";
            break;
        }
        case kRegBool:
            text = data.Length() && data.Data()[0] ? "1" : "0";
            break;
        default:
            text = HexOr(data.Data(), data.Length());
        }
        lines.push_back("V " + path + " " + HexOr(name) + " " + std::to_string(type) + " " + text);
    }
    for (uint32 i = 0; i < key.GetSubkeyCount(); ++i) {
        stringEx name;
        key.EnumSubkey(i, name);
        Dump(key.ObtainSubkey(name), path + "/" + HexOr(name), lines);
    }
}

std::string ReadAll(const std::string& path) {
    // Binary mode keeps image bytes unchanged. A file that can't be opened reads as an empty
    // string, so the comparison fails.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(RegOracle, RandomTreesFromAnIndependentEncoder) {
    if (std::system("python3 -c 'import struct' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
    ZorvTest::ScopedTempDir dir("regfr");
    constexpr int kTrees = 60;
    const std::string cmd = std::string("python3 '") + TEST_SOURCE_DIR + "/fr_encoder.py' 2727 " +
                            std::to_string(kTrees) + " '" + dir.Path() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    for (int i = 0; i < kTrees; ++i) {
        SCOPED_TRACE("tree " + std::to_string(i));
        const std::string file = dir / ("tree" + std::to_string(i) + ".fr");
        CFakeRegistry key(nullptr);
        key.Open(stringEx(file.c_str()));
        std::vector<std::string> lines;
        Dump(key, "", lines);
        // Sorting removes the order in which the library lists values and subkeys from the
        // comparison.
        std::sort(lines.begin(), lines.end());
        std::string dump;
        for (const auto& l : lines)
            dump += l + "\n";
        EXPECT_EQ(dump, ReadAll(dir / ("tree" + std::to_string(i) + ".dump")));
        byteEx image;
        key.Compile(image);
        EXPECT_EQ(IsxfTest::Hex(image), IsxfTest::Hex(ReadAll(file)));
    }
}

} // namespace
