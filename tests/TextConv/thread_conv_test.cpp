// The conversion functions over the per-thread converters: results, byte fallbacks when a
// converter fails, the UTF-8 short cut, release and rebuild, and concurrent threads.
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "TextConv/conv_select.h"
#include "TextConv/text_conv.h"
#include "support/strings.h"
#include "tc_test_util.h"

using namespace Zorv;
using tc::U32;
using tc::Wide;
using ZorvTest::ToEx;
using ZorvTest::ToStd;

namespace {

// A converter whose every conversion fails.
class FailingConv : public TTextConv {
public:
    using TTextConv::MBtoWC;
    using TTextConv::WCtoMB;
    // All four overrides throw the same exception type, so the fallback is reached whichever form
    // the library calls. The using declarations above keep the base class overloads visible, which
    // the overrides would otherwise hide.
    void MBtoWC(wstringEx&, const stringEx&) override { throw tconvExp(stringEx("MBtoWC failed"), 4); }
    wstringEx MBtoWC(const stringEx&) override { throw tconvExp(stringEx("MBtoWC failed"), 4); }
    void WCtoMB(stringEx&, const wstringEx&) override { throw tconvExp(stringEx("WCtoMB failed"), 4); }
    stringEx WCtoMB(const wstringEx&) override { throw tconvExp(stringEx("WCtoMB failed"), 4); }
};

// Runs fn on a new thread that releases its converters at the end, as the library's threads do.
template <class F> void OnThread(F fn) {
    // Capturing by reference works because join() comes before the return. A fatal ASSERT inside
    // fn leaves only fn, so the release still runs.
    std::thread t([&] {
        fn();
        TTextConv::ReleaseThreadConvs();
    });
    t.join();
}

// Sets or removes the locale variables for a child process.
void SetLocaleEnv(const char* lang) {
    // LC_ALL outranks LC_CTYPE, which outranks LANG, so both have to go before LANG can decide.
    // With a null lang all three end up unset.
    unsetenv("LC_ALL");
    unsetenv("LC_CTYPE");
    if (lang)
        setenv("LANG", lang, 1);
    else
        unsetenv("LANG");
}

} // namespace

TEST(ThreadConv, EmptyInputGivesEmptyResultInEveryForm) {
    OnThread([] {
        EXPECT_EQ(0u, TTextConv::SysToWide(stringEx()).Length());
        EXPECT_EQ(0u, TTextConv::Utf8ToWide(stringEx()).Length());
        EXPECT_EQ(0u, TTextConv::Utf8ToSys(stringEx()).Length());
        EXPECT_EQ(0u, TTextConv::SysToUtf8(stringEx()).Length());
        EXPECT_EQ(0u, TTextConv::ToSys(stringEx()).Length());
        const stringEx narrow = TTextConv::WideToSys(wstringEx());
        EXPECT_EQ(0u, narrow.Length());
        EXPECT_EQ(nullptr, narrow.Data());
        EXPECT_EQ(0u, TTextConv::ToSys(wstringEx()).Length());
        EXPECT_EQ(0u, TTextConv::WideToUtf8(wstringEx()).Length());
        // The output strings start as "stale" so that a call returning early on empty input,
        // without clearing its result, would show up.
        wstringEx w(L"stale");
        TTextConv::SysToWide(w, stringEx());
        EXPECT_EQ(0u, w.Length());
        stringEx s("stale");
        TTextConv::WideToSys(s, wstringEx());
        EXPECT_EQ(0u, s.Length());
    });
}

TEST(ThreadConv, ToSysGivesEightBitInputUnchangedAndMakesTheConverter) {
    OnThread([] {
        // The explicit length of 16 is needed because a NUL follows the first 11 bytes, and a
        // plain C string would end there.
        const std::string raw("any\xff\x80 bytes\0here", 16);
        const stringEx in = ToEx(raw);
        const stringEx out = TTextConv::ToSys(in);
        EXPECT_EQ(raw, ToStd(out));
        EXPECT_EQ(in.Data(), out.Data()); // shares the buffer
        stringEx into("stale");
        TTextConv::ToSys(into, in);
        EXPECT_EQ(raw, ToStd(into));
        // The converter now exists and stays the same object.
        TTextConv* conv = TTextConv::GetThreadSysConv();
        ASSERT_NE(nullptr, conv);
        EXPECT_EQ(conv, TTextConv::GetThreadSysConv());
    });
}

