// The ini and csv forms of a registry key: export as a pre-order walk (a key's header or key row,
// its values, then each subkey in turn), import line by line or row by row.
#include "registry/reg_text_forms.h"

#include "TextConv/text_conv.h"
#include "csv/csv_parser.h"
#include "csv/csv_writer.h"
#include "error/errmsg.h"
#include "error/throw_spec.h"
#include "file/dataobj.h"
#include "registry/fake_registry.h"
#include "registry/reg_text_values.h"
#include "registry/registry_impl.h"
#include "string/escape.h"

namespace Zorv {

using namespace detail::registry;

namespace {

// First line of the error each entry raises. AtBoundary sets it above the text of the failure it
// caught, and the imports also hand it to StoreValueText for a bad string-set image.
constexpr const char* kExportIni = "CFakeRegistry::ExportIni - failed export to ini";
constexpr const char* kImportIni = "CFakeRegistry::ImportIni - failed import from ini";
constexpr const char* kExportCsv = "CFakeRegistry::ExportCsv - failed export to csv";
constexpr const char* kImportCsv = "CFakeRegistry::ImportCsv - failed import from csv";

// Runs body under the key's lock; a library failure other than regExp becomes regExp code with
// failure as its first line and the caught message as its context.
template <class Body> void AtBoundary(CFakeRegistry& key, const char* failure, int32 code, Body body) {
    ThrowOnly<regExp>([&] {
        // Held for the whole walk or import, so the names the iterators hand out still match the
        // values read by them a few lines later.
        CRegistryLockGuard guard(key);
        try {
            body();
        } catch (regExp&) {
            // Already in its final form, such as the refusal of an empty name; wrapping it again
            // would repeat the first line and replace its code.
            throw;
        } catch (zrExp& e) {
            ErrMsg(failure).Context(e).Throw<regExp>(code);
        }
    });
}

// Works on a copy: the raw name stays the key for lookups, and the escaped form goes only into the
// text.
stringEx Escaped(const stringEx& text, const EscapePair* table) {
    stringEx s(text);
    s.Escape(kRegTextEscape, table, true);
    return s;
}

// Both arguments are already escaped, so each component is escaped once however deep the walk
// goes. The separator is added raw because the import must still see it as structure.
stringEx ChildPath(const stringEx& path, const stringEx& escapedName) {
    if (path.IsEmpty()) return escapedName;
    stringEx child(path);
    child.Append(RegPathSeparator);
    child.Append(escapedName);
    return child;
}

// No key path of the text forms reaches a key with an empty name (its path would be its parent's),
// so its values would come back into another key: the export refuses it.
[[noreturn]] void RefuseEmptyName(const char* failure, const stringEx& parentPath) {
    ErrMsg msg(failure);
    msg.Context(regExp(
        ErrMsg("a key with an empty name can not be written").Add("parent path", parentPath).Str(), 17));
    msg.Throw<regExp>(17);
}

// Writes by length, so a zero byte inside the text does not cut it short.
void Put(TDataSink& sink, const stringEx& s) {
    sink.Write(s.CStr(), s.Length());
}

void ExportIniKey(const CFakeRegistry& key, TDataSink& sink, bool recursive, const stringEx& lineEnd,
                  const stringEx& path) {
    // The key being exported has an empty path and gets no header. Its values therefore stand
    // before the first section, where the import starts with an empty current path.
    if (!path.IsEmpty()) {
        Put(sink, lineEnd);
        Put(sink, stringEx("["));
        Put(sink, TTextConv::SysToUtf8(path));
        Put(sink, stringEx("]"));
        Put(sink, lineEnd);
    }
    RegIterator values;
    stringEx name;
    while (key.NextValue(values, name)) {
        const RegValueType type = key.GetValueType(name);
        const char* keyword = KeywordOfType(type);
        // A type without a keyword could not be named to the import, so the value is left out.
        if (!keyword) continue;
        const stringEx text = ValueText(key, name, type, IniValueEscapeTable);
        // Escape first, convert second; the import undoes the two in reverse order. ValueText has
        // already done both for the text of the value.
        Put(sink, TTextConv::SysToUtf8(Escaped(name, IniNameEscapeTable)));
        Put(sink, stringEx(":"));
        Put(sink, stringEx(keyword));
        Put(sink, stringEx("="));
        Put(sink, text);
        Put(sink, lineEnd);
    }
    if (!recursive) return;
    RegIterator subkeys;
    while (key.NextSubkey(subkeys, name)) {
        if (name.IsEmpty()) RefuseEmptyName(kExportIni, path);
        const CFakeRegistry sub = key.ObtainSubkey(name);
        ExportIniKey(sub, sink, recursive, lineEnd, ChildPath(path, Escaped(name, IniNameEscapeTable)));
    }
}

stringEx Trimmed(const stringEx& s) {
    stringEx t(s);
    t.TrimLeftInPlace();
    t.TrimRightInPlace();
    return t;
}

// One line of ini text; false when the import ends here.
bool ImportIniLine(CFakeRegistry& key, stringEx line, bool withSubkeys, bool overwrite, stringEx& current) {
    line.TrimLeftInPlace();
    line.TrimRightInPlace();
    if (line.IsEmpty() || line[0] == ';' || line[0] == '#') return true;
    if (line[0] == '[') {
        // The first closing bracket ends the path, which is why the name table escapes brackets.
        // An empty pair of brackets leads back to the key being imported.
        stringEx path = TTextConv::Utf8ToSys(line.GetBetween(stringEx("["), stringEx("]"), 0));
        // The export writes the top key's own values before any section, so without subkeys the
        // first named section ends the work.
        if (!withSubkeys && !path.IsEmpty()) return false;
        path.Unescape(kRegTextEscape, IniNameEscapeTable, false, false);
        current = path;
        // Made at the header and not at the first value, so a key without values survives the
        // round trip.
        key.CreateSubkey(current);
        return true;
    }
    // The first equals sign splits the line. Those in a name are escaped, while a value may hold
    // more of them unescaped.
    const uint64_t eq = line.FindChar('=');
    if (eq == npos) return true;
    const stringEx namePart = Trimmed(stringEx(line, 0, eq));
    stringEx name, keyword;
    // Exactly one colon separates name and keyword: Size:DWORD=5 is a dword named Size. With no
    // colon, or with several as in a:b:c=5, the whole left side is the name of a string.
    if (namePart.CountParts(stringEx(":")) == 2) {
        const uint64_t colon = namePart.FindChar(':');
        name = stringEx(namePart, 0, colon);
        keyword = Trimmed(stringEx(namePart, colon + 1, npos));
        keyword.MakeUpper();
    } else {
        name = namePart;
        keyword = "STRING";
    }
    name = Trimmed(TTextConv::Utf8ToSys(name));
    name.Unescape(kRegTextEscape, IniNameEscapeTable, false, false);
    const stringEx value = Trimmed(stringEx(line, eq + 1, npos));
    const RegValueType type = TypeOfKeyword(keyword);
    if (type == kRegNone) return true;
    // Asked before the text is decoded, so a broken text for a value that is kept raises nothing.
    if (!overwrite && key.HasValueIn(current, name)) return true;
    if (current.IsEmpty()) {
        StoreValueText(key, name, type, value, IniValueEscapeTable, kImportIni);
    } else {
        CFakeRegistry target = key.CreateSubkey(current);
        StoreValueText(target, name, type, value, IniValueEscapeTable, kImportIni);
    }
    return true;
}

// Cells are path, name, keyword and value. The one row is reused: the path cell is the same for
// every row of this key, and the name and value cells are still empty when the KEY row goes out.
void ExportCsvKey(const CFakeRegistry& key, CCsvWriter& writer, bool recursive, const stringEx& path) {
    std::vector<stringEx> row(4);
    if (!path.IsEmpty()) {
        row[0] = TTextConv::SysToUtf8(path);
        row[2] = "KEY";
        writer.AppendRow(row);
    }
    RegIterator values;
    stringEx name;
    while (key.NextValue(values, name)) {
        const RegValueType type = key.GetValueType(name);
        const char* keyword = KeywordOfType(type);
        if (!keyword) continue;
        row[1] = TTextConv::SysToUtf8(Escaped(name, CsvCellEscapeTable));
        row[2] = keyword;
        row[3] = ValueText(key, name, type, CsvCellEscapeTable);
        writer.AppendRow(row);
    }
    if (!recursive) return;
    RegIterator subkeys;
    while (key.NextSubkey(subkeys, name)) {
        if (name.IsEmpty()) RefuseEmptyName(kExportCsv, path);
        const CFakeRegistry sub = key.ObtainSubkey(name);
        ExportCsvKey(sub, writer, recursive, ChildPath(path, Escaped(name, CsvCellEscapeTable)));
    }
}

void ImportCsvRow(CFakeRegistry& key, const std::vector<stringEx>& row, bool withSubkeys, bool overwrite) {
    // Each row carries its full path, so nothing is remembered between rows, and a row that does
    // not fit is passed over without ending the import.
    if (row.size() != 4) return;
    stringEx path = TTextConv::Utf8ToSys(row[0]);
    path.Unescape(kRegTextEscape, CsvCellEscapeTable, false, false);
    if (!withSubkeys && !path.IsEmpty()) return;
    stringEx name = TTextConv::Utf8ToSys(row[1]);
    name.Unescape(kRegTextEscape, CsvCellEscapeTable, false, false);
    stringEx keyword = Trimmed(row[2]);
    keyword.MakeUpper();
    // Tested before TypeOfKeyword, which has no entry for KEY and would have the row skipped. The
    // name and value cells play no part here.
    if (keyword == "KEY") {
        key.CreateSubkey(path);
        return;
    }
    const RegValueType type = TypeOfKeyword(keyword);
    // An unknown keyword skips the row, so a title row with "type" in its third cell does no harm.
    if (type == kRegNone) return;
    if (!overwrite && key.HasValueIn(path, name)) return;
    stringEx text = row[3];
    // Only these two types are trimmed here. Outer blanks of a string belong to the value, while a
    // bool is decided by its first character, which a leading blank would hide.
    if (type == kRegBlob) {
        text = Trimmed(text);
    } else if (type == kRegBool) {
        text.TrimLeftInPlace();
    }
    if (path.IsEmpty()) {
        StoreValueText(key, name, type, text, CsvCellEscapeTable, kImportCsv);
    } else {
        CFakeRegistry target = key.CreateSubkey(path);
        StoreValueText(target, name, type, text, CsvCellEscapeTable, kImportCsv);
    }
}

} // namespace

void CFakeRegistry::ExportIni(TDataSink& sink, bool recursive, const stringEx& lineEnd) {
    AtBoundary(*this, kExportIni, 17, [&] {
        // Without a line end the lines would run together, so an empty one writes nothing;
        // ImportIni likewise reads nothing.
        if (!lineEnd.IsEmpty()) ExportIniKey(*this, sink, recursive, lineEnd, stringEx());
    });
}

void CFakeRegistry::ImportIni(TDataSource& source, bool withSubkeys, bool overwrite,
                              const stringEx& lineEnd) {
    AtBoundary(*this, kImportIni, 18, [&] {
        if (lineEnd.IsEmpty()) return;
        // Carries the section from line to line; empty stands for this key itself.
        stringEx current;
        stringEx line;
        const uint64_t markLength = lineEnd.Length();
        for (;;) {
            char c = 0;
            if (source.IsEof() || source.Read(&c, 1) == 0) break;
            line.Append(&c, 1);
            // The mark may be longer than one byte, so the tail is compared after each byte. With
            // "\r\n", the text "a=1\r\n" matches at its fifth byte and is cut back to three.
            if (line.Length() >= markLength &&
                line.CompareRange(line.Length() - markLength, markLength, lineEnd) == 0) {
                line.Resize(line.Length() - markLength);
                // Stops reading too: the source is left just behind the line that ended the
                // import.
                if (!ImportIniLine(*this, line, withSubkeys, overwrite, current)) return;
                line.Clear();
            }
        }
        // The last line counts even when no line end follows it.
        if (!line.IsEmpty()) ImportIniLine(*this, line, withSubkeys, overwrite, current);
    });
}

void CFakeRegistry::ExportCsv(CCsvWriter& writer, bool recursive) {
    AtBoundary(*this, kExportCsv, 17, [&] { ExportCsvKey(*this, writer, recursive, stringEx()); });
}

void CFakeRegistry::ImportCsv(CCsvParser& parser, bool withSubkeys, bool overwrite) {
    AtBoundary(*this, kImportCsv, 18, [&] {
        std::vector<stringEx> row;
        while (parser.GetNextRow(row))
            ImportCsvRow(*this, row, withSubkeys, overwrite);
    });
}

} // namespace Zorv
