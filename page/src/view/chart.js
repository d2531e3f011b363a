// Charts as vector graphics: line and bar charts over one rounded y-axis, with
// ticks, server marks and a tooltip; a ring chart and a heat map.
var CHART_WIDTH = 960;
var CHART_HEIGHT = 170;
var PLOT_LEFT = 56;
var PLOT_RIGHT = 14;
var PLOT_TOP = 14;
var PLOT_BOTTOM = 22;
var MOST_POINTS = 1200;
var TICK_GAP = 70 / 890;
var PEAK_RIGHT = 0.78;

// The largest value rounded up to 1, 2, 2.5, 5 or 10 times a power of ten.
function axisMaximum(largest) {
  if (!(largest > 0)) return 1;
  var power = Math.pow(10, Math.floor(Math.log10(largest)));
  var steps = [1, 2, 2.5, 5, 10];
  for (var i = 0; i < steps.length; i++) if (steps[i] * power >= largest * (1 - 1e-12)) return steps[i] * power;
  return 10 * power;
}
function colour(name) {
  return "var(--" + name + ")";
}
function largestOf(values) {
  var most = 0;
  for (var i = 0; i < values.length; i++) if (values[i] > most) most = values[i];
  return most;
}

// A series is read in chunks of a fixed width (a day of minutes, or the whole
// array), so a long report is scanned once without being copied.
function chunked(s) {
  if (s.chunks) return { name: s.name, colour: s.colour, chunks: s.chunks, width: Math.max(1, s.width), length: s.chunks.length * s.width };
  var values = Array.isArray(s.values) ? s.values : [];
  return { name: s.name, colour: s.colour, chunks: [values], width: Math.max(1, values.length), length: values.length };
}
function seriesAt(s, index) {
  var chunk = s.chunks[Math.floor(index / s.width)];
  var v = chunk ? chunk[index % s.width] : 0;
  return isNumber(v) ? v : 0;
}
// The largest value of each stretch of `size` indexes, so peaks stay visible,
// and the index and value of the highest point.
function scanSeries(s, size) {
  var reduced = new Float64Array(Math.ceil(s.length / size));
  var peak = 0;
  var largest = 0;
  for (var k = 0; k < s.chunks.length; k++) {
    var chunk = s.chunks[k];
    var base = k * s.width;
    var count = Math.min(chunk.length, s.width);
    for (var j = 0; j < count; j++) {
      var v = chunk[j];
      if (!(v > 0) || v === Infinity) continue;
      var bucket = Math.floor((base + j) / size);
      if (v > reduced[bucket]) reduced[bucket] = v;
      if (v > largest) {
        largest = v;
        peak = base + j;
      }
    }
  }
  return { reduced: reduced, peak: peak, largest: largest };
}

function chartLegend(items) {
  var legend = make("div", "legend");
  items.forEach(function (item) {
    var entry = make("span", "legend-item");
    var swatch = make("span", "swatch" + (item.mark ? " swatch-mark" : ""));
    swatch.style.background = colour(item.colour);
    append(entry, [swatch, document.createTextNode(item.name)]);
    legend.appendChild(entry);
  });
  return legend;
}

var MARK_KINDS = {
  recycle: { colour: "dim", key: "ui.markRecycle" },
  failure: { colour: "s5xx", key: "ui.markFailure" },
  deploy: { colour: "s3xx", key: "ui.markDeploy" }
};