TEST(ThreadConv, AsciiRoundTripsThroughEveryFormAlike) {
    OnThread([] {
        std::string all;
        for (int c = 0; c < 128; ++c)
            all += static_cast<char>(c);
        const stringEx in = ToEx(all);
        const wstringEx wide = TTextConv::SysToWide(in);
        // Fatal, because the loop below indexes up to 127 and would read past the end of a shorter
        // result.
        ASSERT_EQ(128u, wide.Length());
        for (int c = 0; c < 128; ++c)
            EXPECT_EQ(c, wide[c]);
        wstringEx wideOut;
        TTextConv::SysToWide(wideOut, in);
        EXPECT_EQ(U32(wide), U32(wideOut));

        EXPECT_EQ(all, ToStd(TTextConv::WideToSys(wide)));
        EXPECT_EQ(all, ToStd(TTextConv::ToSys(wide)));
        // One string takes both results in turn, so the second call has to replace the 128 bytes
        // already there; appending would give 256.
        stringEx back;
        TTextConv::WideToSys(back, wide);
        EXPECT_EQ(all, ToStd(back));
        TTextConv::ToSys(back, wide);
        EXPECT_EQ(all, ToStd(back));

        EXPECT_EQ(U32(wide), U32(TTextConv::Utf8ToWide(in)));
        EXPECT_EQ(all, ToStd(TTextConv::WideToUtf8(wide)));
        EXPECT_EQ(all, ToStd(TTextConv::Utf8ToSys(in)));
        EXPECT_EQ(all, ToStd(TTextConv::SysToUtf8(in)));
    });
}

TEST(ThreadConv, AsciiShortCutGivesTheConvertersOwnBytes) {
    OnThread([] {
        TTextConv* conv = TTextConv::GetThreadSysConv();
        std::mt19937 rng(7);
        for (int round = 0; round < 200; ++round) {
            std::u32string text;
            const int len = static_cast<int>(rng() % 60);
            for (int i = 0; i < len; ++i) {
                // Mostly ASCII (control characters and NUL included), now and then something else.
                const unsigned pick = rng() % 100;
                // Of the picks 0 to 99, 0 to 89 give ASCII, 90 to 94 give U+00E9 and 95 to 99 give
                // U+4E2D. Texts of up to 59 characters thus often have an ASCII run before the
                // first other character, the point where a short cut for ASCII stops applying.
                text.push_back(pick < 90 ? static_cast<char32_t>(rng() % 128)
                                         : static_cast<char32_t>(pick < 95 ? 0xE9 : 0x4E2D));
            }
            const wstringEx w = Wide(text);
            EXPECT_EQ(tc::Hex(ToStd(conv->WCtoMB(w))), tc::Hex(ToStd(TTextConv::WideToSys(w))));
            // The way back compares two decodings of the converter's own bytes, not the original
            // text, since the system encoding may be unable to hold the two non-ASCII characters.
            const stringEx bytes = conv->WCtoMB(w);
            EXPECT_EQ(U32(conv->MBtoWC(bytes)), U32(TTextConv::SysToWide(bytes)));
        }
    });
}

TEST(ThreadConv, FailingConverterGivesByteFallbacks) {
    OnThread([] {
        detail::textconv::ReplaceThreadSysConv(CTextConvHandle(new FailingConv));
        // Widening zero-extends; narrowing writes '?' for a unit that a byte cannot hold.
        EXPECT_EQ(U"A\u00e9", U32(TTextConv::SysToWide(ToEx("A\xe9"))));
        wstringEx w(L"stale");
        TTextConv::SysToWide(w, ToEx("A\xe9"));
        EXPECT_EQ(U"A\u00e9", U32(w));
        // 'A' is 0x41 and stays, U+263A is above 0xFF and becomes '?', and U+00E9 fits and becomes
        // the byte 0xE9.
        EXPECT_EQ("A?\xe9", ToStd(TTextConv::WideToSys(Wide(U"A\u263a\u00e9"))));
        EXPECT_EQ("A?", ToStd(TTextConv::ToSys(Wide(U"A\u263a"))));
        stringEx s("stale");
        TTextConv::WideToSys(s, Wide(U"A\u263a"));
        EXPECT_EQ("A?", ToStd(s));
        // All-ASCII text gets no short cut around a converter that fails: the fallback answers.
        EXPECT_EQ("plain", ToStd(TTextConv::WideToSys(Wide(U"plain"))));
        // With a UTF-8 system encoding these calls pass the bytes through, so the fallback would
        // not be exercised.
        if (!TTextConv::IsSysEncUtf8()) {
            // Two-step conversions give the input unchanged.
            EXPECT_EQ("x\xe9y", ToStd(TTextConv::SysToUtf8(ToEx("x\xe9y"))));
            // Input and output are the same object here, so clearing the output before reading the
            // input would lose the text.
            stringEx io = ToEx("x\xe9y");
            wstringEx scratch;
            TTextConv::Utf8ToSys(io, io, scratch);
            EXPECT_EQ("x\xe9y", ToStd(io));
        }
    });
}

