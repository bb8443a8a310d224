// The search driver and the command's globals.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
#include "time/time_module.h"
#include "registry/registry_init.h"
// clang-format on

#include "driver.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "dir/cdir.h"
#include "dir_entry_types.h"
#include "error/zrExp.h"
#include "file_list.h"
#include "input_window.h"
#include "line_end.h"
#include "matchers.h"
#include "out_sink.h"
#include "output_line.h"
#include "process/cmdline_args.h"
#include "searcher.h"
#include "switches.h"
#include "usage_text.h"

namespace {
// Start-up order of this unit: the error handler and the numeric constants (error/startup.h), the
// time module (time/time_module.h), the registry; then the command's own globals below.
[[maybe_unused]] Zorv::RegistryInit vnRegistryInit;
} // namespace

namespace vn {
namespace {

// The command's globals: the current line terminator of each flavour ("\r\n" until the switches or
// an input's detection replace it) and the common base directory of the file patterns.
LineTerm<char> gLineTerminator = LineTerm<char>::CrLf();
LineTerm<wchar_t> gWideLineTerminator = LineTerm<wchar_t>::CrLf();
Zorv::stringEx gBaseDir;

template <class Ch> LineTerm<Ch>& Terminator();
template <> LineTerm<char>& Terminator<char>() {
    return gLineTerminator;
}
template <> LineTerm<wchar_t>& Terminator<wchar_t>() {
    return gWideLineTerminator;
}

template <class Ch> LineTerm<Ch> TermFrom(const TerminatorChoice& c) {
    if (c.text[0] == '\r' && c.text[1] == '\n') return LineTerm<Ch>::CrLf();
    return c.text[0] == '\r' ? LineTerm<Ch>::Cr() : LineTerm<Ch>::Lf();
}

std::string RelativeName(const std::string& full) {
    if (gBaseDir.IsEmpty() || !Zorv::CDir::IsDirExist(gBaseDir)) return full;
    Zorv::stringEx rel(full.data(), full.size());
    Zorv::CDir::ConvToRelativePath(gBaseDir, rel);
    return std::string(rel.CStr(), rel.Length());
}

// Appends dir + name when that names something other than a directory (a link counts as what it
// points to), as a listing of dir selecting exactly that name would.
void AddNamedFile(FileList& files, const Zorv::stringEx& dir, const Zorv::stringEx& name) {
    Zorv::stringEx path(dir);
    path.Append(name);
    struct stat st;
    if (::stat(path.CStr(), &st) == 0 && !S_ISDIR(st.st_mode))
        files.Add(std::string_view(path.CStr(), path.Length()));
}

// An argument that may name one file directly: a name part without wildcards, split at the last
// '/' (the directory part is the text in front of it, as GetPathDir gives it when the whole does not
// name a directory; "./" without a '/').
struct DirectName {
    const char* text; // the whole argument, NUL-terminated
    std::string_view dir, name;
};

bool SplitDirectName(const Zorv::stringEx& arg, DirectName& out) {
    const std::string_view text(arg.CStr(), arg.Length());
    out.text = arg.CStr();
    const size_t slash = text.rfind('/');
    if (slash == std::string_view::npos) {
        out.name = text;
        out.dir = "./";
    } else {
        out.name = text.substr(slash + 1);
        out.dir = text.substr(0, slash + 1);
    }
    return !out.name.empty() && out.name.find_first_of("*?") == std::string_view::npos;
}

// Whether a direct name names something other than a directory, a link counting as what it points to.
bool NamesNonDirectory(DirEntryTypes& types, const DirectName& d) {
    switch (types.Lookup(d.name)) {
    case DT_UNKNOWN:
    case DT_LNK:
        break;
    case DT_DIR:
        return false;
    default:
        return true;
    }
    struct stat st;
    return ::stat(d.text, &st) == 0 && !S_ISDIR(st.st_mode);
}

FileList ListInputFiles(const Zorv::CCmdLineArgs& args, const SearchSettings& st) {
    using Zorv::CDir;
    using Zorv::stringEx;
    FileList files;
    std::vector<stringEx> listed; // one listing's files, before they join the list
    stringEx base;
    const uint64_t entries = args.GetEntryCount();
    const uint64_t skip = uint64_t(args.GetSwitchCount()) + args.GetStartIndex();
    const uint64_t plain = entries > skip ? entries - skip : 0;
    // The directory of the previous argument when it named a file directly: a shell-expanded list
    // names one directory thousands of times, and it is opened (and the base worked out) once.
    std::string lastDirText;
    CDir lastDir;
    // The directory of the current run of direct names, and the types of its entries when it was
    // worth reading for them.
    std::string runDir;
    bool inRun = false;
    DirEntryTypes entryTypes;
    DirectName direct, ahead;
    // The plain arguments (GetArgument's entries: from the start index on, those without a switch
    // name), looked at in place.
    std::vector<const stringEx*> argList;
    argList.reserve(plain);
    for (uint32_t i = args.GetStartIndex(); i < args.GetEntryCount() && argList.size() < plain; ++i)
        if (args.GetEntry(i).name.IsEmpty()) argList.push_back(&args.GetEntry(i).text);
    for (uint64_t n = 0; n < argList.size(); ++n) {
        const stringEx& arg = *argList[n];
        if (!st.recursive && SplitDirectName(arg, direct)) {
            // A name in the directory of the file named before it is looked at only when it is
            // opened: the base directory already lies above that directory, so whatever the name
            // turns out to be (a file, a directory standing for its files, nothing) it does not
            // move the base. With -errstop a directory that cannot be read must end the run
            // before anything is searched, so every name is looked at here.
            if (!st.stopOnReadErrors && !lastDirText.empty() && direct.dir == lastDirText &&
                direct.name != "." && direct.name != "..") {
                files.Add(std::string_view(lastDir.GetPath().CStr(), lastDir.GetPath().Length()), direct.name,
                          false);
                continue;
            }
            if (!inRun || direct.dir != runDir) {
                // Without -errstop only a run's first name is looked at here.
                uint64_t run = 1;
                while (st.stopOnReadErrors && n + run < argList.size() &&
                       SplitDirectName(*argList[n + run], ahead) && ahead.dir == direct.dir)
                    ++run;
                runDir.assign(direct.dir);
                inRun = true;
                entryTypes.Start(runDir, st.stopOnReadErrors ? run : 0);
            }
            if (NamesNonDirectory(entryTypes, direct)) {
                if (lastDirText.empty() || direct.dir != lastDirText) {
                    lastDir.Open(stringEx(direct.dir.data(), direct.dir.size()), false, false);
                    if (base.IsEmpty() || !CDir::IsDirExist(base))
                        base = lastDir.GetPath();
                    else
                        base = CDir::OpenCommonDir(base, lastDir).GetPath();
                    lastDirText.assign(direct.dir);
                }
                files.Add(std::string_view(lastDir.GetPath().CStr(), lastDir.GetPath().Length()),
                          direct.name);
                continue;
            }
        } else {
            inRun = false;
        }
        lastDirText.clear();
        stringEx dirPart = stringEx::SubCopy(arg);
        stringEx namePart = stringEx::SubCopy(arg);
        CDir::GetPathDir(dirPart);
        CDir::GetPathFilename(namePart);
        CDir dir;
        dir.Open(dirPart, false, false);
        if (base.IsEmpty() || !CDir::IsDirExist(base))
            base = dir.GetPath();
        else
            base = CDir::OpenCommonDir(base, dir).GetPath();
        if (!st.recursive && !namePart.IsEmpty() &&
            namePart.FindFirstOf(stringEx::WrapLiteral("*?")) == Zorv::npos) {
            // A name without wildcards selects at most the entry of that name: it is looked up
            // directly rather than by listing the whole directory (a shell-expanded list of many
            // names would list it once per name), which also finds it in a directory that may be
            // searched but not read.
            AddNamedFile(files, dir.GetPath(), namePart);
            continue;
        }
        listed.clear();
        dir.GetAllFiles(listed, namePart, st.recursive, true, !st.stopOnReadErrors);
        for (const stringEx& path : listed)
            files.Add(std::string_view(path.CStr(), path.Length()));
    }
    gBaseDir = base;
    return files;
}

template <class Ch>
std::unique_ptr<IMatcher<Ch>> MakeMatcher(const SearchSettings& st, const Zorv::RegexHandle& regex) {
    std::basic_string<Ch> pattern;
    if constexpr (sizeof(Ch) == 1)
        pattern.assign(st.pattern.CStr(), st.pattern.Length());
    else
        pattern.assign(st.widePattern.CStr(), st.widePattern.Length());
    switch (st.mode) {
    case SearchMode::Plain:
        return MakePlainMatcher<Ch>(pattern);
    case SearchMode::NoCase:
        return MakeNoCaseMatcher<Ch>(pattern);
    case SearchMode::Regex:
        return MakeRegexMatcher<Ch>(regex);
    case SearchMode::LineRange:
        break;
    }
    return MakeLineRangeMatcher<Ch>(st.firstLine, st.lastLine);
}

// The files of a directory named directly, as the listing of its name gives them (hidden ones
// included, unreadable subdirectories left out).
std::vector<Zorv::stringEx> FilesOfDirectory(const std::string& path) {
    Zorv::CDir dir;
    dir.Open(Zorv::stringEx(path.data(), path.size()), false, false);
    Zorv::stringEx all;
    std::vector<Zorv::stringEx> files;
    dir.GetAllFiles(files, all, false, true, true);
    return files;
}

// A read failure: an error line and the next input, or with -errstop the end of the run.
struct StopRun {};

void ReportUnreadable(const std::string& name, bool stop) {
    if (stop) {
        WriteErr("[FATAL ERROR] failed open file: " + name + "\n");
        throw StopRun{};
    }
    WriteErr("[ERROR] failed open file: " + name + "\n");
}

template <class Ch>
int SearchAll(const SearchSettings& st, const TerminatorChoice& choice, const FileList& files,
              const Zorv::RegexHandle& regex) {
    std::unique_ptr<IMatcher<Ch>> matcher = MakeMatcher<Ch>(st, regex);
    const OutputFormat format(std::string_view(st.outputFormat.CStr(), st.outputFormat.Length()));
    OutSink& out = StdOut();
    RunCounters counters;
    Searcher<Ch> searcher(*matcher, format, out, counters, st.onlyFilesKey, st.fileCounts);
    LineTerm<Ch>& term = Terminator<Ch>();
    term = TermFrom<Ch>(choice);
    InputWindow input;
    static const std::string kStdinName = "stdin";

    auto search = [&](const std::string& name) {
        const InputNames names{&name, [&name] { return RelativeName(name); }};
        if (searcher.SearchInput(input, term, st.autoLineEnds, names) == SearchOutcome::Failed) {
            // No room for the input is running out of memory, not an unreadable input.
            if (input.Error() == ENOMEM) throw std::bad_alloc();
            ReportUnreadable(name, st.stopOnReadErrors); // what was found before the failure stays written
        }
        input.Close();
    };
    auto searchChecked = [&](const std::string& path) {
        switch (input.OpenFile(path, sizeof(Ch) != 1)) {
        case ReadStatus::NotRegular:
            return;
        case ReadStatus::Failed:
            ReportUnreadable(path, st.stopOnReadErrors);
            return;
        case ReadStatus::Ok:
            search(path);
            return;
        }
    };
    // A name listed without being looked at: a name of nothing is left out, a directory stands for
    // its files (as the listing of its name gives them), anything else is searched.
    auto searchUnchecked = [&](const std::string& path) {
        struct stat sb;
        switch (input.OpenFile(path, sizeof(Ch) != 1)) {
        case ReadStatus::Ok:
            search(path);
            return;
        case ReadStatus::Failed:
            if (::stat(path.c_str(), &sb) != 0) return;
            if (!S_ISDIR(sb.st_mode)) {
                ReportUnreadable(path, st.stopOnReadErrors);
                return;
            }
            break;
        case ReadStatus::NotRegular:
            if (::stat(path.c_str(), &sb) != 0 || !S_ISDIR(sb.st_mode)) return;
            break;
        }
        for (const Zorv::stringEx& f : FilesOfDirectory(path))
            searchChecked(std::string(f.CStr(), f.Length()));
    };

    if (st.standardInput) {
        input.OpenStandardInput(sizeof(Ch) != 1);
        search(kStdinName);
    } else {
        std::string path;
        for (uint64_t i = 0; i < files.Size(); ++i) {
            path.assign(files[i]);
            if (files.Checked(i))
                searchChecked(path);
            else
                searchUnchecked(path);
        }
    }
    if (st.totalCount && counters.total != 0) {
        out.Write("## total find ");
        out.AppendUInt(counters.total);
        out.Write(" matchs in ");
        out.AppendUInt(counters.inputsWithMatches);
        out.Write(" files (search in ");
        out.AppendUInt(counters.inputsSearched);
        out.Write(" files).\n");
        out.Flush();
    }
    return counters.found ? 0 : 1;
}

int Run(int argc, char** argv) {
    Zorv::CCmdLineArgs args(Zorv::stringEx("-"), Zorv::stringEx(":="), 1);
    args.Parse(argc, argv);
    SearchSettings st;
    TerminatorChoice choice;
    switch (ReadSwitches(args, st, choice)) {
    case SwitchOutcome::Usage:
        StdOut().Write(kUsageText, kUsageTextLength);
        return 0;
    case SwitchOutcome::Refused:
        return -1;
    case SwitchOutcome::Run:
        break;
    }
    gLineTerminator = TermFrom<char>(choice);
    gWideLineTerminator = TermFrom<wchar_t>(choice);
    // A pattern that does not compile ends the run before any input is listed or read; a valid one
    // is compiled once for the whole run.
    Zorv::RegexHandle regex;
    if (st.mode == SearchMode::Regex)
        regex = st.wide ? CompileRegexPattern(st.widePattern, st.givenPattern, st.regexIgnoreCase,
                                              st.regexNewlineSensitive)
                        : CompileRegexPattern(st.pattern, st.givenPattern, st.regexIgnoreCase,
                                              st.regexNewlineSensitive);
    FileList files;
    if (!st.standardInput) {
        files = ListInputFiles(args, st);
        if (files.Empty()) {
            WriteErr("[FATAL ERROR] can't find the file(s)!\n");
            return -1;
        }
    }
    return st.wide ? SearchAll<wchar_t>(st, choice, files, regex) : SearchAll<char>(st, choice, files, regex);
}

// Writes a closing message; a standard output that fails meanwhile changes nothing any more.
void Fatal(std::string_view text) {
    try {
        WriteErr(text);
    } catch (const OutputFailed&) {
    }
}

} // namespace

int RunSearch(int argc, char** argv) {
    // Running out of memory is a standard exception here, reported by its line below like any
    // other, rather than the library's silent end of the process.
    std::set_new_handler(nullptr);
    int code;
    try {
        code = Run(argc, argv);
        StdOut().Flush();
    } catch (const OutputFailed& f) {
        // A reader that went away is the normal end of "vn ... | head": no message.
        if (f.error != EPIPE)
            Fatal(std::string("[FATAL ERROR] failed writing standard output: ") + std::strerror(f.error) +
                  "\n");
        return -1;
    } catch (const StopRun&) {
        code = -1;
    } catch (const FatalError& e) {
        Fatal("[FATAL ERROR] " + e.text);
        code = -1;
    } catch (const Zorv::zrExp& e) {
        Fatal("[FATAL ERROR] Zorv runtime lib error: " +
              std::string(e.GetMessage().CStr(), e.GetMessage().Length()) + "\n");
        code = -1;
    } catch (const std::exception& e) {
        // Written in pieces, without allocating: memory may have run out.
        Fatal("[FATAL ERROR] vc runtime lib error: ");
        Fatal(e.what());
        Fatal("\n");
        code = -1;
    } catch (...) {
        Fatal("[FATAL ERROR] unknown system error\n");
        code = -1;
    }
    if (code == -1) {
        // What was written before the failure stays written.
        try {
            StdOut().Flush();
        } catch (const OutputFailed&) {
        }
    }
    return code;
}

} // namespace vn