// options: series [{name, colour, values} or {name, colour, chunks, width}], bars, height, format,
// label(i), ticks [{index, label}], marks [{index, kind, label}], title, tooltipPrefix
function chart(options) {
  var series = options.series.map(chunked);
  var n = series.reduce(function (most, s) { return Math.max(most, s.length); }, 0);
  var height = options.height || CHART_HEIGHT;
  var plotWidth = CHART_WIDTH - PLOT_LEFT - PLOT_RIGHT;
  var plotHeight = height - PLOT_TOP - PLOT_BOTTOM;
  var format = options.format || function (v) { return formatNumber(v); };
  var size = Math.max(1, Math.ceil(n / MOST_POINTS));
  var scans = series.map(function (s) { return scanSeries(s, size); });
  var top = axisMaximum(scans.reduce(function (most, scan) { return Math.max(most, scan.largest); }, 0));
  var box = make("div", "chart");
  if (options.title) box.appendChild(make("div", "chart-title", options.title));

  function x(i) {
    if (options.bars) return PLOT_LEFT + (i + 0.5) * plotWidth / Math.max(1, n);
    return PLOT_LEFT + (n <= 1 ? plotWidth / 2 : i * plotWidth / (n - 1));
  }
  function y(v) {
    return PLOT_TOP + plotHeight - Math.max(0, Math.min(1, (isNumber(v) ? v : 0) / top)) * plotHeight;
  }
  var svg = makeSvg("svg", { viewBox: "0 0 " + CHART_WIDTH + " " + height, class: "chart-svg", role: "img",
                             preserveAspectRatio: "none" });
  for (var q = 0; q <= 4; q++) {
    var gy = PLOT_TOP + plotHeight - q * plotHeight / 4;
    svg.appendChild(makeSvg("line", { x1: PLOT_LEFT, x2: CHART_WIDTH - PLOT_RIGHT, y1: gy, y2: gy, class: "grid" }));
    var value = top * q / 4;
    svg.appendChild(makeSvg("text", { x: PLOT_LEFT - 6, y: gy + 4, class: "axis", "text-anchor": "end" },
                            options.format ? format(value) : formatCompact(value)));
  }
  var lastTick = -Infinity;
  (options.ticks || []).forEach(function (tick) {
    var tx = x(tick.index);
    if (tx - lastTick < TICK_GAP * plotWidth) return;
    lastTick = tx;
    svg.appendChild(makeSvg("line", { x1: tx, x2: tx, y1: PLOT_TOP + plotHeight, y2: PLOT_TOP + plotHeight + 4, class: "tick" }));
    svg.appendChild(makeSvg("text", { x: tx, y: height - 6, class: "axis", "text-anchor": "middle" }, tick.label));
  });

  series.forEach(function (s, index) {
    var values = scans[index].reduced;
    var step = function (i) { return x(Math.min(n - 1, i * size + (size - 1) / 2)); };
    if (options.bars && index === 0) {
      var width = Math.max(0.5, plotWidth / Math.max(1, values.length) * 0.8);
      var d = "";
      values.forEach(function (v, i) {
        if (!(v > 0)) return;
        var bx = PLOT_LEFT + (i + 0.5) * plotWidth / values.length;
        d += "M" + (bx - width / 2).toFixed(1) + " " + y(v).toFixed(1) + "h" + width.toFixed(1) +
             "V" + (PLOT_TOP + plotHeight) + "h" + (-width).toFixed(1) + "Z";
      });
      svg.appendChild(makeSvg("path", { d: d, class: "bars", style: "fill: " + colour(s.colour) }));
      return;
    }
    var line = "";
    values.forEach(function (v, i) { line += (i ? "L" : "M") + step(i).toFixed(1) + " " + y(v).toFixed(1); });
    if (series.length === 1 && values.length) {
      var area = line + "L" + step(values.length - 1).toFixed(1) + " " + (PLOT_TOP + plotHeight) +
                 "L" + step(0).toFixed(1) + " " + (PLOT_TOP + plotHeight) + "Z";
      svg.appendChild(makeSvg("path", { d: area, class: "area", style: "fill: " + colour(s.colour) }));
    }
    svg.appendChild(makeSvg("path", { d: line, class: "line", style: "stroke: " + colour(s.colour) }));
    if (series.length === 1 && s.length) {
      var peak = scans[index].peak;
      var px = x(peak);
      var left = px > PLOT_LEFT + PEAK_RIGHT * plotWidth;
      var py = y(seriesAt(s, peak));
      svg.appendChild(makeSvg("circle", { cx: px, cy: py, r: 3.5, class: "dot peak", style: "fill: " + colour(s.colour) }));
      svg.appendChild(makeSvg("text", { x: px + (left ? -7 : 7), y: py + 4, class: "peak-label",
                                        "text-anchor": left ? "end" : "start" }, format(seriesAt(s, peak))));
      var last = s.length - 1;
      svg.appendChild(makeSvg("circle", { cx: x(last), cy: y(seriesAt(s, last)), r: 3, class: "dot last", style: "fill: " + colour(s.colour) }));
    }
  });

  var marks = options.marks || [];
  var kinds = [];
  marks.forEach(function (mark) {
    var kind = MARK_KINDS[mark.kind];
    var mx = x(mark.index);
    var group = makeSvg("g", { class: "mark mark-" + mark.kind, style: "stroke: " + colour(kind.colour) + "; fill: " + colour(kind.colour) });
    group.appendChild(makeSvg("line", { x1: mx, x2: mx, y1: PLOT_TOP, y2: PLOT_TOP + plotHeight, "stroke-dasharray": "4 3" }));
    group.appendChild(makeSvg("path", { d: "M" + (mx - 5) + " " + (PLOT_TOP - 8) + "h10l-5 7Z" }));
    group.appendChild(makeSvg("title", {}, mark.label));
    svg.appendChild(group);
    if (kinds.indexOf(mark.kind) < 0) kinds.push(mark.kind);
  });

  var cursor = makeSvg("line", { x1: 0, x2: 0, y1: PLOT_TOP, y2: PLOT_TOP + plotHeight, class: "cursor", visibility: "hidden" });
  svg.appendChild(cursor);
  var hover = makeSvg("rect", { x: PLOT_LEFT, y: PLOT_TOP, width: plotWidth, height: plotHeight, class: "hover" });
  svg.appendChild(hover);
  hover.addEventListener("mousemove", function (event) {
    if (!n) return;
    var rect = svg.getBoundingClientRect();
    var ux = (event.clientX - rect.left) / rect.width * CHART_WIDTH;
    var index = options.bars ? Math.floor((ux - PLOT_LEFT) / plotWidth * n) : Math.round((ux - PLOT_LEFT) / plotWidth * (n - 1));
    index = Math.max(0, Math.min(n - 1, index));
    cursor.setAttribute("x1", x(index));
    cursor.setAttribute("x2", x(index));
    cursor.setAttribute("visibility", "visible");
    var lines = [options.label ? options.label(index) : String(index)];
    series.forEach(function (s) {
      lines.push((series.length > 1 || s.name ? s.name + ": " : "") + (options.tooltipPrefix || "") + format(seriesAt(s, index)));
    });
    var near = Math.max(1, n / 200);
    marks.forEach(function (mark) { if (Math.abs(mark.index - index) <= near) lines.push("▼ " + mark.label); });
    showTip(lines, event.clientX, event.clientY);
  });
  hover.addEventListener("mouseleave", function () {
    cursor.setAttribute("visibility", "hidden");
    hideTip();
  });
  box.appendChild(svg);

  var legend = [];
  if (series.length > 1) series.forEach(function (s) { legend.push({ name: s.name, colour: s.colour }); });
  kinds.forEach(function (kind) { legend.push({ name: text(MARK_KINDS[kind].key), colour: MARK_KINDS[kind].colour, mark: true }); });
  if (legend.length) box.appendChild(chartLegend(legend));
  return box;
}