TEST(ThreadConv, ReleaseFreesAndLaterCallsRebuild) {
    OnThread([] {
        // Nothing to release in a thread that never converted.
        TTextConv::ReleaseThreadConvs();
        TTextConv::ReleaseThreadConvs();
        EXPECT_EQ("abc", ToStd(TTextConv::WideToSys(Wide(U"abc"))));
        TTextConv* first = TTextConv::GetThreadSysConv();
        ASSERT_NE(nullptr, first);
        detail::textconv::ReplaceThreadSysConv(CTextConvHandle(new FailingConv));
        EXPECT_EQ("A?", ToStd(TTextConv::WideToSys(Wide(U"A\u263a"))));
        // After the release the failing converter is gone and a fresh one is made.
        TTextConv::ReleaseThreadConvs();
        EXPECT_EQ("abc", ToStd(TTextConv::WideToSys(Wide(U"abc"))));
        EXPECT_EQ(U"abc", U32(TTextConv::SysToWide(ToEx("abc"))));
        TTextConv* again = TTextConv::GetThreadSysConv();
        // The type is checked instead of comparing with the old pointer, since a new object may
        // land at the address of a freed one. This line rules out null, which would also satisfy
        // the cast below.
        EXPECT_NE(nullptr, dynamic_cast<TTextConv*>(again));
        EXPECT_EQ(nullptr, dynamic_cast<FailingConv*>(again));
    });
}

TEST(ThreadConv, ThreadsConvertConcurrentlyWithTheirOwnConverters) {
    constexpr int kThreads = 4;
    // Sized before the threads start, so each thread writes only its own element and neither a
    // lock nor a reallocation comes into play.
    std::vector<TTextConv*> convs(kThreads, nullptr);
    std::vector<int> failures(kThreads, 0);
    std::atomic<int> ready{0};
    std::atomic<int> done{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            convs[t] = TTextConv::GetThreadSysConv();
            ++ready;
            while (!go)
                std::this_thread::yield();
            std::mt19937 rng(t);
            for (int i = 0; i < 2000; ++i) {
                std::string text;
                const int len = 1 + static_cast<int>(rng() % 40);
                for (int k = 0; k < len; ++k)
                    text += static_cast<char>(32 + rng() % 95);
                const wstringEx w = TTextConv::SysToWide(ToEx(text));
                if (ToStd(TTextConv::WideToSys(w)) != text) ++failures[t];
                if (ToStd(TTextConv::Utf8ToSys(TTextConv::SysToUtf8(ToEx(text)))) != text) ++failures[t];
            }
            // Keep the converter until every thread is done, so that all of them are alive at once.
            ++done;
            while (done < kThreads)
                std::this_thread::yield();
            TTextConv::ReleaseThreadConvs();
        });
    }
    // The start signal waits until all four converters exist, so the pointers compared at the end
    // come from objects that were alive together. Otherwise a converter freed early could pass its
    // address on to a later one.
    while (ready < kThreads)
        std::this_thread::yield();
    go = true;
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(0, failures[t]) << "thread " << t;
        // Starting at t + 1 compares each of the six pairs once. The converters are already
        // released, so the pointers may be compared but not followed.
        for (int u = t + 1; u < kThreads; ++u)
            EXPECT_NE(convs[t], convs[u]);
    }
}

TEST(ThreadConv, Utf8SystemSharesOneConverterAndPassesUtf8Through) {
    // The system encoding is settled once per process, hence the child. Its checks report through
    // the return code, 1 to 7 naming the check that failed, because a gtest failure recorded in
    // the child would be lost with it.
    const int rc = tc::RunIsolated([] {
        SetLocaleEnv("C.UTF-8");
        if (!TTextConv::IsSysEncUtf8()) return 1;
        int rc = 0;
        // Thread a asks for the system converter first and thread b for the UTF-8 one, so sharing
        // is checked in either order. Since a is joined before b starts, rc needs no lock.
        std::thread a([&] {
            TTextConv* sys = TTextConv::GetThreadSysConv();
            if (TTextConv::GetThreadUtf8Conv() != sys) rc = 2;
            TTextConv::ReleaseThreadConvs();
        });
        a.join();
        std::thread b([&] {
            TTextConv* utf8 = TTextConv::GetThreadUtf8Conv();
            if (TTextConv::GetThreadSysConv() != utf8) rc = 3;
            // Input is passed through byte for byte, invalid sequences included; the scratch string
            // is left alone.
            const stringEx bad = ToEx("ok \xff\xc3( end");
            // 0xFF occurs nowhere in UTF-8, and 0xC3 needs a continuation byte but is followed by
            // '('. A detour through wide characters could not be relied on to give these bytes
            // back.
            if (ToStd(TTextConv::Utf8ToSys(bad)) != ToStd(bad)) rc = 4;
            if (ToStd(TTextConv::SysToUtf8(bad)) != ToStd(bad)) rc = 5;
            wstringEx scratch(L"keep");
            stringEx out;
            TTextConv::SysToUtf8(out, bad, scratch);
            if (ToStd(out) != ToStd(bad) || U32(scratch) != U"keep") rc = 6;
            TTextConv::Utf8ToSys(out, bad, scratch);
            if (ToStd(out) != ToStd(bad) || U32(scratch) != U"keep") rc = 7;
            TTextConv::ReleaseThreadConvs();
        });
        b.join();
        return rc;
    });
    EXPECT_EQ(0, rc);
}
