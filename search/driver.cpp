// The search driver: wires the switches, the listing, the matcher and the searcher of one run.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
#include "time/time_module.h"
#include "registry/registry_init.h"
// clang-format on

#include "driver.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "dir/cdir.h"
#include "error/zrExp.h"
#include "file_list.h"
#include "input_window.h"
#include "line_end.h"
#include "lister.h"
#include "matchers.h"
#include "out_sink.h"
#include "output_line.h"
#include "process/cmdline_args.h"
#include "searcher.h"
#include "switches.h"
#include "text_view.h"
#include "usage_text.h"

namespace {
// Start-up order of this unit: the error handler and the numeric constants (error/startup.h), the
// time module (time/time_module.h), the registry; then the command's own globals below.
[[maybe_unused]] Zorv::RegistryInit vnRegistryInit;
} // namespace

namespace vn {
namespace {

template <class Ch> LineTerm<Ch> TermFrom(const TerminatorChoice& c) {
    if (c.text[0] == '\r' && c.text[1] == '\n') return LineTerm<Ch>::CrLf();
    return c.text[0] == '\r' ? LineTerm<Ch>::Cr() : LineTerm<Ch>::Lf();
}

// The name of an input relative to the common base directory of the listing. Whether that
// directory exists is asked once a run (`baseKnown`), not once an input: every listed input lies
// below it, so one that outlives it could not be opened anyway.
std::string RelativeName(const Zorv::stringEx& baseDir, std::optional<bool>& baseKnown,
                         const std::string& full) {
    if (baseDir.IsEmpty()) return full;
    if (!baseKnown) baseKnown = Zorv::CDir::IsDirExist(baseDir);
    if (!*baseKnown) return full;
    Zorv::stringEx rel = ExOf(full);
    Zorv::CDir::ConvToRelativePath(baseDir, rel);
    return std::string(ViewOf(rel));
}

template <class Ch>
std::unique_ptr<IMatcher<Ch>> MakeMatcher(const SearchSettings& st, const Zorv::RegexHandle& regex) {
    std::basic_string<Ch> pattern;
    if constexpr (sizeof(Ch) == 1)
        pattern.assign(ViewOf(st.pattern));
    else
        pattern.assign(ViewOf(st.widePattern));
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

// The regular files of a directory named directly, as the listing of its name gives them (hidden
// ones included, unreadable subdirectories left out, FIFOs and devices left unopened).
std::vector<Zorv::stringEx> FilesOfDirectory(const std::string& path) {
    Zorv::CDir dir;
    dir.Open(ExOf(path), false, false);
    Zorv::stringEx all;
    std::vector<Zorv::stringEx> files;
    dir.GetAllRegularFiles(files, all, false, true, true);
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
              const InputLister& lister, const Zorv::RegexHandle& regex) {
    const Zorv::stringEx& baseDir = lister.BaseDir();
    std::unique_ptr<IMatcher<Ch>> matcher = MakeMatcher<Ch>(st, regex);
    const OutputFormat format(ViewOf(st.outputFormat));
    OutSink& out = StdOut();
    RunCounters counters;
    Searcher<Ch> searcher(*matcher, format, out, counters, st.onlyFilesKey, st.fileCounts);
    // The switches' terminator until an input's detection replaces it.
    LineTerm<Ch> term = TermFrom<Ch>(choice);
    InputWindow input;
    static const std::string kStdinName = "stdin";
    std::optional<bool> baseKnown;

    // A file that is also the output is searched like any other: it is read only up to the size it
    // had when opened, so what the run writes to it meanwhile is not searched again.
    auto search = [&](const std::string& name) {
        const InputNames names{&name, [&] { return RelativeName(baseDir, baseKnown, name); }};
        if (searcher.SearchInput(input, term, st.autoLineEnds, names) == SearchOutcome::Failed) {
            // No room for the input is running out of memory, not an unreadable input.
            if (input.Error() == ENOMEM) throw std::bad_alloc();
            ReportUnreadable(name, st.stopOnReadErrors); // what was found before the failure stays written
        }
        input.Close();
    };
    // A name that an argument gave itself is read when it names a FIFO (to its end) or a device (up
    // to its size: /dev/null and /dev/zero are empty, one without a size is unreadable); the listings
    // leave FIFOs and devices out before they are opened (one that took a listed file's place
    // meanwhile is left out here without a word, and without being opened).
    auto searchChecked = [&](const std::string& path, bool named) {
        switch (input.OpenFile(path, sizeof(Ch) != 1, named)) {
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
        switch (input.OpenFile(path, sizeof(Ch) != 1, true)) {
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
            searchChecked(std::string(ViewOf(f)), false);
    };

    if (st.standardInput) {
        input.OpenStandardInput(sizeof(Ch) != 1);
        search(kStdinName);
    } else {
        std::string path;
        for (uint64_t i = 0; i < files.Size(); ++i) {
            path.assign(files[i]);
            if (files.Checked(i))
                searchChecked(path, lister.Named(i));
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
    // The arguments of main outlive the run: they are looked at where they are.
    args.ParseInPlace(argc, argv);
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
    // A pattern that does not compile ends the run before any input is listed or read; a valid one
    // is compiled once for the whole run.
    Zorv::RegexHandle regex;
    if (st.mode == SearchMode::Regex)
        regex = st.wide ? CompileRegexPattern(st.widePattern, st.givenPattern, st.regexIgnoreCase,
                                              st.regexNewlineSensitive)
                        : CompileRegexPattern(st.pattern, st.givenPattern, st.regexIgnoreCase,
                                              st.regexNewlineSensitive);
    FileList files;
    InputLister lister(st.recursive, st.stopOnReadErrors);
    if (!st.standardInput) {
        files = lister.List(args);
        if (files.Empty()) {
            WriteErr("[FATAL ERROR] can't find the file(s)!\n");
            return -1;
        }
    }
    return st.wide ? SearchAll<wchar_t>(st, choice, files, lister, regex)
                   : SearchAll<char>(st, choice, files, lister, regex);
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
        FlushStdOut();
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
        Fatal("[FATAL ERROR] Zorv runtime lib error: " + std::string(ViewOf(e.GetMessage())) + "\n");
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
            FlushStdOut();
        } catch (const OutputFailed&) {
        }
    }
    return code;
}

} // namespace vn
