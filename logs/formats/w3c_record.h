#pragma once

// The record of one W3C line, made from the columns the block parser found.

#include <cstdint>

#include "logs/scan.h"

namespace tarv {

// What a record takes from the columns of one format, worked out once per
// format instead of once per line: the columns of date, time, status and
// method, and the text and number fields in column order. It also keeps the
// last date read, which most lines repeat.
struct W3cRecordPlan {
  int32_t dateColumn = -1;
  int32_t timeColumn = -1;
  int32_t statusColumn = -1;
  int32_t methodColumn = -1;
  // A line with fewer columns misses date, time or status; above any column
  // when the format lacks one of them.
  int32_t requiredColumns = 0;
  int32_t textCount = 0;
  int32_t numberCount = 0;
  Slice LogRecord::*textMember[kFieldCount] = {};
  uint32_t textBit[kFieldCount] = {};  // the field's bit of fieldMask
  uint8_t textColumn[kFieldCount] = {};
  int8_t numberField[kFieldCount] = {};
  uint8_t numberColumn[kFieldCount] = {};
  // The first and last eight bytes of the last date text read (blanks: a
  // column holds none, so nothing matches before the first) and its value.
  uint64_t lastDateHead = 0x2020202020202020ULL;
  uint64_t lastDateTail = 0x2020202020202020ULL;
  int32_t lastDate = 0;
  // The format the records are stamped with and the file or stream offset
  // of the block's first byte.
  const LineFormat* format = nullptr;
  uint64_t baseOffset = 0;
};

// The plan of a W3C format (its columnField map up to lastColumn) for the
// lines of a block whose first byte lies at baseOffset. The format must
// outlive the plan.
W3cRecordPlan MakeW3cRecordPlan(const LineFormat& format, uint64_t baseOffset);

// Turns one W3C line, line number lineNumber, into the next record of the
// batch: false, with the slot left out, when its date, time or status is
// missing or malformed. Column c of the line is
// bytes[bounds[c] + 1, bounds[c + 1]) for c up to lastColumn (bounds[0] + 1 is
// the line's first byte); later columns are missing. The line, without its
// line end, ends at bytes[bounds[lastColumn + 1]].
bool BuildW3cRecord(ParseState& state, W3cRecordPlan& plan, const char* bytes, const uint64_t* bounds,
                    int32_t lastColumn, uint64_t lineNumber);

}  // namespace tarv
