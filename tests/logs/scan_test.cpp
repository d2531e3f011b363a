/*
 * Pins down the starting values of the scan's plain data types and checks that a used batch of
 * records can be brought back to them. Two helpers spell out the empty format and the empty record
 * field by field, and the tests for default objects, for the formats inside ScanOptions and for
 * ParseState share them. The reset test fills the slots first and then applies the same record
 * check as the fresh state, so a field added to a helper is covered in both places.
 */
#include "logs/scan.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "logs/lines/line_index.h"
#include "platform/cpu.h"

namespace tarv {
namespace {

void ExpectEmptyFormat(const LineFormat& format) {
  for (int8_t field : format.columnField) EXPECT_EQ(field, -1);
  for (int32_t column : format.fieldColumn) EXPECT_EQ(column, -1);
  EXPECT_TRUE(format.columnNames.empty());
  EXPECT_EQ(format.lastColumn, -1);
  EXPECT_EQ(format.schemaId, 0u);
  // The tests set these flags to 0 or 1, so a sum of 0 means that all seven are clear.
  EXPECT_EQ(format.valid + format.ncsa + format.vhostFirst + format.combined + format.trailingTime +
                format.json + format.custom,
            0);
  EXPECT_TRUE(format.steps.empty());
  EXPECT_STREQ(format.name, "w3c");
}

void ExpectEmptyRecord(const LogRecord& record) {
  EXPECT_EQ(record.date, 0);
  EXPECT_EQ(record.time, 0);
  EXPECT_EQ(record.status, 0);
  // Absence is -1 here because 0 can be a logged value: the reset test below stores substatus 0
  // and expects -1 afterwards.
  EXPECT_EQ(record.substatus, -1);
  EXPECT_EQ(record.win32Status, -1);
  EXPECT_EQ(record.port, -1);
  EXPECT_EQ(record.method, kMethodOther);
  // An absent amount reads 0, just like a logged 0, so presence has to be told by these separate
  // flags.
  EXPECT_EQ(record.hasTimeTaken + record.hasBytesSent + record.hasBytesReceived, 0);
  EXPECT_EQ(record.timeTaken + record.bytesSent + record.bytesReceived, 0u);
  for (const Slice* slice :
       {&record.uriStem, &record.uriQuery, &record.clientIp, &record.forwardedFor, &record.userAgent,
        &record.referer, &record.userName, &record.host, &record.siteName, &record.computerName,
        &record.serverIp, &record.protocolVersion, &record.client, &record.line}) {
    EXPECT_TRUE(slice->empty());
  }
  EXPECT_EQ(record.fieldMask, 0u);
  EXPECT_EQ(record.clientHash, 0u);
  EXPECT_EQ(record.lineNumber + record.offset + record.schemaId, 0u);
  EXPECT_EQ(record.columns, nullptr);
}

TEST(LineFormat, DefaultIsAnEmptyInvalidW3cFormat) { ExpectEmptyFormat(LineFormat{}); }

TEST(LineFormat, CopiesEveryField) {
  LineFormat format;
  // A high index makes a copy that took only the first part of the array fail.
  format.columnField[127] = 20;
  format.fieldColumn[21] = 4;
  format.columnNames = {"a", "b"};
  format.lastColumn = 127;
  format.schemaId = 99;
  format.custom = 1;
  format.valid = 1;
  format.steps.push_back({"lit", kStepEnd});
  format.name = "custom";
  LineFormat copy = format;
  EXPECT_EQ(copy.columnField[127], 20);
  EXPECT_EQ(copy.fieldColumn[21], 4);
  EXPECT_EQ(copy.columnNames, format.columnNames);
  EXPECT_EQ(copy.lastColumn, 127);
  EXPECT_EQ(copy.schemaId, 99u);
  EXPECT_EQ(copy.custom + copy.valid, 2);
  ASSERT_EQ(copy.steps.size(), 1u);
  EXPECT_EQ(copy.steps[0].literal, "lit");
  EXPECT_STREQ(copy.name, "custom");
}

TEST(ScanOptions, Defaults) {
  ScanOptions options;
  EXPECT_EQ(options.threads, 0);
  // The default depends on the processor that runs the test, so it is compared with a computed
  // level and not with a constant.
  EXPECT_EQ(options.simdLevel, platform::BestSimdLevel(platform::CpuFeatures()));
  EXPECT_EQ(options.unbuffered, 0);
  EXPECT_EQ(options.sourceIndex, 0u);
  EXPECT_EQ(options.readOnly, 0);
  // 16 * 1024 * 1024 bytes, that is 16 MiB.
  EXPECT_EQ(options.blockSize, 16777216u);
  EXPECT_EQ(options.skip, 0u);
  EXPECT_EQ(options.search, nullptr);
  EXPECT_EQ(options.searchLimit, 0u);
  EXPECT_EQ(options.since, std::numeric_limits<int64_t>::min());
  EXPECT_EQ(options.until, std::numeric_limits<int64_t>::max());
  EXPECT_EQ(options.resumeOffset, 0u);
  EXPECT_EQ(options.readEnd, 0u);
  ExpectEmptyFormat(options.resumeFormat);
  ExpectEmptyFormat(options.givenFormat);
}

TEST(ScanOptions, CopyKeepsBothFormats) {
  ScanOptions options;
  options.simdLevel = 0;
  options.givenFormat.valid = 1;
  options.givenFormat.columnNames = {"remote_addr"};
  options.resumeFormat.fieldColumn[0] = 3;
  ScanOptions copy;
  // Assigns to options that already exist, which exercises copy assignment; the LineFormat test
  // above uses the copy constructor.
  copy = options;
  EXPECT_EQ(copy.simdLevel, 0u);
  EXPECT_EQ(copy.givenFormat.valid, 1);
  EXPECT_EQ(copy.givenFormat.columnNames, options.givenFormat.columnNames);
  EXPECT_EQ(copy.resumeFormat.fieldColumn[0], 3);
}

TEST(ParseState, StartsEmpty) {
  auto state = std::make_unique<ParseState>(IndexBlocksScalar);
  EXPECT_EQ(state->kernel, &IndexBlocksScalar);
  EXPECT_EQ(state->count, 0u);
  EXPECT_EQ(state->cachedValid, 0);
  EXPECT_EQ(state->cachedDate + state->cachedSeconds, 0u);
  for (char c : state->cachedTimestamp) EXPECT_EQ(c, 0);
  for (const LogRecord& record : state->records) ExpectEmptyRecord(record);
  for (int b = 0; b < kMaskWords; ++b) {
    // ASSERT ends the test at the first word that is not zero, where EXPECT would report each of
    // them.
    ASSERT_EQ(state->separatorMasks[b], 0u);
    ASSERT_EQ(state->newlineMasks[b], 0u);
  }
}

TEST(InitRecordBatch, EmptiesEveryFilledSlot) {
  auto state = std::make_unique<ParseState>(IndexBlocksScalar);
  static const char kLine[] = "GET /";
  static const std::vector<std::string> kColumns = {"a"};
  for (LogRecord& record : state->records) {
    record.date = 20240101;
    record.status = 200;
    record.substatus = 0;
    record.port = 443;
    record.method = kMethodGet;
    record.hasTimeTaken = 1;
    record.timeTaken = 15;
    // The slices point into kLine: offset 4, length 1 is "/", and client is "GET".
    record.uriStem = {kLine + 4, 1};
    record.client = {kLine, 3};
    record.fieldMask = 0x3FFFFF;
    record.clientHash = 7;
    record.lineNumber = 9;
    record.columns = &kColumns;
  }
  // The slots were filled directly and count was left at 0, yet every slot must come back empty,
  // so the reset cannot go by count.
  InitRecordBatch(*state);
  for (const LogRecord& record : state->records) ExpectEmptyRecord(record);
}

}  // namespace
}  // namespace tarv
