// The registry's ini import on any text, under a UTF-8 system encoding. Oracle: whatever the import
// made of the text (also when it failed part way), exported and imported into a fresh key, gives an
// equal key (values and subkeys compared recursively), and exporting that key gives the same text;
// a key tree holding a key with an empty name, which no key path reaches, is refused by the export.
//
// Input: byte 0 picks the line end and the import flags; the rest is the text.
#include <clocale>
#include <cstdint>
#include <string>

#include "csv_fuzz.h"
#include "reg_fuzz.h"
#include "registry/fake_registry.h"

using namespace Zorv;
using namespace CsvFuzz;

namespace {

const char* const kLineEnds[4] = {"\n", "\r\n", "\r", "\n\n"};

std::string Export(CFakeRegistry& key, const std::string& lineEnd) {
    MemorySink sink;
    key.ExportIni(sink, true, Ex(lineEnd));
    return sink.m_text;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::setlocale(LC_ALL, "C.UTF-8");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string lineEnd = kLineEnds[data[0] & 3];
    const bool withSubkeys = (data[0] >> 2) & 1;
    const bool overwrite = (data[0] >> 3) & 1;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

    CFakeRegistry key;
    try {
        MemorySource source(text, (data[0] >> 4) * 0x11111111u);
        key.ImportIni(source, withSubkeys, overwrite, Ex(lineEnd));
    } catch (const regExp& e) {
        // 18: the text failed; 20: a key path deeper than the registry takes.
        if (e.GetCode() != 18 && e.GetCode() != 20) Fail("ImportIni raised " + Describe(e));
    }

    if (HoldsEmptyName(key)) {
        // No key path reaches such a key: the export must refuse rather than move its values.
        try {
            Export(key, lineEnd);
        } catch (const regExp& e) {
            if (e.GetCode() == 17) return 0;
            Fail("ExportIni raised " + Describe(e));
        }
        Fail("a key with an empty name was exported:\n" + DumpKey(key));
    }
    const std::string exported = Export(key, lineEnd);
    CFakeRegistry back;
    try {
        MemorySource source(exported, 0);
        back.ImportIni(source, true, true, Ex(lineEnd));
    } catch (const regExp& e) {
        Fail("the export " + Show(exported) + " did not import: " + Describe(e));
    }
    if (!back.Equals(key, true))
        Fail("the export " + Show(exported) + " imported as another key:\n" + DumpKey(back) + "instead of\n" +
             DumpKey(key));
    const std::string again = Export(back, lineEnd);
    if (again != exported) Fail("the export " + Show(exported) + " came back as " + Show(again));
    return 0;
}
