// The delimited-text file driver: the input files, one comma-separated record
// per line, read front to back.
#pragma once

#include <cstddef>

namespace qv::text {

// Makes the driver known to the runtime for every table declared as text.
void registerDriver();

// Bytes read from the file at a time: with quick scan on the driver reads
// far ahead, otherwise in small steps.
constexpr std::size_t QuickScanChunk = std::size_t{1} << 20;
constexpr std::size_t PlainChunk = 512;
// Bytes one read takes from the file at most: a longer line (or a longer run
// of empty lines) is read over several reads, each answering err::Partial,
// so that the caller's window is served and can be cancelled in between.
constexpr std::size_t ReadStep = std::size_t{1} << 20;

} // namespace qv::text
