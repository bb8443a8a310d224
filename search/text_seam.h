// Text services of the search command until the library's text conversion is in place. Each
// function has the contract of the library call named beside it; when that call lands, the call
// sites switch to it.
#pragma once
#include <cstdint>
#include <string>

namespace vn::textseam {

// Replaced by TTextConv::SysToWide: system-encoded text to wide text; when the conversion fails
// anywhere, every byte is widened (sign-extended) instead.
std::wstring SysToWide(const char* p, uint64_t n);

// Replaced by TTextConv::WideToSys: wide text to the system encoding; when the conversion fails
// anywhere, every character is narrowed to its low byte instead. Appends to `out`.
void WideToSys(const wchar_t* p, uint64_t n, std::string& out);

} // namespace vn::textseam
