// A logger for tests that keeps each record it is given as "module|message".
#pragma once

#include <string>
#include <vector>

#include "log/log.h"

namespace ZorvTest {

class RecordLogger final : public Zorv::ILogger {
public:
    explicit RecordLogger(std::vector<std::string>& records) : m_records(records) {}
    void Write(const Zorv::CTime&, uint32_t, const Zorv::stringEx& module,
               const Zorv::stringEx& message) override {
        m_records.push_back(std::string(module.CStr(), module.Length()) + "|" +
                            std::string(message.CStr(), message.Length()));
    }

private:
    std::vector<std::string>& m_records;
};

} // namespace ZorvTest
