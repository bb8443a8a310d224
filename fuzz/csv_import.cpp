// The registry's csv import on any text, under a UTF-8 system encoding. Oracle: whatever the import
// made of the rows (also when it failed part way), exported in each quote mode and imported into a
// fresh key, gives an equal key (values and subkeys compared recursively); a key tree holding a key
// with an empty name, which no key path reaches, is refused by the export.
//
// Input: byte 0 picks the parser settings, the import flags and the read pattern; the rest is the
// text.
#include <clocale>
#include <cstdint>
#include <string>

#include "csv/csv_parser.h"
#include "csv/csv_writer.h"
#include "csv_fuzz.h"
#include "reg_fuzz.h"
#include "registry/fake_registry.h"

using namespace Zorv;
using namespace CsvFuzz;

namespace {

struct Settings {
    char delimiter;
    char quote;
    const char* mark;
};
const Settings kSettings[4] = {{',', '"', "\n"}, {',', '"', "\r\n"}, {';', '\'', "\n"}, {'\t', '"', "\r"}};

void Import(CFakeRegistry& key, const std::string& text, const Settings& s, unsigned pattern,
            bool withSubkeys, bool overwrite) {
    CCsvParser parser;
    parser.Open(DataSourceHandle(new MemorySource(text, pattern)), s.delimiter, s.quote, Ex(s.mark));
    key.ImportCsv(parser, withSubkeys, overwrite);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::setlocale(LC_ALL, "C.UTF-8");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const Settings& s = kSettings[data[0] & 3];
    const bool withSubkeys = (data[0] >> 2) & 1;
    const bool overwrite = (data[0] >> 3) & 1;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

    CFakeRegistry key;
    try {
        Import(key, text, s, (data[0] >> 4) * 0x11111111u, withSubkeys, overwrite);
    } catch (const regExp& e) {
        // 18: the text failed; 20: a key path deeper than the registry takes.
        if (e.GetCode() != 18 && e.GetCode() != 20) Fail("ImportCsv raised " + Describe(e));
    }

    for (int mode = 0; mode < 3; ++mode) {
        auto* sink = new MemorySink;
        DataSinkHandle handle(sink);
        {
            CCsvWriter writer(mode);
            writer.Open(handle, s.delimiter, s.quote, Ex(s.mark));
            try {
                key.ExportCsv(writer, true);
            } catch (const regExp& e) {
                // No key path reaches a key with an empty name: the export refuses it.
                if (e.GetCode() == 17 && HoldsEmptyName(key)) return 0;
                Fail("ExportCsv raised " + Describe(e));
            }
            if (HoldsEmptyName(key)) Fail("a key with an empty name was exported:\n" + DumpKey(key));
            writer.Close();
        }
        CFakeRegistry back;
        try {
            Import(back, sink->m_text, s, 0, true, true);
        } catch (const regExp& e) {
            Fail("the export " + Show(sink->m_text) + " did not import: " + Describe(e));
        }
        if (!back.Equals(key, true))
            Fail("mode " + std::to_string(mode) + ": the export " + Show(sink->m_text) +
                 " imported as another key:\n" + DumpKey(back) + "instead of\n" + DumpKey(key));
    }
    return 0;
}
