// The registry's text forms: ini text (sections of value lines) and csv rows of four cells. Both
// write names, paths and values in UTF-8 with the escape character "~" and the tables below, and
// both only add and replace on import, never remove. CFakeRegistry::ExportIni, ImportIni,
// ExportCsv and ImportCsv are the entries.
#pragma once

#include "string/alias_tables.h"

namespace Zorv {

inline constexpr char kRegTextEscape = '~';
// Names and key paths of the ini form: no character that the import reads as structure.
extern const EscapePair IniNameEscapeTable[9];
// String values of the ini form: no line end.
extern const EscapePair IniValueEscapeTable[3];
// Every cell of the csv form: no double quote and no line end.
extern const EscapePair CsvCellEscapeTable[4];

} // namespace Zorv
