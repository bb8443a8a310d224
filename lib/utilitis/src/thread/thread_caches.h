// The per-thread caches that a thread gives back when it ends: the compiled regular-expression caches
// (8-bit and wide) and the text converters. The thread start routine calls ReleaseThreadCaches on every
// way out; any thread may call it for itself.
//
// The releases are those of the regular-expression front end (stringEx::RegexReleaseThreadCache and
// its wide twin) unless SetThreadRegexCacheReleases installs others.
#pragma once

namespace Zorv {

// Releases the calling thread's narrow and wide regular-expression caches, swallowing their failures;
// only when both succeeded, also its text converters (TTextConv::ReleaseThreadConvs). Raises nothing.
void ReleaseThreadCaches() noexcept;

// A release of one per-thread cache; it may raise.
using ThreadCacheRelease = void (*)();

// Installs the releases of the calling thread's compiled-pattern caches (either may be null) and
// returns nothing; later calls replace earlier ones.
void SetThreadRegexCacheReleases(ThreadCacheRelease narrow, ThreadCacheRelease wide) noexcept;

} // namespace Zorv
