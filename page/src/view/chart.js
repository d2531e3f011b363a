// Charts: the plot as vector graphics stretched to the width it gets, and its
// labels as text laid over it, so they keep their size at every width. Ticks
// that would overlap at the chart's width are hidden; a tooltip on hover.
var PLOT_WIDTH = 1000;
var CHART_HEIGHT = 170;
var PLOT_TOP = 14;
var PLOT_BOTTOM = 22;
var TICK_DEPTH = 4;
var MOST_POINTS = 1200;
var TICK_GAP = 70 / 890;
var PEAK_RIGHT = 0.78;
var LABEL_GAP_PX = 8;

// The largest value rounded up to 1, 2, 2.5, 5 or 10 times a power of ten.
function axisMaximum(largest) {
  if (!(largest > 0)) return 1;
  var power = Math.pow(10, Math.floor(Math.log10(largest)));
  var steps = [1, 2, 2.5, 5, 10];
  for (var i = 0; i < steps.length; i++) if (steps[i] * power >= largest * (1 - 1e-12)) return steps[i] * power;
  return 10 * power;
}
// For counts the axis's quarters are whole numbers too: a minute has no
// quarter of a request.
function countAxisMaximum(largest) {
  return 4 * Math.ceil(axisMaximum(largest / 4));
}
function colour(name) {
  return "var(--" + name + ")";
}
function largestOf(values) {
  var most = 0;
  for (var i = 0; i < values.length; i++) if (values[i] > most) most = values[i];
  return most;
}
// A label laid over the plot: x as a share of the plot's width (none for the
// y axis, whose labels stand left of the plot), y in pixels.
function plotLabel(className, label, x, y) {
  var element = make("span", className, label);
  if (x !== null) element.style.left = (x / PLOT_WIDTH * 100) + "%";
  element.style.top = y + "px";
  return element;
}

