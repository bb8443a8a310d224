// What the ini and csv forms share: the type keywords, a value as text and a text stored as a value,
// and the string-set image (an item stream of a 32-bit count and the members as strings).
#pragma once

#include <vector>

#include "registry/fake_registry.h"
#include "string/alias_tables.h"

namespace Zorv::detail::registry {

// The value type of a keyword, or kRegNone for none of them.
RegValueType TypeOfKeyword(const stringEx& keyword) noexcept;
const char* KeywordOfType(RegValueType type) noexcept;

// The text of a value of the given type; strings escaped with table and converted to UTF-8.
stringEx ValueText(const CFakeRegistry& key, const stringEx& name, RegValueType type,
                   const EscapePair* table);

// Stores text as a value of the given type. failure is the boundary's first line, used for a
// string-set image with a negative count.
void StoreValueText(CFakeRegistry& key, const stringEx& name, RegValueType type, const stringEx& text,
                    const EscapePair* table, const char* failure);

byteEx StringSetImage(const std::vector<stringEx>& members);
// Raises isxfExp when the image runs out before the count it announces.
void ReadStringSetImage(const byteEx& image, std::vector<stringEx>& members, const char* failure);

// The double of a text: the shortest text that reads back to it is written; reading rounds
// correctly and takes "inf", "-inf" and "nan".
stringEx DoubleText(double value);
double TextDouble(const stringEx& text);

} // namespace Zorv::detail::registry
