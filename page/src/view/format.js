// Numbers, durations, sizes, shares and times in the reader's language.
// A value is formatted by the JSON key it stands under.
var CODE_KEYS = ["status", "subStatus", "win32", "port", "hour", "ipVersion", "number", "schemaVersion"];
var SIZE_UNITS = ["B", "KB", "MB", "GB", "TB", "PB"];
var UTC_TIME = /^(\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)Z$/;
var DATE_ONLY = /^(\d{4})-(\d\d)-(\d\d)$/;

// Building a number format is slow; a large report formats many thousands of values.
var formatters = {};
function formatter(kind, options) {
  var name = locale() + "|" + kind;
  if (!hasOwn(formatters, name)) {
    formatters[name] = kind.indexOf("date") === 0 ? new Intl.DateTimeFormat(locale(), options)
                                                 : new Intl.NumberFormat(locale(), options);
  }
  return formatters[name];
}

function isCodeKey(key) {
  return CODE_KEYS.indexOf(key) >= 0;
}
function formatNumber(n, digits) {
  if (digits === undefined) digits = 2;
  return formatter("n" + digits, { maximumFractionDigits: digits }).format(n);
}
function formatCompact(n) {
  return formatter("compact", { notation: "compact", maximumFractionDigits: 2 }).format(n);
}
function formatDuration(ms) {
  var size = Math.abs(ms);
  if (size < 1000) return formatNumber(ms) + " ms";
  if (size < 60000) return formatNumber(ms / 1000) + " s";
  return formatNumber(ms / 60000, 1) + " min";
}
function formatSize(bytes, perSecond) {
  var value = bytes;
  var unit = 0;
  while (Math.abs(value) >= 1024 && unit < SIZE_UNITS.length - 1) {
    value /= 1024;
    unit++;
  }
  var digits = unit === 0 || Math.abs(value) >= 100 ? 0 : 1;
  return formatNumber(value, digits) + " " + SIZE_UNITS[unit] + (perSecond ? "/s" : "");
}
function formatShare(fraction) {
  var percent = fraction * 100;
  if (percent > 0 && percent < 0.01) return "<" + formatNumber(0.01) + "%";
  return formatNumber(percent, Math.abs(percent) >= 10 ? 1 : 2) + "%";
}
// One year rule for every time the page shows: a time carries its year when
// it falls outside the current year or when the report's own period or window
// does, so a long report, one across New Year or one of last year's logs never
// shows two different times alike.
var reportTimes = [];
function setReportTimes(times) {
  reportTimes = times.filter(isTimeText);
}
function showsYear(value) {
  var thisYear = String(new Date().getUTCFullYear());
  return reportTimes.concat([value]).some(function (time) { return time.slice(0, 4) !== thisYear; });
}
function formatUtcTime(value, withYear) {
  var m = UTC_TIME.exec(value);
  var date = new Date(Date.UTC(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], +m[6]));
  var withSeconds = m[6] !== "00";
  if (withYear === undefined) withYear = showsYear(value);
  var options = { timeZone: "UTC", day: "numeric", month: "short", hour: "2-digit", minute: "2-digit", hourCycle: "h23" };
  if (withSeconds) options.second = "2-digit";
  if (withYear) options.year = "numeric";
  return formatter((withSeconds ? "dateS" : "dateM") + (withYear ? "Y" : ""), options).format(date) + " UTC";
}
function formatDate(value) {
  var m = DATE_ONLY.exec(value);
  var date = new Date(Date.UTC(+m[1], +m[2] - 1, +m[3]));
  return formatter("dateD", { timeZone: "UTC", day: "numeric", month: "short", year: "numeric" }).format(date);
}
function isTimeText(value) {
  return typeof value === "string" && UTC_TIME.test(value);
}

// What a number under a key is; a plain count is the one kind that takes a plural form in a text.
function numberKind(key) {
  if (isCodeKey(key)) return "code";
  if (/(Ms|MsApprox)$/.test(key) || key === "p50" || key === "p95" || key === "p99" || key === "avg") return "duration";
  if (/bytes/i.test(key)) return "size";
  if (/share/i.test(key) || key === "availability") return "share";
  if (key === "correlation" || key === "score") return "measure";
  if (key === "p95VsMedian") return "factor";
  return "count";
}
function formatNumberByKey(key, n) {
  switch (numberKind(key)) {
    case "code": return String(n);
    case "duration": return formatDuration(n);
    case "size": return formatSize(n, /PerSecond$/.test(key));
    case "share": return formatShare(n);
    case "measure": return formatNumber(n, 3);
    case "factor": return "×" + formatNumber(n);
    default: return formatNumber(n);
  }
}
// The plain counts among a text's values, by their keys.
function countsOf(values) {
  var counts = {};
  Object.keys(values).forEach(function (key) {
    if (isNumber(values[key]) && numberKind(key) === "count") counts[key] = values[key];
  });
  return counts;
}
function formatString(key, value) {
  if (UTC_TIME.test(value)) return formatUtcTime(value);
  if (DATE_ONLY.test(value)) return formatDate(value);
  if ((key === "affects" || key === "see" || key === "analysis") && hasText("an." + value)) return text("an." + value);
  if (hasText("e." + key + "." + value)) return text("e." + key + "." + value);
  return value;
}
function formatValue(key, value) {
  if (value === null || value === undefined) return "–";
  if (typeof value === "boolean") return text(value ? "ui.yes" : "ui.no");
  if (typeof value === "number") return formatNumberByKey(key, value);
  if (typeof value === "string") return formatString(key, value);
  if (Array.isArray(value)) {
    return value.filter(function (item) { return !isObject(item) && !Array.isArray(item); })
      .map(function (item) { return formatValue(key, item); }).join(", ");
  }
  return formatPairs(key, value);
}
// An object of plain values as "name value" pairs.
function memberName(key, name) {
  if (hasText("e." + key + "." + name)) return text("e." + key + "." + name);
  if (hasText("f." + name)) return text("f." + name);
  return name;
}
function formatPairs(key, object) {
  return Object.keys(object).map(function (name) {
    var value = object[name];
    var shown = isObject(value) ? JSON.stringify(value) : formatValue(name, value);
    return memberName(key, name) + " " + shown;
  }).join(" · ");
}