function showTip(lines, left, top) {
  var tip = document.getElementById("tip");
  clear(tip);
  lines.forEach(function (line, index) { tip.appendChild(make("div", index ? "" : "tip-head", line)); });
  tip.style.display = "block";
  var width = tip.offsetWidth;
  tip.style.left = Math.max(4, left + 14 + width > window.innerWidth ? left - 14 - width : left + 14) + "px";
  tip.style.top = (top + 14) + "px";
}
function hideTip() {
  document.getElementById("tip").style.display = "none";
}

// One segment per part with a value; the parts listed beside it with their shares.
function ringChart(parts) {
  var shown = parts.filter(function (part) { return isNumber(part.value) && part.value > 0; });
  var total = shown.reduce(function (sum, part) { return sum + part.value; }, 0);
  var box = make("div", "ring");
  var svg = makeSvg("svg", { viewBox: "0 0 120 120", class: "ring-svg", role: "img" });
  var radius = 46;
  var around = 2 * Math.PI * radius;
  var start = 0;
  shown.forEach(function (part) {
    var length = part.value / total * around;
    svg.appendChild(makeSvg("circle", { cx: 60, cy: 60, r: radius, class: "ring-part",
      style: "stroke: " + colour(part.colour), "stroke-dasharray": length + " " + (around - length),
      "stroke-dashoffset": -start, transform: "rotate(-90 60 60)" }));
    start += length;
  });
  box.appendChild(svg);
  var list = make("ul", "ring-list");
  shown.forEach(function (part) {
    var item = make("li");
    var swatch = make("span", "swatch");
    swatch.style.background = colour(part.colour);
    append(item, [swatch, make("span", "", part.name), make("span", "num", formatShare(part.value / total))]);
    list.appendChild(item);
  });
  box.appendChild(list);
  return box;
}

// A cell per row and hour, its opacity growing with the value.
function heatMap(rows) {
  var largest = rows.reduce(function (most, row) { return Math.max(most, largestOf(row.values)); }, 0);
  var left = 110;
  var cell = (CHART_WIDTH - left - PLOT_RIGHT) / 24;
  var rowHeight = 22;
  var height = rows.length * rowHeight + 22;
  var svg = makeSvg("svg", { viewBox: "0 0 " + CHART_WIDTH + " " + height, class: "heat-svg", role: "img" });
  rows.forEach(function (row, r) {
    svg.appendChild(makeSvg("text", { x: left - 8, y: r * rowHeight + 15, class: "axis", "text-anchor": "end" }, row.name));
    for (var h = 0; h < 24; h++) {
      var v = isNumber(row.values[h]) ? row.values[h] : 0;
      var rect = makeSvg("rect", { x: left + h * cell + 1, y: r * rowHeight + 1, width: cell - 2, height: rowHeight - 2,
        class: "heat-cell", "fill-opacity": (0.06 + 0.94 * (largest > 0 ? v / largest : 0)).toFixed(3) });
      rect.appendChild(makeSvg("title", {}, row.name + " " + (h < 10 ? "0" : "") + h + ":00 · " + formatNumber(v)));
      svg.appendChild(rect);
    }
  });
  for (var hour = 0; hour < 24; hour += 3) {
    svg.appendChild(makeSvg("text", { x: left + (hour + 0.5) * cell, y: height - 6, class: "axis", "text-anchor": "middle" },
                            (hour < 10 ? "0" : "") + hour));
  }
  var box = make("div", "chart heat");
  box.appendChild(svg);
  return box;
}
