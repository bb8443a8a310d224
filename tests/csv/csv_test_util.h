// Helpers of the CSV tests: memory sources and sinks, rows as std::string, and a source that claims
// more bytes than it delivers.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "support/strings.h"
#include "zorv.h"

namespace csvtest {

using Row = std::vector<std::string>;
using Rows = std::vector<Row>;

inline std::vector<Zorv::stringEx> ExRow(const Row& row) {
    std::vector<Zorv::stringEx> out;
    for (const auto& f : row)
        out.push_back(ZorvTest::ToEx(f));
    return out;
}
inline Row StdRow(const std::vector<Zorv::stringEx>& row) {
    Row out;
    for (const auto& f : row)
        out.push_back(ZorvTest::ToStd(f));
    return out;
}

// A memory source over a copy of text; the bytes live as long as the source.
class TextSource : public Zorv::TDataSource {
public:
    explicit TextSource(std::string text) : m_text(std::move(text)) {}
    bool IsOpen() override { return true; }
    bool IsEof() override { return m_pos >= m_text.size(); }
    uint64_t Read(void* buffer, uint64_t size) override {
        const uint64_t n = std::min<uint64_t>(size, m_text.size() - m_pos);
        std::memcpy(buffer, m_text.data() + m_pos, n);
        m_pos += n;
        ++m_reads;
        return n;
    }
    int m_reads = 0;

private:
    std::string m_text;
    uint64_t m_pos = 0;
};

// Never at its end by IsEof, yet out of bytes after its text.
class StubbornSource : public TextSource {
public:
    using TextSource::TextSource;
    bool IsEof() override { return false; }
};

// A sink that keeps every write call apart.
class RecordingSink : public Zorv::TDataSink {
public:
    bool IsOpen() override { return true; }
    uint64_t Write(const void* data, uint64_t size) override {
        m_writes.emplace_back(static_cast<const char*>(data), size);
        return size;
    }
    void Flush() override { ++m_flushes; }
    std::string All() const {
        std::string s;
        for (const auto& w : m_writes)
            s += w;
        return s;
    }
    std::vector<std::string> m_writes;
    int m_flushes = 0;
};

// Every row of text, read with the given settings.
inline Rows ParseAll(const std::string& text, char delimiter, char quote, const std::string& mark,
                     uint64_t quota = Zorv::CCsvParser::kDefaultQuota) {
    Zorv::CCsvParser parser(quota);
    parser.Open(Zorv::DataSourceHandle(new TextSource(text)), delimiter, quote, ZorvTest::ToEx(mark));
    Rows rows;
    std::vector<Zorv::stringEx> row;
    while (parser.GetNextRow(row))
        rows.push_back(StdRow(row));
    return rows;
}

// The text that a writer of the given mode makes of rows.
inline std::string WriteAll(const Rows& rows, int mode, char delimiter, char quote, const std::string& mark) {
    auto* sink = new RecordingSink;
    Zorv::DataSinkHandle handle(sink);
    Zorv::CCsvWriter writer(mode);
    writer.Open(handle, delimiter, quote, ZorvTest::ToEx(mark));
    for (const auto& row : rows)
        writer.AppendRow(ExRow(row));
    writer.Close();
    return sink->All();
}

} // namespace csvtest
