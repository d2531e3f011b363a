// One scheduled report in its panel: the fields, what a save sends of them,
// its runs and its files.
var EVERY_CHOICES = ["day", "week", "hour", "15m"];
var PERIOD_CHOICES = ["yesterday", "today", "lastWeek", "24h", "7d", "30d"];
var FORMAT_CHOICES = ["html", "json", "csv", "text"];
var WEEKDAYS = ["monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"];
var SCHEDULE_DEFAULTS = { every: "day", on: "monday", at: "06:00", period: "yesterday", format: "html", keep: 30 };

function textMember(object, key) {
  return typeof object[key] === "string" ? object[key] : "";
}
// The schedule as the form holds it: every member present, missing ones at their defaults.
function scheduleValues(item) {
  var values = {};
  ["name", "site", "table", "out"].forEach(function (key) { values[key] = textMember(item, key); });
  // The default folder is only shown: a save leaves the schedule without one.
  if (item.outDefault === true) values.out = "";
  var paths = Array.isArray(item.paths) ? item.paths.filter(function (p) { return typeof p === "string" && p; }) : [];
  values.path = textMember(item, "path") || paths[0] || "";
  // The field shows the first of several paths; the others go back as they came while it stays.
  values.paths = paths.length > 1 && paths[0] === values.path ? paths : [];
  ["every", "on", "at", "period", "format"].forEach(function (key) {
    values[key] = textMember(item, key) || SCHEDULE_DEFAULTS[key];
  });
  values.keep = isNumber(item.keep) ? item.keep : SCHEDULE_DEFAULTS.keep;
  return values;
}
// What a save sends: the members that apply to the schedule's kind only.
function scheduleBody(values) {
  var body = { name: values.name.trim(), every: values.every, period: values.period, format: values.format,
               keep: Number(values.keep) };
  if (values.site.trim()) body.site = values.site.trim();
  else if (values.paths.length && values.path === values.paths[0]) body.paths = values.paths;
  else if (values.path.trim()) body.path = values.path.trim();
  if (values.every === "week") body.on = values.on;
  if (values.every === "day" || values.every === "week") body.at = values.at.trim();
  if (values.format === "csv" && values.table.trim()) body.table = values.table.trim();
  if (values.out.trim()) body.out = values.out.trim();
  return body;
}

function choicesWith(list, current, label) {
  var all = list.indexOf(current) >= 0 || !current ? list : list.concat([current]);
  return all.map(function (value) { return { value: value, label: label ? label(value) : value }; });
}
// A choice in the reader's language; lengths of time such as 15m stand as written.
function choiceLabel(value) {
  return textOr("rep.choice." + value, value);
}
// A row's label names its control; the source has two, whose second is named
// by the label and the kind chosen in the first: "Source Site".
function scheduleRow(name, control, first, second) {
  var row = make("div", "schedule-row");
  row.setAttribute("data-field", name);
  var label = make("label", "field-label", text("rep.field." + name));
  label.id = fieldId();
  first = first || control;
  if (!first.id) first.id = fieldId();
  label.htmlFor = first.id;
  if (second) second.setAttribute("aria-labelledby", label.id + " " + first.id);
  append(row, [label, control, make("span", "field-help", textOr("reph." + name, ""))]);
  return row;
}

