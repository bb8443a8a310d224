// The environment manager's unit runs the registry's start-up counter before the system-information
// counter. The order inside one unit's static initialiser is not visible from the program, so the test
// watches this very program start under the debugger: every run of the two counters with the address
// and source file of the initialiser that called it. Without the debugger, or without debug
// information (an optimised build), there is nothing to watch and the test is skipped.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

struct CounterRun {
    std::string counter;  // "registry" or "sysinfo"
    std::string caller;   // source file of the calling line ("?" when unknown)
    uint64_t initialiser; // entry address of the calling function
};

// The counter runs of this program's start-up, in order.
std::vector<CounterRun> WatchStartUp(const std::string& exe, bool& watched) {
    ZorvTest::ScopedTempDir dir("startup_order");
    const std::string script = dir / "script", log = dir / "log";
    std::ofstream(script) << "set pagination off\n"
                             "set breakpoint pending on\n"
                             "break Zorv::RegistryInit::RegistryInit\n"
                             "commands\nsilent\nup\nprintf \"@@registry %lu\\n\", $pc\ninfo symbol $pc\n"
                             "continue\nend\n"
                             "break Zorv::SystemInfoInit::SystemInfoInit\n"
                             "commands\nsilent\nup\nprintf \"@@sysinfo %lu\\n\", $pc\ninfo symbol $pc\n"
                             "continue\nend\n"
                             "break main\ncommands\nkill\nquit\nend\n"
                             "run\n";
    const std::string cmd = "timeout 120 gdb -batch -nx -x '" + script + "' --args '" + exe +
                            "' --gtest_list_tests >'" + log + "' 2>&1";
    watched = std::system(("command -v gdb >/dev/null 2>&1 && " + cmd).c_str()) == 0;
    std::ifstream in(log);
    std::vector<CounterRun> runs;
    std::string line, caller = "?";
    while (std::getline(in, line)) {
        if (line.rfind("#1 ", 0) == 0) {
            // The calling frame, printed by "up": "#1 <pc> in <function> (...) at <file>:<line>".
            const size_t at = line.rfind(" at "), colon = line.rfind(':');
            caller = at != std::string::npos && colon > at ? line.substr(at + 4, colon - at - 4) : "?";
        } else if (line.rfind("@@", 0) == 0) {
            std::istringstream fields(line.substr(2));
            CounterRun r{"", caller, 0};
            fields >> r.counter >> r.initialiser;
            runs.push_back(r);
            caller = "?";
        } else if (!runs.empty() && line.find(" in section ") != std::string::npos) {
            // "<name> + <offset> in section .text": the entry is pc - offset.
            const size_t plus = line.find(" + ");
            if (plus != std::string::npos)
                runs.back().initialiser -= std::strtoull(line.c_str() + plus + 3, nullptr, 10);
        }
    }
    return runs;
}

} // namespace

TEST(EnvMgrStartUp, RegistryCounterBeforeSystemInformation) {
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    bool watched = false;
    const std::vector<CounterRun> runs = WatchStartUp(std::string(exe, size_t(n)), watched);
    // The registry's own unit always runs its counter: its source file shows whether the library's
    // initialisers carry debug information.
    bool sourcesKnown = false;
    for (const CounterRun& r : runs)
        sourcesKnown = sourcesKnown || r.caller.find("registry/registry_init.cpp") != std::string::npos;
    if (!watched || runs.empty() || !sourcesKnown) GTEST_SKIP() << "no debugger or no debug information";

    // The unit's registry counter, then its system-information counter from the same initialiser.
    size_t registry = runs.size();
    for (size_t i = 0; i < runs.size(); ++i)
        if (runs[i].counter == "registry" && runs[i].caller.find("envMgr/env_mgr.cpp") != std::string::npos)
            registry = i;
    ASSERT_LT(registry, runs.size()) << "the unit runs no registry counter";
    size_t sysinfo = runs.size();
    for (size_t i = 0; i < runs.size(); ++i)
        if (runs[i].counter == "sysinfo" && runs[i].initialiser == runs[registry].initialiser) sysinfo = i;
    ASSERT_LT(sysinfo, runs.size()) << "the unit runs no system-information counter";
    EXPECT_LT(registry, sysinfo);
}
