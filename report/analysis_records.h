#pragma once

// The frame of every chapter and analysis of the report document: a chapter
// object, an analysis opened with its status or written as skipped with its
// reason (and listed in the report's skipped list), the hand-over to the
// period comparison, and the small row writers several chapters share.

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "report/context.h"

namespace tarv {

// One extra number of a skipped record ("minDays", "haveDays").
struct SkipExtra {
  const char* key;
  uint64_t value;
};

// One chapter object as an element of the "chapters" array: id and number,
// then its analyses, or "status": "skipped" with "noValidLines" when a chapter
// from number 1 on has no valid lines (the errors chapter is still written
// when HTTP.sys error logs gave lines).
void WriteChapter(ReportContext& ctx, const char* id, int32_t number, void (*writeAnalyses)(ReportContext&));

// Opens the analysis `id` with "status": status and returns true, leaving the
// object open (with "wholeFile": true when a window cut a summary and the
// analysis reads tables that cover its whole file); or, when a required field never had a value, writes it as
// skipped ("missingField" or "fieldEmpty", naming the field as the log
// declared it) and returns false.
bool BeginAnalysis(ReportContext& ctx, std::string_view id, std::initializer_list<FieldId> required,
                   const char* status);

// The marks of a window that cut a summary: an analysis whose every member
// covers whole files has "wholeFile": true (BeginAnalysis); one of the
// window with some members of whole files names them in
// "wholeFileMembers", a list in the object that holds them, which marks
// those members there and in every object below it (the rows of a list).
// Which files "whole files" are the inventory's lines name in "wholeFiles":
// every summary read, cut by the window or not; a log read directly gives
// the tables only its lines inside the window.
//
// In an analysis of the window, its members read from `from` when those
// cover whole files: "wholeFileMembers" with their names, in the object the
// caller opened; nothing otherwise.
void WriteWholeFileMembers(ReportContext& ctx, ReadFrom from, std::initializer_list<std::string_view> members);

// One member and what it is read from.
struct MemberReadFrom {
  std::string_view member;
  ReadFrom from;
};

// The same for members read from different places: those that cover whole
// files are named, in the order given.
void WriteWholeFileMembers(ReportContext& ctx, std::initializer_list<MemberReadFrom> members);

// Writes the analysis as skipped with its reason and extras and lists it,
// unless the reason is "needsTwoPeriods" and the period comparison writes it.
void SkipOrCompareAnalysis(ReportContext& ctx, std::string_view id, const char* reason,
                           std::initializer_list<SkipExtra> extras);

// Writes the analysis as skipped without listing it, unless a previous period
// is there and the comparison writes it ("whatChanged", "newVsReturning").
void SkipOrChangeAnalysis(ReportContext& ctx, std::string_view id, const char* reason);

// The member key with the UTC time of a Unix minute.
void WriteMinuteTime(ReportContext& ctx, std::string_view key, int64_t minute);

// One compact row of a node, site or host with its share of `total`.
void WriteGroupItem(ReportContext& ctx, std::string_view name, const GroupStats& group, uint64_t total);

// The members every endpoint row starts with, into an object the caller
// opened.
void WriteEndpointHead(ReportContext& ctx, std::string_view url, const EndpointStats& endpoint);

// The 95th percentile under `key`, and key + "Capped": true when it lies in
// the open last bucket.
void WriteQuantileMs(ReportContext& ctx, std::string_view key, const MinuteHistogram& histogram);

// Provided by the period comparison. ComparePeriods writes the analysis `id`
// of the current chapter from both periods and returns true, or returns false
// (no previous period, or an analysis it does not cover); the other two write
// their member and are called only with a previous period.
bool ComparePeriods(ReportContext& ctx, std::string_view id);
void WhatChanged(ReportContext& ctx);
void NewVsReturning(ReportContext& ctx);

}  // namespace tarv
