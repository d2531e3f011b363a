// The analyses with a drawing of their own. Each returns the nodes it drew,
// the members it used (the generic view shows the rest) and whether it needs
// the full width.
var HISTOGRAM_TICKS_MS = [1, 10, 100, 1000, 10000, 60000];
var HOUR_TICKS = [0, 6, 12, 18, 23];
// Charts of one server and day that are open at first; a long report has hundreds.
var DAYS_OPEN = 4;

function arrayOf(value) {
  return Array.isArray(value) ? value : [];
}
function shareTableFor(analysis, member, prefix) {
  return isObject(analysis[member]) ? shareTable(analysis[member], prefix) : null;
}
function hourTicks() {
  return HOUR_TICKS.map(function (h) { return { index: h, label: pad2(h) }; });
}
// A figure on a tile: the analysis's member it shows, marked when that covers whole files.
function tile(label, value, analysis, member) {
  // The label comes first, as a reader hears it; the style puts the value on top.
  var name = make("div", "tile-label", label);
  var box = append(make("div", "tile"), [markWholeFiles(name, analysis, [member]), make("div", "tile-value", value)]);
  box.setAttribute("data-member", member);
  return box;
}

var DRAWINGS = {
  "inventory.missingFields": function (a) {
    var items = arrayOf(a.items).filter(isObject);
    if (!items.length) return { nodes: [make("p", "empty", text("ui.nothingMissing"))], used: ["items"], full: true };
    var list = make("ul", "missing-fields");
    items.forEach(function (item) {
      var entry = make("li");
      entry.appendChild(make("strong", "code", typeof item.field === "string" ? item.field : ""));
      if (item.iisDefault === true) entry.appendChild(make("span", "chip", text("f.iisDefault")));
      var affects = arrayOf(item.affects).filter(function (id) { return typeof id === "string"; });
      if (affects.length) {
        entry.appendChild(make("div", "affects", affects.map(function (id) { return labelText("an." + id); }).join(" · ")));
      }
      if (typeof item.enable === "string") entry.appendChild(make("div", "enable", textOr("e.enable." + item.enable, item.enable)));
      list.appendChild(entry);
    });
    return { nodes: [list], used: ["items"], full: true };
  },

  "overview.keyNumbers": function (a) {
    var times = isObject(a.responseMs) ? a.responseMs : {};
    var tiles = append(make("div", "tiles"), [
      tile(text("f.requests"), formatValue("requests", a.requests), a, "requests"),
      tile(text("f.errorShare5xx"), formatValue("errorShare5xx", a.errorShare5xx), a, "errorShare5xx"),
      tile(text("f.errorShare4xx"), formatValue("errorShare4xx", a.errorShare4xx), a, "errorShare4xx"),
      tile(text("f.p95"), formatValue("p95", times.p95), a, "responseMs"),
      tile(text("f.p50"), formatValue("p50", times.p50), a, "responseMs"),
      tile(text("f.uniqueClientsEstimate"), "≈ " + formatValue("uniqueClientsEstimate", a.uniqueClientsEstimate), a,
           "uniqueClientsEstimate"),
      tile(text("f.bytesOut"), formatValue("bytesOut", a.bytesOut), a, "bytesOut")
    ]);
    var nodes = [tiles];
    var status = isObject(a.status) ? a.status : {};
    var total = Object.keys(status).reduce(function (sum, key) { return sum + (isNumber(status[key]) ? status[key] : 0); }, 0);
    if (total > 0) {
      nodes.push(markWholeFiles(ringChart(Object.keys(status).map(function (key) {
        return { name: labelText("e.class." + key), value: status[key], colour: "s" + key };
      })), a, ["status"]));
    }
    return { nodes: nodes, used: ["requests", "errorShare5xx", "errorShare4xx", "responseMs", "uniqueClientsEstimate", "bytesOut", "status"], full: true };
  },

  "overview.fiveQuestions": function (a) {
    return { nodes: [fiveCards(a)], used: Object.keys(a), full: true };
  },

  "overview.previousPeriod": function (a) {
    var rows = arrayOf(a.metrics).filter(isObject);
    var table = dataTable(rows, {
      limit: 12,
      display: function (column, row) {
        var metric = typeof row.metric === "string" ? row.metric : "";
        if (column === "metric") return labelText("f." + metric);
        if (column === "before" || column === "after") return formatValue(metric, row[column]);
        if (column === "change") {
          if (!isNumber(row.change)) return "–";
          return (row.change > 0 ? "+" : "") + formatShare(row.change);
        }
        return undefined;
      }
    });
    return { nodes: [table], used: ["metrics"], full: false };
  },

  "traffic.overTime": function (a) {
    var days = arrayOf(a.days);
    return { nodes: [
      minuteTimeline(days, [{ member: "requests", name: text("f.requests"), colour: "accent" }]),
      minuteTimeline(days, [{ member: "errors4xx", name: text("f.errors4xx"), colour: "s4xx" },
                            { member: "errors5xx", name: text("f.errors5xx"), colour: "s5xx" }])
    ], used: ["days"], full: true };
  },

  "traffic.weekPattern": function (a) {
    var weekdays = arrayOf(a.weekdays);
    var rows = arrayOf(a.avgRequestsPerHour).map(function (values, i) {
      var day = weekdays[i];
      return { name: day === undefined ? String(i + 1) : textOr("e.weekday." + day, String(day)), values: arrayOf(values) };
    });
    return { nodes: [heatMap(rows)], used: ["avgRequestsPerHour", "weekdays"], full: true };
  },

  "traffic.methods": function (a) {
    return { nodes: [shareTableFor(a, "requests", "e.method.")], used: ["requests"], full: false };
  },

  "performance.overTime": function (a) {
    var days = arrayOf(a.days);
    return { nodes: [minuteTimeline(days, [
      { member: "p50Ms", name: "p50", colour: "s2xx" },
      { member: "p95Ms", name: "p95", colour: "s4xx" },
      { member: "p99Ms", name: "p99", colour: "s5xx" }
    ], { format: formatDuration })], used: ["days"], full: true };
  },

  "performance.histogram": function (a) {
    var buckets = arrayOf(a.buckets).filter(function (b) { return Array.isArray(b) && b.length >= 3; });
    var ticks = [];
    HISTOGRAM_TICKS_MS.forEach(function (ms) {
      for (var i = 0; i < buckets.length; i++) {
        if (buckets[i][0] >= ms) {
          if (!ticks.length || ticks[ticks.length - 1].index !== i) ticks.push({ index: i, label: formatDuration(buckets[i][0]) });
          return;
        }
      }
    });
    return { nodes: [chart({
      bars: true,
      series: [{ name: text("f.requests"), colour: "accent", values: buckets.map(function (b) { return isNumber(b[2]) ? b[2] : 0; }) }],
      ticks: ticks,
      label: function (i) { return formatDuration(buckets[i][0]) + " – " + formatDuration(buckets[i][1]); }
    })], used: ["buckets", "bucketFormat"], full: true };
  },

  "performance.underLoad": function (a) {
    var hours = arrayOf(a.byHour).filter(isObject);
    function hourChart(member, name, format, colourName) {
      return chart({
        bars: true, title: name, format: format,
        series: [{ name: name, colour: colourName, values: hours.map(function (h) { return isNumber(h[member]) ? h[member] : 0; }) }],
        ticks: hourTicks(),
        label: function (i) { return pad2(isNumber(hours[i].hour) ? hours[i].hour : i) + ":00 UTC"; }
      });
    }
    return { nodes: [hourChart("requests", text("f.requests"), undefined, "accent"),
                     hourChart("p95Ms", text("f.p95Ms"), formatDuration, "s4xx")], used: ["byHour"], full: false };
  },

  "errors.overTime": function (a) {
    var rows = arrayOf(a.perServer).filter(isObject);
    if (!rows.length) return { nodes: [], used: ["perServer"], full: true };
    var list = make("div", "day-charts");
    rows.forEach(function (row, index) {
      var server = typeof row.server === "string" ? row.server : "";
      var day = make("details", "day-chart");
      day.appendChild(make("summary", "", server + " · " + dayLabel(dayDate(row))));
      function draw() {
        day.appendChild(minuteTimeline([row], [{ member: "errors4xx", name: text("f.errors4xx"), colour: "s4xx" },
                                               { member: "errors5xx", name: text("f.errors5xx"), colour: "s5xx" }],
                                       { machine: server }));
      }
      // The first days open and draw when they come near the screen; the others when opened.
      if (index < DAYS_OPEN) {
        day.open = true;
        drawLater(day, draw);
      } else {
        day.addEventListener("toggle", function once() {
          day.removeEventListener("toggle", once);
          draw();
        });
      }
      list.appendChild(day);
    });
    return { nodes: [list], used: ["perServer"], full: true };
  },

  "errors.httpSysRejections": function (a) {
    var nodes = [];
    if (arrayOf(a.days).length) {
      nodes.push(minuteTimeline(arrayOf(a.days), ["serviceUnavailable", "parse", "timeout"].map(function (c, i) {
        return { member: c, name: textOr("e.category." + c, c), colour: ["s5xx", "s4xx", "s3xx"][i] };
      })));
    }
    var byCategory = shareTableFor(a, "byCategory", "e.category.");
    if (byCategory) nodes.push(byCategory);
    var reasons = arrayOf(a.reasons).filter(isObject).map(function (row) {
      var out = {};
      ["reason", "meaning", "category", "requests", "share", "status", "firstSeen", "lastSeen"].forEach(function (key) {
        if (key === "meaning") out.meaning = typeof row.reason === "string" && hasText("httperr." + row.reason) ? text("httperr." + row.reason) : null;
        else if (hasOwn(row, key)) out[key] = row[key];
      });
      return out;
    });
    if (reasons.length) nodes.push(labelled("reasons", dataTable(reasons, { limit: 12 }), "", coversWholeFiles(a, ["reasons"])));
    return { nodes: nodes, used: ["days", "byCategory", "reasons"], full: true };
  },

  "errors.droppedConnections": function (a) {
    var days = arrayOf(a.days);
    var nodes = days.length ? [minuteTimeline(days, [{ member: "abandoned", name: text("f.abandoned"), colour: "s4xx" },
                                                     { member: "dropped", name: text("f.dropped"), colour: "s5xx" }])] : [];
    return { nodes: nodes, used: ["days"], full: true };
  },

  "clients.uniqueOverTime": function (a) {
    // A day without hours is one whose hours a window cut inside: its counts stand for no span, so it is not drawn.
    var days = arrayOf(a.days).filter(function (day) { return isObject(day) && Array.isArray(day.perHour); });
    if (!days.length) return { nodes: [], used: ["days"], full: true };
    var values = [];
    days.forEach(function (day) {
      var perHour = arrayOf(day.perHour);
      for (var h = 0; h < 24; h++) values.push(isNumber(perHour[h]) ? perHour[h] : 0);
    });
    var step = days.length <= 1 ? 3 : days.length <= 3 ? 12 : 24;
    var ticks = [];
    for (var i = 0; i < values.length; i += step) {
      ticks.push({ index: i, label: i % 24 === 0 && days.length > 1 ? dayLabel(dayDate(days[i / 24])) : pad2(i % 24) + ":00" });
    }
    return { nodes: [chart({
      bars: true, tooltipPrefix: "≈ ",
      series: [{ name: text("f.clients"), colour: "accent", values: values }],
      ticks: ticks,
      // Made on hover only: a year of hours is thousands of dates.
      label: function (index) { return dayLabel(dayDate(days[Math.floor(index / 24)])) + " " + pad2(index % 24) + ":00 UTC"; }
    })], used: ["days"], full: true };
  },

  "clients.browsers": function (a) {
    var nodes = [["browsers", "e.browser."], ["os", "e.os."], ["devices", "e.device."]].map(function (pair) {
      var table = shareTableFor(a, pair[0], pair[1]);
      if (!table) return null;
      var box = make("div", "sub");
      append(box, [make("h4", "", labelText("f." + pair[0])), table]);
      return box;
    });
    return { nodes: nodes, used: ["browsers", "os", "devices"], full: false };
  },

  "clients.bots": function (a) {
    return { nodes: [shareTableFor(a, "requestsByKind", "e.kind.")], used: ["requestsByKind"], full: false };
  },

  "bandwidth.overTime": function (a) {
    var days = arrayOf(a.days);
    var nodes = [minuteTimeline(days, [{ member: "bytesOutPerMinute", name: text("f.bytesOutPerMinute"), colour: "accent" }],
                                { format: function (v) { return formatSize(v); } })];
    if (isObject(days[0]) && Array.isArray(days[0].bytesInPerMinute)) {
      nodes.push(minuteTimeline(days, [{ member: "bytesInPerMinute", name: text("f.bytesInPerMinute"), colour: "s3xx" }],
                                { format: function (v) { return formatSize(v); } }));
    }
    return { nodes: nodes, used: ["days"], full: true };
  }
};
