#pragma once

// Compressed sources read as one stream: gzip files and zip entries, parsed
// from the decoder's output, and HTTP.sys error logs inside zip archives.

#include <string>

#include "analysis/analysis.h"
#include "logs/compressed/inflate.h"
#include "logs/compressed/inflate_pipeline.h"
#include "logs/httperr/httperr.h"
#include "logs/scan.h"
#include "platform/memory.h"
#include "scan/sources.h"

namespace tarv {

// What one thread keeps from one stream to the next: mapping and filling a
// fresh output room and decoder for every zip entry or gzip file costs far more
// than reading a short one.
struct StreamBuffers {
  Inflater inflater;
  platform::ScanBuffer room;   // a room once the first stream needed it
  platform::ScanBuffer spare;  // another, once a stream was longer than one room
};

// Parses a decompressed gzip file or zip entry as one stream, from its start,
// detecting its own format, with `room` and `spare` as its first output
// buffers (mapped on first use, then reused), each options.blockSize bytes
// (256 KiB to 1 GiB). A stream longer than one room is decoded on a thread of
// its own; its runs of lines are parsed on the caller's thread, or, with more
// than two threads (options.threads as the plain-file scanner counts them) and
// no search, on threads - 1 threads, with a room more for each, that add each
// client's records on one thread in stream order. Replaces out and stats;
// stats.threads counts the decoder's thread when more than one was asked for.
// A line longer than a room is one bad line. Errors: "zipTruncated"/"gzipTruncated" when the stream ends
// early, "zipDamaged"/"gzipInvalid" when it is damaged, "cannotRead" when the
// file cannot be read.
bool ScanStream(Inflater& inflater, bool isZip, const ScanOptions& options, Analysis& out, ScanStats& stats,
                std::string& error, platform::ScanBuffer& room, platform::ScanBuffer& spare);

// The same with a spare room of its own.
bool ScanStream(Inflater& inflater, bool isZip, const ScanOptions& options, Analysis& out, ScanStats& stats,
                std::string& error, platform::ScanBuffer& room);

// The same with rooms of its own.
bool ScanStream(Inflater& inflater, bool isZip, const ScanOptions& options, Analysis& out, ScanStats& stats,
                std::string& error);

// Sets `inflater` up to read the zip entry a source describes. Errors: those
// of the zip reader, and "cannotRead" when the archive cannot be opened.
bool OpenZipStream(const SourceFile& file, Inflater& inflater, std::string& error);

// Reads an HTTP.sys error log that lies inside a zip archive into stats, its
// lines within the window.
bool ScanZipHttpErr(const SourceFile& file, const TimeWindow& window, HttpErrStats& stats, std::string& error);

}  // namespace tarv
