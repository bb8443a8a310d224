// Runs one check over every reader instance built on the same bytes and budget: a data source
// delivering whole reads, a data source delivering one byte per read, CByteIO, the buffered file
// source (a small read-ahead buffer, so that fetches straddle refills) and CRawMemIO.
#pragma once

#include <string>
#include <vector>

#include "file/seekable.h"
#include "isxf/isxf_reader.h"
#include "isxf_test_util.h"
#include "support/strings.h"
#include "support/temp_dir.h"

namespace IsxfTest {

inline const std::string& ScratchDir() {
    static ZorvTest::ScopedTempDir dir("isxf_reader");
    return dir.Path();
}

// f(name, reader, consumed): consumed() gives the bytes taken from the source so far.
template <class F> void OnEachReader(const std::string& bytes, int64_t budget, F&& f) {
    using namespace Zorv;
    {
        CMemSource src(ZorvTest::ToBytes(bytes));
        CISXFReader<TDataSource> r(budget, &src);
        f("data source", r, [&] { return src.Tell(); });
    }
    {
        RationedSource src(bytes, 1);
        CISXFReader<TDataSource> r(budget, &src);
        f("one byte per read", r, [&] { return static_cast<int64_t>(src.Position()); });
    }
    {
        byteEx buf = ZorvTest::ToBytes(bytes);
        CByteIO io(&buf);
        CISXFReader<CByteIO> r(budget, &io);
        f("CByteIO", r, [&] { return io.GetPosition(); });
    }
    {
        const std::string path = ScratchDir() + "/reader.bin";
        FILE* out = std::fopen(path.c_str(), "wb");
        if (!out) std::abort();
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
        CSysFile file;
        file.Open(stringEx(path.c_str()), FILE_READ, FILE_OPEN_EXISTING, FILE_SHARE_SHARED, 0, 0);
        CBufferedSeekableSource<CSysFile> src(file, 3);
        CISXFReader<CBufferedSeekableSource<CSysFile>> r(budget, &src);
        f("buffered file", r, [&] { return src.Tell(); });
    }
    {
        std::vector<uint8_t> raw(bytes.begin(), bytes.end());
        CRawMemIO mem(raw.data(), static_cast<int64_t>(raw.size()));
        CISXFReader<CRawMemIO> r(budget, &mem);
        f("raw memory", r, [&] { return mem.GetPosition(); });
    }
}

} // namespace IsxfTest
