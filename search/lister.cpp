// The input listing: file patterns through the directory layer, names given one by one looked up
// directly.
#include "lister.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <utility>

#include "text_view.h"

namespace vn {

using Zorv::CDir;
using Zorv::stringEx;

namespace {

// Appends dir + name when that names something other than a directory (a link counts as what it
// points to), as a listing of dir selecting exactly that name would.
void AddNamedFile(FileList& files, const stringEx& dir, const stringEx& name) {
    stringEx path(dir);
    path.Append(name);
    struct stat st;
    if (::stat(path.CStr(), &st) == 0 && !S_ISDIR(st.st_mode)) files.Add(ViewOf(path));
}

// Whether a name names something other than a directory, a link counting as what it points to.
bool NamesNonDirectory(DirEntryTypes& types, std::string_view name, const char* whole) {
    switch (types.Lookup(name)) {
    case DT_UNKNOWN:
    case DT_LNK:
        break;
    case DT_DIR:
        return false;
    default:
        return true;
    }
    struct stat st;
    return ::stat(whole, &st) == 0 && !S_ISDIR(st.st_mode);
}

} // namespace

bool InputLister::SplitDirectName(const stringEx& arg, DirectName& out) {
    const std::string_view text = ViewOf(arg);
    out.text = arg.CStr();
    const void* slash = text.empty() ? nullptr : ::memrchr(text.data(), '/', text.size());
    const size_t at = slash ? size_t(static_cast<const char*>(slash) - text.data()) + 1 : 0;
    out.name = text.substr(at);
    out.dir = at == 0 ? std::string_view("./") : text.substr(0, at);
    // (Two byte searches: find_first_of looks the set up for every character of the name.)
    return !out.name.empty() && !std::memchr(out.name.data(), '*', out.name.size()) &&
           !std::memchr(out.name.data(), '?', out.name.size());
}

void InputLister::TakeIntoBase(const CDir& dir) {
    if (m_base.IsEmpty() || !CDir::IsDirExist(m_base))
        m_base = dir.GetPath();
    else
        m_base = CDir::OpenCommonDir(m_base, dir).GetPath();
}

bool InputLister::AddDirect(const std::vector<const stringEx*>& args, uint64_t n) {
    DirectName direct;
    if (!SplitDirectName(*args[n], direct)) {
        m_inRun = false;
        return false;
    }
    // A name in the directory of the file named before it is looked at only when it is opened: the
    // base directory already lies above that directory, so whatever the name turns out to be (a
    // file, a directory standing for its files, nothing) it does not move the base. With -errstop a
    // directory that cannot be read must end the run before anything is searched, so every name is
    // looked at here.
    if (!m_stopOnReadErrors && !m_lastDirText.empty() && direct.dir == m_lastDirText && direct.name != "." &&
        direct.name != "..") {
        m_files.Add(ViewOf(m_lastDir.GetPath()), direct.name, false);
        return true;
    }
    if (!m_inRun || direct.dir != m_runDir) {
        // Without -errstop only a run's first name is looked at here.
        uint64_t run = 1;
        DirectName ahead;
        while (m_stopOnReadErrors && n + run < args.size() && SplitDirectName(*args[n + run], ahead) &&
               ahead.dir == direct.dir)
            ++run;
        m_runDir.assign(direct.dir);
        m_inRun = true;
        m_entryTypes.Start(m_runDir, m_stopOnReadErrors ? run : 0);
    }
    if (!NamesNonDirectory(m_entryTypes, direct.name, direct.text)) return false;
    if (m_lastDirText.empty() || direct.dir != m_lastDirText) {
        m_lastDir.Open(ExOf(direct.dir), false, false);
        TakeIntoBase(m_lastDir);
        m_lastDirText.assign(direct.dir);
    }
    m_files.Add(ViewOf(m_lastDir.GetPath()), direct.name);
    return true;
}

void InputLister::AddPattern(const stringEx& arg) {
    m_lastDirText.clear();
    stringEx dirPart = stringEx::SubCopy(arg);
    stringEx namePart = stringEx::SubCopy(arg);
    CDir::GetPathDir(dirPart);
    CDir::GetPathFilename(namePart);
    CDir dir;
    dir.Open(dirPart, false, false);
    TakeIntoBase(dir);
    if (!m_recursive && !namePart.IsEmpty() &&
        namePart.FindFirstOf(stringEx::WrapLiteral("*?")) == Zorv::npos) {
        // A name without wildcards selects at most the entry of that name: it is looked up directly
        // rather than by listing the whole directory, which also finds it in a directory that may
        // be searched but not read.
        AddNamedFile(m_files, dir.GetPath(), namePart);
        MarkAdded(true);
        return;
    }
    // FIFOs and devices met in a listing are left out by their type, unopened: opening one may act
    // on it (a waiting writer let through, a tape rewound), and it would not be searched anyway.
    std::vector<stringEx> listed;
    dir.GetAllRegularFiles(listed, namePart, m_recursive, true, !m_stopOnReadErrors);
    for (const stringEx& path : listed)
        m_files.Add(ViewOf(path));
    MarkAdded(false);
}

FileList InputLister::List(const Zorv::CCmdLineArgs& args) {
    // The plain arguments (GetArgument's entries: from the start index on, those without a switch
    // name), looked at in place.
    const uint64_t entries = args.GetEntryCount();
    const uint64_t skip = uint64_t(args.GetSwitchCount()) + args.GetStartIndex();
    const uint64_t plain = entries > skip ? entries - skip : 0;
    std::vector<const stringEx*> argList;
    argList.reserve(plain);
    for (uint32_t i = args.GetStartIndex(); i < args.GetEntryCount() && argList.size() < plain; ++i)
        if (args.GetEntry(i).name.IsEmpty()) argList.push_back(&args.GetEntry(i).text);
    m_named.clear();
    // Each name given directly lists one path: the name with its directory in front (room for a
    // directory of a few components is made; a longer one grows the list, patterns may too).
    uint64_t bytes = 0;
    for (const stringEx* a : argList)
        bytes += a->Length() + 32;
    m_files.Reserve(argList.size(), bytes);
    for (uint64_t n = 0; n < argList.size(); ++n) {
        if (!m_recursive && AddDirect(argList, n)) {
            MarkAdded(true);
            continue;
        }
        AddPattern(*argList[n]);
    }
    return std::exchange(m_files, FileList());
}

} // namespace vn
