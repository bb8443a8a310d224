// Opening dynamic libraries by name, version and extension; symbol lookup; closing.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
#include "time/time_module.h"
#include "error/global_lock.h"
// clang-format on

#include "dll/dll_loader.h"

#include <dlfcn.h>
#include <link.h>

#include <exception>

#include "error/errmsg.h"
#include "error/zrExp.h"

namespace Zorv {

namespace {

stringEx DlErrorText() {
    const char* e = dlerror();
    return stringEx(e ? e : "unknwon system error");
}

} // namespace

CDllLoader::CDllLoader(const stringEx& name, const stringEx& version, const stringEx& extension) {
    if (name.IsEmpty()) {
        Open(stringEx(), true, nullptr, nullptr);
        return;
    }
    stringEx path(name);
    if (!extension.IsEmpty()) path.Append(".").Append(extension);
    if (!version.IsEmpty()) path.Append(".").Append(version);
    Open(path, false, nullptr, nullptr);
}

void CDllLoader::Open(const stringEx& path, bool self, const stringEx* shownPath, const byteEx* shownHex) {
    stringEx tried(path);
    // dlopen needs a terminated text; a borrowed view may lack one.
    tried.Unshare();
    void* h = dlopen(self ? nullptr : tried.CStr(), RTLD_LAZY);
    if (!h && !self && !tried.IsEmpty() && tried[0] != '/' &&
        !(tried.Length() >= 3 && tried[0] == 'l' && tried[1] == 'i' && tried[2] == 'b')) {
        stringEx retry("lib");
        retry.Append(tried);
        tried = retry;
        h = dlopen(tried.CStr(), RTLD_LAZY);
    }
    if (!h) {
        const stringEx err = DlErrorText();
        ErrMsg msg("CDllLoader::CDllLoader - error loading dynamic library");
        msg.Add("dll path", shownPath ? *shownPath : tried);
        msg.Add("path hex code", (shownHex ? *shownHex : tried.AsByteEx()).ToHex(EmptyString, true));
        msg.Add("sys error desc", err);
        msg.Throw<dlllExp>(1);
    }
    Handle = h;
}

CDllLoader::~CDllLoader() noexcept(false) {
    if (dlclose(Handle) == 0) return;
    // Another exception in flight: the failure is dropped without asking for its text.
    if (std::uncaught_exceptions()) return;
    ErrMsg msg("CDllLoader::~CDllLoader - error release dynamic library");
    msg.Add("sys error desc", DlErrorText());
    msg.Throw<dlllExp>(2);
}

void* CDllLoader::GetProc(const char* symbol) {
    // Clear an error left by an earlier call, so that the message tells about this lookup.
    dlerror();
    void* p = dlsym(Handle, symbol);
    if (p) return p;
    const stringEx err = DlErrorText();
    ErrMsg msg("CDllLoader::GetProc - error get the address of specific proc");
    msg.Add("proc name", symbol ? symbol : "");
    msg.Add("sys error desc", err);
    msg.Throw<dlllExp>(3);
}

stringEx CDllLoader::GetLoadedPath() const {
    struct link_map* map = nullptr;
    if (dlinfo(Handle, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name) return stringEx();
    return stringEx(map->l_name);
}

} // namespace Zorv
