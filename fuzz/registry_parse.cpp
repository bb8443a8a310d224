// Registry images from the input, opened four ways: as a raw memory block, as a byteEx, through a
// data source that cannot seek and delivers short reads, and as a file. Oracles: the four agree (the
// same tree, or all refuse with regExp); a tree that was read compiles to an image that reads back
// as an equal tree, and compiling that tree again gives the same bytes.
#include <cstdint>
#include <string>

#include "file/sysfile.h"
#include "isxf_fuzz.h"
#include "registry/fake_registry.h"

using namespace Zorv;
using IsxfFuzz::Fail;
using IsxfFuzz::Hex;

namespace {

// The tree read one way, or the refusal as text.
struct Load {
    CFakeRegistry key{nullptr};
    bool ok = false;
    std::string failure;
};

template <class F> Load Try(F&& open) {
    Load out;
    try {
        open(out.key);
        out.ok = true;
    } catch (const regExp& e) {
        out.failure =
            std::to_string(e.GetCode()) + " " + std::string(e.GetMessage().CStr(), e.GetMessage().Length());
    }
    return out;
}

std::string Image(CFakeRegistry& key) {
    byteEx image;
    key.Compile(image);
    return std::string(reinterpret_cast<const char*>(image.Data()), image.Length());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Load loads[4] = {
        Try([&](CFakeRegistry& k) { k.Open(static_cast<const void*>(data), size); }),
        Try([&](CFakeRegistry& k) { k.Open(byteEx(data, size)); }),
        Try([&](CFakeRegistry& k) {
            IsxfFuzz::ShortSource source(data, size, size ? data[0] * 2654435761u : 0);
            k.Open(static_cast<TDataSource&>(source));
        }),
        Try([&](CFakeRegistry& k) {
            IsxfFuzz::FillScratch(data, size);
            k.Open(IsxfFuzz::ScratchFile());
        }),
    };
    static const char* const kWays[4] = {"raw block", "byteEx", "short-read source", "file"};
    for (int i = 1; i < 4; ++i) {
        if (loads[i].ok != loads[0].ok)
            Fail(std::string(kWays[i]) + (loads[i].ok ? " read what " : " refused what ") + kWays[0] +
                 (loads[0].ok ? " read" : " refused: " + loads[0].failure) +
                 (loads[i].ok ? "" : " (" + loads[i].failure + ")") + "; input " + Hex(data, size));
        if (loads[0].ok && !loads[i].key.Equals(loads[0].key, true))
            Fail(std::string(kWays[i]) + " read another tree than " + kWays[0] + "; input " +
                 Hex(data, size));
    }
    if (!loads[0].ok) return 0;

    const std::string first = Image(loads[0].key);
    CFakeRegistry again(nullptr);
    try {
        again.Open(static_cast<const void*>(first.data()), first.size());
    } catch (const regExp& e) {
        Fail("a compiled image does not read back: " +
             std::string(e.GetMessage().CStr(), e.GetMessage().Length()) + "; image " +
             Hex(first.data(), first.size()));
    }
    if (!again.Equals(loads[0].key, true))
        Fail("the compiled image reads as another tree; input " + Hex(data, size));
    const std::string second = Image(again);
    if (second != first)
        Fail("a second compile gives other bytes: " + Hex(first.data(), first.size()) + " then " +
             Hex(second.data(), second.size()));
    return 0;
}
