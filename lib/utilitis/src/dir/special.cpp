// CDir: the home, configuration and temporary directories, temporary file names and the PATH search.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
#include "time/clock.h"
// clang-format on

#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "dir/cdir.h"
#include "dir/temp_name.h"
#include "error/errmsg.h"
#include "error/zrExp.h"
#include "misc/environment.h"
#include "string/split.h"

namespace Zorv {

namespace {

// A variable that is set but empty counts as unset.
stringEx GetEnvValue(const char* name) {
    return GetEnv(stringEx::WrapLiteral(name));
}

// The length is tested first because an empty string would make s.Length() - 1 index outside it.
bool EndsWithSlash(const stringEx& s) noexcept {
    return s.Length() != 0 && s[s.Length() - 1] == '/';
}

// Each step can be undone, so different 64-bit inputs give different 64-bit results; only the
// caller's cut to 32 bits can make two of them equal.
uint64_t SplitMix(uint64_t x) noexcept {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

// 32 random bits: from the system's generator, else mixed from the clock, the process and a counter.
uint32 RandomBits() noexcept {
    uint32 r;
    // GRND_NONBLOCK makes the call fail instead of waiting while the system's generator is not
    // ready; that, or fewer than four bytes, leads to the mixed seed below.
    if (::getrandom(&r, sizeof r, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof r)) return r;
    static std::atomic<uint64_t> counter{0};
    // The counter separates calls, also from several threads, that read the same clock value.
    // Relaxed order is enough, as only the uniqueness of the number matters.
    const uint64_t seed = static_cast<uint64_t>(GetSysTime().GetValue()) ^
                          (static_cast<uint64_t>(::getpid()) << 32) ^
                          counter.fetch_add(1, std::memory_order_relaxed);
    return static_cast<uint32>(SplitMix(seed));
}

} // namespace

namespace detail::dir {

stringEx MakeTempName(const stringEx& base) {
    stringEx name;
    // The added parts take at most 2 + 6 + 1 + 10 + 1 + 8 + 4 = 32 characters, counting ten digits
    // for the process id, so 40 leaves room.
    name.ReserveLength(base.Length() + 40);
    name.Append(base).Append("zr", 2);
    // The mask leaves six hexadecimal digits that repeat after 2^24 microseconds, about 17
    // seconds; the later parts must tell such names apart.
    name.AppendUInt(static_cast<uint64_t>(GetSysTime().GetValue()) & 0xFFFFFF, 16);
    name.PushBack('_').AppendUInt(static_cast<uint64_t>(::getpid()));
    name.PushBack('_').AppendUInt(RandomBits(), 16);
    name.Append(".tmp", 4);
    return name;
}

stringEx FreeTempName(const stringEx& base) {
    for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
        stringEx name = MakeTempName(base);
        if (!CDir::IsFileExist(name)) return name;
    }
    ErrMsg("CDir::GenTempFileName - no free temporary name").Add("base dir", base).Throw<dirExp>(1);
}

} // namespace detail::dir

stringEx CDir::GetHomeDir() {
    stringEx home = GetEnvValue("HOME");
    // This branch lies outside the try block, so an exception from NormalizePath reaches the
    // caller, while a failing GetPwd below ends in "./".
    if (home.Length() != 0) {
        home = NormalizePath(home);
        if (!EndsWithSlash(home)) home.PushBack('/');
        return home;
    }
    try {
        return GetPwd();
    } catch (...) {
        return stringEx("./");
    }
}

stringEx CDir::GetSysConfigDir() {
    if (IsDirExist(stringEx::WrapLiteral("/etc/"))) return stringEx("/etc/");
    try {
        return GetPwd();
    } catch (...) {
        return stringEx("./");
    }
}

stringEx CDir::GetTempDir() {
    stringEx dir = GetEnvValue("TMPDIR");
    // TMPDIR is taken without a test that it exists, unlike the system directories below, which
    // are tried in order of preference.
    if (dir.Length() != 0) {
        if (!EndsWithSlash(dir)) dir.PushBack('/');
        return dir;
    }
    static const char* const kSystemDirs[] = {"/tmp", "/var/tmp", "/usr/tmp"};
    for (const char* d : kSystemDirs) {
        if (IsDirExist(stringEx::WrapLiteral(d))) {
            stringEx r(d);
            r.PushBack('/');
            return r;
        }
    }
    return stringEx("./tmp/");
}

stringEx CDir::GenTempFileName() {
    return detail::dir::FreeTempName(GetTempDir());
}

stringEx CDir::GenTempFileNameAt() const {
    // The directory is tested on every call, since it can disappear after the object was opened.
    if (m_path.Length() == 0 || !IsDirExist(m_path))
        ErrMsg("CDir::GenTempFileName - invalid obj, or the base dir has been removed")
            .Add("base dir", m_path)
            .Throw<dirExp>(1);
    return detail::dir::FreeTempName(m_path);
}

stringEx CDir::FindInPath(const stringEx& name) {
    stringEx file(name);
    // Only the last component is searched for; the message at the end shows both the given name
    // and this one.
    GetPathFilename(file);
    if (file.Length() == 0) throw dirExp(stringEx::WrapLiteral("CDir::FindInPath - nothing to search"), 2);

    // The working directory is not searched: a program is found through PATH only.
    stringEx path = GetEnvValue("PATH");
    stringEx separator = stringEx::WrapLiteral(":");
    // A list such as "(/bin /usr/bin)" is also accepted: its 15 characters become the inner 13,
    // split at blanks instead of colons. The minimum length keeps a single parenthesis out.
    if (path.Length() >= 2 && path[0] == '(' && path[path.Length() - 1] == ')') {
        path.AssignSub(path, 1, path.Length() - 2);
        separator = stringEx::WrapLiteral(" ");
    }
    std::vector<TextRange> parts;
    // The parts are offsets into path, so path must stay unchanged until the loop ends.
    path.SplitRanges(parts, separator);
    for (const TextRange& part : parts) {
        const uint64_t offset = part.offset, length = part.length;
        // Empty and "." parts stand for the working directory: "/bin::.:/opt" tries only /bin and
        // /opt.
        if (length == 0 || (length == 1 && path[offset] == '.')) continue;
        stringEx candidate = stringEx::SubCopy(path, offset, length);
        if (!EndsWithSlash(candidate)) candidate.PushBack('/');
        candidate.Append(file);
        if (IsFileExist(candidate)) return candidate;
    }
    // The two keys share a width of 17 with one blank of their own after "environment path".
    stringEx message("CDir::FindInPath - can't find file in path\n  file name         = ");
    message.Append(name).Append(" (", 2).Append(file).Append(")\n  environment path  = ");
    message.Append(path);
    throw dirExp(message, 7);
}

} // namespace Zorv
