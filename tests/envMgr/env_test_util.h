// Helpers of the environment manager tests: a manager installed for one test and a call run on
// another thread with a time limit.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "envMgr/env_mgr.h"

namespace envtest {

// Installs a fresh manager with the given delimiters and uninstalls it at the end.
class Installed {
public:
    Installed(const char* open, const char* close)
        : handle(new Zorv::CEnvMgr(Zorv::stringEx(open), Zorv::stringEx(close))) {
        Zorv::EnvMgrSetInstance(handle);
    }
    ~Installed() { Zorv::EnvMgrSetInstance(Zorv::CEnvMgrHandle()); }
    Zorv::CEnvMgr* operator->() const { return handle.Get(); }

    Zorv::CEnvMgrHandle handle;
};

// Runs call on another thread; false when it has not finished within the limit (the thread is then
// left to finish on its own).
inline bool FinishesOnOtherThread(std::function<void()> call, int seconds = 10) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> f = done->get_future();
    std::thread([call, done] {
        try {
            call();
        } catch (...) {
        }
        done->set_value();
    }).detach();
    return f.wait_for(std::chrono::seconds(seconds)) == std::future_status::ready;
}

} // namespace envtest
