// Python's configparser as a black-box oracle of the ini line structure: headers, whole-line
// comments, the first "=", trims and the last of repeated names. Generated texts keep away from
// what it reads differently (indented lines, lines before any header or without "=", "]" in a
// header). Skipped where no python3 is installed.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "registry/reg_test_util.h"
#include "support/strings.h"
#include "support/temp_dir.h"
#include "zorv.h"

using namespace Zorv;
using namespace regtest;
using ZorvTest::ToEx;
using ZorvTest::ToStd;

namespace {

// Generates ini texts, has configparser and ImportIni each parse them, and checks that both find
// the same values. The script writes one line of section, name and value, split by tabs, for each
// setting; it keeps the case of names, accepts repeated sections and names, and leaves "%" alone.
// The test reads those lines back, looks each one up in the imported key, then compares totals so
// that extra values are noticed too.
const char* const kScript = R"(import configparser, sys
p = configparser.ConfigParser(delimiters=('=',), comment_prefixes=('#', ';'), strict=False,
                              interpolation=None)
p.optionxform = str
p.read_string(open(sys.argv[1], encoding='utf-8').read())
with open(sys.argv[2], 'w', encoding='utf-8') as out:
    for s in p.sections():
        for k, v in p.items(s, raw=True):
            out.write('%s\t%s\t%s\n' % (s, k, v))
)";

// Hands ImportIni the generated text from memory, as a forward-only stream that is always open.
class MemSource : public TDataSource {
public:
    explicit MemSource(std::string text) : m_text(std::move(text)) {}
    bool IsOpen() override { return true; }
    bool IsEof() override { return m_pos >= m_text.size(); }
    uint64_t Read(void* buffer, uint64_t size) override {
        // Clamps to what is left: at position 8 of 10 bytes, a request for 4096 copies 2, and at
        // the end it copies 0. The position thus never passes the size, and the subtraction can't
        // wrap.
        const uint64_t n = std::min<uint64_t>(size, m_text.size() - m_pos);
        std::memcpy(buffer, m_text.data() + m_pos, n);
        m_pos += n;
        return n;
    }

private:
    std::string m_text;
    uint64_t m_pos = 0;
};

TEST(RegistryIniOracle, LineStructureAgreesWithConfigparser) {
    if (std::system("python3 -c 'import configparser' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
    ZorvTest::ScopedTempDir dir("inipy");
    std::ofstream(dir / "oracle.py") << kScript;
    std::mt19937 rng(1109);
    const char* sections[] = {"alpha", "beta", "gamma.x", "d e"};
    const char* names[] = {"k", "key", "name two", "n.3"};
    const char* values[] = {"", "v", "a = b", "x;y", "#not a comment", "1  2", "[z]"};
    const char* pads[] = {"", " ", "\t", "  "};
    for (int round = 0; round < 20; ++round) {
        std::string text;
        for (int s = 0; s < 4; ++s) {
            text += std::string("[") + sections[rng() % 4] + "]" + pads[rng() % 4] + "\n";
            for (int l = 0; l < 5; ++l) {
                // Three of the five outcomes reach the default branch, so settings outnumber
                // comments and blank lines.
                switch (rng() % 5) {
                case 0:
                    text += std::string(rng() % 2 ? ";" : "#") + " comment = x\n";
                    break;
                case 1:
                    text += "\n";
                    break;
                default:
                    text += std::string(names[rng() % 4]) + pads[rng() % 4] + "=" + pads[rng() % 4] +
                            values[rng() % 7] + pads[rng() % 4] + "\n";
                }
            }
        }
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // python reads it.
        std::ofstream(dir / "in.ini", std::ios::binary) << text;
        const std::string cmd =
            "python3 '" + (dir / "oracle.py") + "' '" + (dir / "in.ini") + "' '" + (dir / "out.txt") + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << text;

        CFakeRegistry key;
        MemSource source(text);
        key.ImportIni(source, true, true, stringEx("\n"));
        std::ifstream in(dir / "out.txt");
        std::string line;
        size_t expected = 0;
        while (std::getline(in, line)) {
            // No generated name or value holds a tab, and tab padding is trimmed, so the first two
            // tabs are the separators. In "alpha\tk\tv" they sit at 5 and 7, which leaves "k" as
            // the name.
            const size_t t1 = line.find('\t'), t2 = line.find('\t', t1 + 1);
            const std::string section = line.substr(0, t1), name = line.substr(t1 + 1, t2 - t1 - 1),
                              value = line.substr(t2 + 1);
            stringEx got;
            // The default is a text no generated value equals; an empty one would let a lost
            // setting pass as an empty value.
            key.ReadValue(ToEx(section), ToEx(name), got, ToEx("<missing>"), false, false);
            EXPECT_EQ(ToStd(got), value) << section << "/" << name << "\n" << text;
            ++expected;
        }
        // The lookups above can't reveal values that only the import produced; the total over all
        // subkeys does.
        size_t ours = 0;
        RegIterator it;
        stringEx sub;
        while (key.NextSubkey(it, sub))
            ours += key.ObtainSubkey(sub).GetValueCount();
        EXPECT_EQ(ours, expected) << text;
        EXPECT_EQ(key.GetValueCount(), 0u);
    }
}

} // namespace
