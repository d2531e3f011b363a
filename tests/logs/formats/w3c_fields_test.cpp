/*
 * Pins how a "#Fields:" directive becomes a column map. Names resolve to field ids, and
 * ParseFieldsDirective uses those ids to fill two opposite arrays, column to field and field to
 * column, where -1 means unmapped. The tests then cover validity, repeated and unknown names, the
 * limit on mapped columns and the id that tells one layout from another.
 */
#include "logs/formats/w3c_fields.h"

#include <gtest/gtest.h>

#include <string>

#include "core/hash.h"

namespace tarv {
namespace {

// Case is ignored but the match is otherwise exact: a trailing space, a shortened name or a
// full-width letter gives -1. Several spellings of the forwarded address share id 21.
TEST(W3cFieldId, NamesAndForwardedForRules) {
  const struct {
    const char* name;
    int id;
  } cases[] = {
      {"date", 0},
      {"time", 1},
      {"s-sitename", 2},
      {"cs(User-Agent)", 12},
      {"cs(referer)", 13},
      {"SC-STATUS", 15},
      {"sc-win32-status", 17},
      {"time-taken", 20},
      {"X-Forwarded-For", 21},
      {"cs(X-Forwarded-For)", 21},
      {"forwarded-for", 21},
      {"OriginalIP", 21},
      {"ORIGINAL-IP", 21},
      {"x-original-ip", -1},
      {"forwardedfor", -1},
      {"date ", -1},
      {"dat", -1},
      {"", -1},
      {"Ｄate", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(W3cFieldId(c.name), c.id) << c.name;
  // Display names must resolve back to their own id, so a new field needs both directions.
  for (int id = 0; id < kFieldCount; ++id) EXPECT_EQ(W3cFieldId(FieldName(id)), id) << FieldName(id);
}

TEST(FieldName, DisplayNamesAndOutOfRange) {
  EXPECT_STREQ(FieldName(0), "date");
  EXPECT_STREQ(FieldName(12), "cs(User-Agent)");
  EXPECT_STREQ(FieldName(13), "cs(Referer)");
  EXPECT_STREQ(FieldName(21), "X-Forwarded-For");
  EXPECT_STREQ(FieldName(22), "");
  EXPECT_STREQ(FieldName(-1), "");
}

TEST(ParseFieldsDirective, MapsColumnsAndValidity) {
  LineFormat format = ParseFieldsDirective("#Fields: date time cs-uri-stem sc-status\r");
  EXPECT_TRUE(format.valid);
  EXPECT_STREQ(format.name, "w3c");
  EXPECT_EQ(format.columnNames, (std::vector<std::string>{"date", "time", "cs-uri-stem", "sc-status"}));
  EXPECT_EQ(format.lastColumn, 3);
  EXPECT_EQ(format.fieldColumn[kFieldStatus], 3);
  EXPECT_EQ(format.columnField[2], kFieldUriStem);
  EXPECT_EQ(format.columnField[4], -1);
  EXPECT_EQ(format.fieldColumn[kFieldClientIp], -1);
  EXPECT_EQ(format.ncsa + format.json + format.custom, 0);

  // Date, time and a URI without sc-status do not make a valid layout.
  EXPECT_FALSE(ParseFieldsDirective("#Fields: date time cs-uri-stem").valid);
  EXPECT_FALSE(ParseFieldsDirective("#Fields:").valid);
  EXPECT_TRUE(ParseFieldsDirective("#Fields:date\ttime  \t sc-status").valid);
}

// The second date, column 3, maps to nothing, so fieldColumn keeps 1. lastColumn is the highest
// mapped column, here sc-status at 4, and not the x-extra after it.
TEST(ParseFieldsDirective, FirstColumnOfAFieldWinsAndUnknownColumnsMapNothing) {
  LineFormat format = ParseFieldsDirective("#Fields: s-custom date time date sc-status x-extra");
  ASSERT_EQ(format.columnNames.size(), 6u);
  EXPECT_EQ(format.columnField[0], -1);
  EXPECT_EQ(format.fieldColumn[kFieldDate], 1);
  EXPECT_EQ(format.columnField[3], -1);
  EXPECT_EQ(format.columnField[5], -1);
  EXPECT_EQ(format.lastColumn, 4);
}

TEST(ParseFieldsDirective, ColumnsFrom128OnAreNeverMapped) {
  std::string line = "#Fields: date time";
  for (int i = 2; i < 128; ++i) line += " x" + std::to_string(i);
  LineFormat format = ParseFieldsDirective(line + " sc-status c-ip");
  // Two names, then x2 to x127, then two more make 130. The names past the limit are still listed,
  // but lastColumn stays at time, column 1.
  EXPECT_EQ(format.columnNames.size(), 130u);
  EXPECT_EQ(format.columnNames[128], "sc-status");
  EXPECT_EQ(format.fieldColumn[kFieldStatus], -1);
  EXPECT_EQ(format.fieldColumn[kFieldClientIp], -1);
  EXPECT_FALSE(format.valid);
  EXPECT_EQ(format.lastColumn, 1);

  // With x127 gone, sc-status moves from column 128 to 127, the last one that can be mapped.
  line.resize(line.rfind(' '));  // drop column 127
  format = ParseFieldsDirective(line + " sc-status");
  EXPECT_EQ(format.fieldColumn[kFieldStatus], 127);
  EXPECT_EQ(format.columnField[127], kFieldStatus);
  EXPECT_EQ(format.lastColumn, 127);
}

TEST(ParseFieldsDirective, SchemaIdHashesTheTrimmedText) {
  // The hash covers the text after "#Fields:" without the blanks and line end around it.
  uint64_t id = ParseFieldsDirective("#Fields: date time sc-status").schemaId;
  EXPECT_EQ(id, HashBytes("date time sc-status"));
  EXPECT_EQ(ParseFieldsDirective("#Fields:\t date time sc-status \t\r").schemaId, id);
  // Inner spacing is part of the layout's text.
  EXPECT_NE(ParseFieldsDirective("#Fields: date  time sc-status").schemaId, id);
  EXPECT_NE(ParseFieldsDirective("#Fields: date time sc-status c-ip").schemaId, id);
}

}  // namespace
}  // namespace tarv
