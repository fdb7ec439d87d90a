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

} // namespace qv::text