// Hides the tick labels that would overlap the one before at the plot's
// present width; runs again whenever that width changes.
var tickWatch = typeof ResizeObserver === "function" ? new ResizeObserver(function (entries) {
  entries.forEach(function (entry) { spaceTicks(entry.target, entry.contentRect.width); });
}) : null;
// A new draw of the page lets go of the plots it replaces.
function forgetTicks() {
  if (tickWatch) tickWatch.disconnect();
}
function spaceTicks(plot, width) {
  var ticks = plot.tarvTicks;
  if (!ticks || !(width > 0)) return;
  var right = -Infinity;
  ticks.forEach(function (tick) {
    if (tick.width === undefined) tick.width = tick.element.offsetWidth;
    var left = tick.at * width - tick.width / 2;
    var shown = left >= right + LABEL_GAP_PX;
    tick.element.style.visibility = shown ? "" : "hidden";
    if (shown) right = left + tick.width;
  });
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

// options: series [{name, colour, values} or {name, colour, chunks, width}], bars, height,
// format (a chart without one counts things),
// label(i), ticks [{index, label (a text, or a function made only for the ticks shown)}],
// marks [{index, kind, label}], title, tooltipPrefix
function chart(options) {
  var series = options.series.map(chunked);
  var n = series.reduce(function (most, s) { return Math.max(most, s.length); }, 0);
  var height = options.height || CHART_HEIGHT;
  var plotHeight = height - PLOT_TOP - PLOT_BOTTOM;
  var bottom = PLOT_TOP + plotHeight;
  var format = options.format || function (v) { return formatNumber(v); };
  var size = Math.max(1, Math.ceil(n / MOST_POINTS));
  var scans = series.map(function (s) { return scanSeries(s, size); });
  var largest = scans.reduce(function (most, scan) { return Math.max(most, scan.largest); }, 0);
  var top = options.format ? axisMaximum(largest) : countAxisMaximum(largest);
  var box = make("div", "chart");
  if (options.title) box.appendChild(make("div", "chart-title", options.title));
  var plot = make("div", "plot");

  function x(i) {
    if (options.bars) return (i + 0.5) * PLOT_WIDTH / Math.max(1, n);
    return n <= 1 ? PLOT_WIDTH / 2 : i * PLOT_WIDTH / (n - 1);
  }
  function y(v) {
    return PLOT_TOP + plotHeight - Math.max(0, Math.min(1, (isNumber(v) ? v : 0) / top)) * plotHeight;
  }
  var svg = makeSvg("svg", { viewBox: "0 0 " + PLOT_WIDTH + " " + (bottom + TICK_DEPTH), height: bottom + TICK_DEPTH,
                             class: "chart-svg", role: "img", preserveAspectRatio: "none" });
  for (var q = 0; q <= 4; q++) {
    var gy = PLOT_TOP + plotHeight - q * plotHeight / 4;
    svg.appendChild(makeSvg("line", { x1: 0, x2: PLOT_WIDTH, y1: gy, y2: gy, class: "grid" }));
    var value = top * q / 4;
    plot.appendChild(plotLabel("axis y", options.format ? format(value) : formatCompact(value), null, gy));
  }
  var ticks = [];
  var lastTick = -Infinity;
  (options.ticks || []).forEach(function (tick) {
    var tx = x(tick.index);
    if (tx - lastTick < TICK_GAP * PLOT_WIDTH) return;
    lastTick = tx;
    svg.appendChild(makeSvg("line", { x1: tx, x2: tx, y1: bottom, y2: bottom + TICK_DEPTH, class: "tick" }));
    var label = plotLabel("axis x", typeof tick.label === "function" ? tick.label() : tick.label, tx, bottom + TICK_DEPTH);
    plot.appendChild(label);
    ticks.push({ element: label, at: tx / PLOT_WIDTH });
  });
  plot.tarvTicks = ticks;
  if (tickWatch) tickWatch.observe(plot);

  // A dot is a zero-length stroke with round ends: it stays round however the plot is stretched.
  function dot(cx, cy, className, colourName) {
    return makeSvg("path", { d: "M" + cx.toFixed(1) + " " + cy.toFixed(1) + "h0", class: "dot " + className,
                             style: "stroke: " + colour(colourName) });
  }
  series.forEach(function (s, index) {
    var values = scans[index].reduced;
    var step = function (i) { return x(Math.min(n - 1, i * size + (size - 1) / 2)); };
    if (options.bars && index === 0) {
      var width = Math.max(0.5, PLOT_WIDTH / Math.max(1, values.length) * 0.8);
      var d = "";
      values.forEach(function (v, i) {
        if (!(v > 0)) return;
        var bx = (i + 0.5) * PLOT_WIDTH / values.length;
        d += "M" + (bx - width / 2).toFixed(1) + " " + y(v).toFixed(1) + "h" + width.toFixed(1) +
             "V" + bottom + "h" + (-width).toFixed(1) + "Z";
      });
      svg.appendChild(makeSvg("path", { d: d, class: "bars", style: "fill: " + colour(s.colour) }));
      return;
    }
    var line = "";
    values.forEach(function (v, i) { line += (i ? "L" : "M") + step(i).toFixed(1) + " " + y(v).toFixed(1); });
    if (series.length === 1 && values.length) {
      var area = line + "L" + step(values.length - 1).toFixed(1) + " " + bottom + "L" + step(0).toFixed(1) + " " + bottom + "Z";
      svg.appendChild(makeSvg("path", { d: area, class: "area", style: "fill: " + colour(s.colour) }));
    }
    svg.appendChild(makeSvg("path", { d: line, class: "line", style: "stroke: " + colour(s.colour) }));
    if (series.length === 1 && s.length) {
      var peak = scans[index].peak;
      var px = x(peak);
      var py = y(seriesAt(s, peak));
      svg.appendChild(dot(px, py, "peak", s.colour));
      var peakLabel = plotLabel("peak-label" + (px > PEAK_RIGHT * PLOT_WIDTH ? " to-left" : ""), format(seriesAt(s, peak)), px, py);
      plot.appendChild(peakLabel);
      var last = s.length - 1;
      svg.appendChild(dot(x(last), y(seriesAt(s, last)), "last", s.colour));
    }
  });

  var marks = options.marks || [];
  var kinds = [];
  marks.forEach(function (mark) {
    var kind = MARK_KINDS[mark.kind];
    var mx = x(mark.index);
    var group = makeSvg("g", { class: "mark mark-" + mark.kind, style: "stroke: " + colour(kind.colour) + "; fill: " + colour(kind.colour) });
    group.appendChild(makeSvg("line", { x1: mx, x2: mx, y1: PLOT_TOP, y2: bottom, "stroke-dasharray": "4 3" }));
    group.appendChild(makeSvg("line", { x1: mx, x2: mx, y1: PLOT_TOP - 9, y2: PLOT_TOP - 2, class: "flag" }));
    group.appendChild(makeSvg("title", {}, mark.label));
    svg.appendChild(group);
    if (kinds.indexOf(mark.kind) < 0) kinds.push(mark.kind);
  });

  var cursor = makeSvg("line", { x1: 0, x2: 0, y1: PLOT_TOP, y2: bottom, class: "cursor", visibility: "hidden" });
  svg.appendChild(cursor);
  var hover = makeSvg("rect", { x: 0, y: PLOT_TOP, width: PLOT_WIDTH, height: plotHeight, class: "hover" });
  svg.appendChild(hover);
  hover.addEventListener("mousemove", function (event) {
    if (!n) return;
    var rect = svg.getBoundingClientRect();
    var ux = (event.clientX - rect.left) / rect.width * PLOT_WIDTH;
    var index = options.bars ? Math.floor(ux / PLOT_WIDTH * n) : Math.round(ux / PLOT_WIDTH * (n - 1));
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
  plot.insertBefore(svg, plot.firstChild);
  box.appendChild(plot);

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

// A cell per row and hour, its opacity growing with the value; the names and
// hours are text beside the cells, so they keep their size at every width.
function heatMap(rows) {
  var largest = rows.reduce(function (most, row) { return Math.max(most, largestOf(row.values)); }, 0);
  var grid = make("div", "heat-grid");
  rows.forEach(function (row) {
    grid.appendChild(make("span", "heat-name", row.name));
    for (var h = 0; h < 24; h++) {
      var v = isNumber(row.values[h]) ? row.values[h] : 0;
      var cell = make("span", "heat-cell");
      cell.style.opacity = (0.06 + 0.94 * (largest > 0 ? v / largest : 0)).toFixed(3);
      cell.title = row.name + " " + pad2(h) + ":00 · " + formatNumber(v);
      grid.appendChild(cell);
    }
  });
  grid.appendChild(make("span"));
  for (var hour = 0; hour < 24; hour++) grid.appendChild(make("span", "heat-hour", hour % 3 === 0 ? pad2(hour) : ""));
  var box = make("div", "chart heat");
  box.appendChild(grid);
  return box;
}