// The panel of one schedule; `changed` is called after every edit.
function schedulePanel(item, writable, sites, changed) {
  var values = scheduleValues(item);
  var panel = make("section", "panel schedule");
  // The panel is a region named by its schedule, so its fields' names need not repeat it.
  var title = panel.appendChild(make("h3", "schedule-title"));
  title.id = fieldId();
  panel.setAttribute("aria-labelledby", title.id);
  function showTitle() { title.textContent = values.name.trim() || text("rep.newSchedule"); }
  showTitle();
  var rows = {};
  function control(name, element, read) {
    element.disabled = !writable;
    element.addEventListener(element.tagName === "SELECT" ? "change" : "input", function () {
      read(element);
      showRows();
      changed();
    });
    rows[name] = scheduleRow(name, element);
    return element;
  }
  control("name", input("text", values.name), function (e) {
    values.name = e.value;
    showTitle();
  });

  var sourceKind = chooser([{ value: "site", label: text("rep.site") }, { value: "path", label: text("rep.path") }],
                           values.site || !values.path ? "site" : "path");
  var sourceValue = input("text", values.site || values.path);
  if (sites.length) {
    var list = make("datalist");
    list.id = fieldId();
    sites.forEach(function (site) { list.appendChild(make("option")).value = site.name; });
    sourceValue.setAttribute("list", list.id);
  }
  // The source is a site or a path; choosing one clears the other.
  function readSource() {
    values.site = sourceKind.value === "site" ? sourceValue.value : "";
    values.path = sourceKind.value === "path" ? sourceValue.value : "";
  }
  var source = append(make("span", "source"), [sourceKind, sourceValue, list]);
  [sourceKind, sourceValue].forEach(function (element) {
    element.disabled = !writable;
    element.addEventListener(element === sourceKind ? "change" : "input", function () { readSource(); changed(); });
  });
  rows.source = scheduleRow("source", source, sourceKind, sourceValue);

  control("every", chooser(choicesWith(EVERY_CHOICES, values.every, choiceLabel), values.every), function (e) { values.every = e.value; });
  control("on", chooser(choicesWith(WEEKDAYS, values.on, function (d) { return textOr("day." + d, d); }), values.on),
          function (e) { values.on = e.value; });
  control("at", input("text", values.at), function (e) { values.at = e.value; });
  control("period", chooser(choicesWith(PERIOD_CHOICES, values.period, choiceLabel), values.period), function (e) { values.period = e.value; });
  control("format", chooser(choicesWith(FORMAT_CHOICES, values.format, choiceLabel), values.format), function (e) { values.format = e.value; });
  control("table", input("text", values.table), function (e) { values.table = e.value; });
  var out = control("out", input("text", values.out), function (e) { values.out = e.value; });
  if (item.outDefault === true) out.placeholder = textMember(item, "out");
  var keep = control("keep", input("number", values.keep), function (e) { values.keep = e.value; });
  keep.min = "1";
  keep.max = "3650";

  function showRows() {
    rows.on.hidden = values.every !== "week";
    rows.at.hidden = values.every !== "day" && values.every !== "week";
    rows.table.hidden = values.format !== "csv";
  }
  showRows();
  var fields = make("div", "schedule-fields");
  ["name", "source", "every", "on", "at", "period", "format", "table", "out", "keep"].forEach(function (name) {
    fields.appendChild(rows[name]);
  });
  panel.appendChild(fields);
  var result = make("p", "result");
  panel.appendChild(result);
  var runs = make("div", "schedule-runs");
  panel.appendChild(runs);

  panel.tarvBody = function () { return scheduleBody(values); };
  panel.tarvResult = function (message, ok) {
    result.textContent = message;
    result.className = "result " + (ok ? "ok" : "bad");
  };
  panel.tarvShowRuns = function (status) { drawRuns(runs, status, panel.tarvResult); };
  panel.tarvShowRuns(item);
  return panel;
}

// When it ran (and why it wrote no file), when it runs next and the files it
// made, as links that save the file; `tell` says why one could not be had.
function drawRuns(box, status, tell) {
  clear(box);
  var times = [];
  if (typeof status.lastRun === "string") {
    var last = formatValue("lastRun", status.lastRun);
    times.push(typeof status.lastError === "string" ? text("ui.lastRunFailed", { time: last, reason: status.lastError })
                                                    : text("ui.lastRun", { time: last }));
  }
  if (typeof status.nextRun === "string") times.push(text("ui.nextRun", { time: formatValue("nextRun", status.nextRun) }));
  if (times.length) box.appendChild(make("p", "hint", times.join(" · ")));
  var files = Array.isArray(status.files) ? status.files.filter(isObject) : [];
  if (!files.length) {
    box.appendChild(make("p", "empty", text("ui.noReportFiles")));
    return;
  }
  var list = make("ul", "report-files");
  files.forEach(function (file) {
    var link = make("a", "", String(file.name));
    link.href = "/api/reports/file?name=" + encodeURIComponent(textMember(status, "name")) + "&file=" + encodeURIComponent(String(file.name));
    link.addEventListener("click", function (event) {
      event.preventDefault();
      downloadFile(link.href, String(file.name)).catch(function (failure) { tell(failure.message, false); });
    });
    var item = make("li");
    append(item, [link, make("span", "hint", " " + formatValue("bytes", file.bytes) + " · " + formatValue("at", file.at))]);
    list.appendChild(item);
  });
  box.appendChild(list);
}
