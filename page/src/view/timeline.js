// Minute timelines over all days of a report, with the servers' own events as marks.
var MINUTES_PER_DAY = 1440;

function findAnalysis(chapterId, name) {
  var chapters = state.report.chapters;
  for (var i = 0; i < chapters.length; i++) {
    var chapter = chapters[i];
    if (isObject(chapter) && chapter.id === chapterId && isObject(chapter.analyses) && isObject(chapter.analyses[name])) {
      return chapter.analyses[name];
    }
  }
  return null;
}
function pad2(n) {
  return (n < 10 ? "0" : "") + n;
}
function dayDate(day) {
  return isObject(day) && typeof day.date === "string" ? day.date : "";
}
function dayLabel(date) {
  return DATE_ONLY.test(date) ? formatDate(date) : date;
}
function markLabel(parts) {
  return parts.filter(function (part) { return typeof part === "string" && part !== ""; }).join(" · ");
}

// The marks of the overview's server events that fall on the chart's days;
// a chart of one machine takes only that machine's marks and those of no machine.
function serverMarks(dates, machine) {
  var events = findAnalysis("overview", "serverEvents");
  if (!events || events.status !== "ok") return [];
  var marks = [];
  function add(item, kind, label) {
    if (!isObject(item) || !isTimeText(item.at)) return;
    var day = dates.indexOf(item.at.slice(0, 10));
    if (day < 0) return;
    if (machine && typeof item.machine === "string" && item.machine !== "" &&
        item.machine.toLowerCase() !== machine.toLowerCase()) return;
    var minute = Number(item.at.slice(11, 13)) * 60 + Number(item.at.slice(14, 16));
    marks.push({ index: day * MINUTES_PER_DAY + minute, kind: kind, label: label + " · " + formatUtcTime(item.at) });
  }
  (Array.isArray(events.events) ? events.events : []).forEach(function (event) {
    var recycle = isObject(event) && event.kind === "recycle";
    add(event, recycle ? "recycle" : "failure", markLabel([text(recycle ? "ui.markRecycle" : "ui.markFailure"),
      isObject(event) && typeof event.kind === "string" ? formatValue("kind", event.kind) : "",
      event && event.machine, event && event.appPool, event && event.detail]));
  });
  (Array.isArray(events.deploys) ? events.deploys : []).forEach(function (deploy) {
    add(deploy, "deploy", markLabel([text("ui.markDeploy"), deploy && deploy.machine,
      text("ui.markDeployOf", { site: isObject(deploy) && typeof deploy.site === "string" ? deploy.site : "",
                                files: isObject(deploy) && typeof deploy.files === "string" ? deploy.files : "" })]));
  });
  return marks;
}

// The days' own arrays, read in place: a long report has over half a million minutes per series.
function minuteChunks(days, member) {
  return days.map(function (day) { return Array.isArray(day[member]) ? day[member] : []; });
}
function minuteTicks(dates) {
  var step = dates.length === 1 ? 180 : dates.length <= 3 ? 720 : MINUTES_PER_DAY;
  var ticks = [];
  for (var i = 0; i < dates.length * MINUTES_PER_DAY; i += step) {
    var minute = i % MINUTES_PER_DAY;
    var label = dates.length > 1 && minute === 0 ? dayLabel.bind(null, dates[i / MINUTES_PER_DAY])
                                                 : pad2(Math.floor(minute / 60)) + ":" + pad2(minute % 60);
    ticks.push({ index: i, label: label });
  }
  return ticks;
}
// series: [{member, name, colour}]
function minuteTimeline(days, series, options) {
  options = options || {};
  days = days.filter(isObject);
  var dates = days.map(dayDate);
  return chart({
    title: options.title,
    series: series.map(function (s) {
      return { name: s.name, colour: s.colour, chunks: minuteChunks(days, s.member), width: MINUTES_PER_DAY };
    }),
    format: options.format,
    ticks: minuteTicks(dates),
    marks: options.noMarks ? [] : serverMarks(dates, options.machine),
    label: function (i) {
      var minute = i % MINUTES_PER_DAY;
      return dayLabel(dates[Math.floor(i / MINUTES_PER_DAY)]) + " " + pad2(Math.floor(minute / 60)) + ":" + pad2(minute % 60) + " UTC";
    }
  });
}
