// Data tables: rows are objects of a report array, shown with their row limit,
// "show all", sample lines per row and a CSV download.
var HIDDEN_COLUMNS = ["lines", "linesSeen"];
var ROW_KEY_MEMBERS = ["url", "topClient", "client", "topUrl", "user", "agent", "name", "server", "parameter"];
var ROWS_SHOWN = 10;
var LONG_KEY = 48;
// A run this long without a blank breaks anywhere in its cell.
var LONG_RUN = /\S{40}/;
// A cell longer than this shows its first lines until pressed.
var CLAMP_CHARS = 160;

function tableColumns(rows) {
  var columns = [];
  rows.forEach(function (row) {
    Object.keys(row).forEach(function (key) {
      if (HIDDEN_COLUMNS.indexOf(key) >= 0 || /Capped$/.test(key) || columns.indexOf(key) >= 0) return;
      columns.push(key);
    });
  });
  return columns;
}
function isNumericColumn(rows, column) {
  return !isCodeKey(column) && rows.some(function (row) { return isNumber(row[column]); });
}
// Ranked: the first numeric column never rises and ends below where it starts.
function isRanked(rows, numeric) {
  if (!numeric.length || rows.length < 2) return false;
  var values = rows.map(function (row) { return row[numeric[0]]; });
  if (!values.every(isNumber)) return false;
  for (var i = 1; i < values.length; i++) if (values[i] > values[i - 1]) return false;
  return values[0] > values[values.length - 1];
}
function rowKey(row) {
  for (var i = 0; i < ROW_KEY_MEMBERS.length; i++) if (typeof row[ROW_KEY_MEMBERS[i]] === "string") return row[ROW_KEY_MEMBERS[i]];
  return typeof row.from === "string" ? row.from : null;
}
function hasLines(row) {
  return Array.isArray(row.lines) && row.lines.some(isObject);
}
function withAction(key) {
  return text(key) + (hasText(key + ".do") ? "\n\n" + text(key + ".do") : "");
}
// What a status, substatus or Win32 code means, as the cell's title.
function codeTitle(column, row) {
  var value = row[column];
  if (!Number.isInteger(value)) return "";
  if (column === "status") {
    var sub = "x.sub." + value + "." + row.subStatus;
    if (Number.isInteger(row.subStatus) && hasText(sub)) return withAction(sub);
    return hasText("x.status." + value) ? text(logsKey("x.status." + value)) : "";
  }
  if (column === "subStatus" && Number.isInteger(row.status)) {
    var key = "x.sub." + row.status + "." + value;
    return hasText(key) ? text(key) : "";
  }
  if (column === "win32" && hasText("x.win32." + value)) return withAction("x.win32." + value);
  return "";
}
// A long cell (a URL of thousands of characters) shows its first lines, so it
// cannot stretch its row over many screens on a phone; pressing it shows it whole.
function clampCell(td, content) {
  td.classList.add("clamped");
  td.appendChild(make("span", "clamp", content));
  td.tabIndex = 0;
  function show(whole) {
    td.classList.toggle("whole", whole);
    td.setAttribute("aria-expanded", whole ? "true" : "false");
    td.setAttribute("data-more", text(whole ? "ui.showShort" : "ui.showWhole"));
  }
  show(false);
  td.addEventListener("click", function () { show(!td.classList.contains("whole")); });
  td.addEventListener("keydown", function (event) {
    if (event.key !== "Enter" && event.key !== " ") return;
    event.preventDefault();
    show(!td.classList.contains("whole"));
  });
}
function cellText(column, value) {
  return isObject(value) ? formatPairs(column, value) : formatValue(column, value);
}

function dataTable(rows, options) {
  options = options || {};
  rows = rows.filter(isObject);
  var limit = options.limit || ROWS_SHOWN;
  var columns = tableColumns(rows);
  var numeric = columns.filter(function (column) { return isNumericColumn(rows, column); });
  var ranked = isRanked(rows, numeric);
  var withLines = rows.some(hasLines);
  var largestShare = rows.reduce(function (most, row) { return isNumber(row.share) && row.share > most ? row.share : most; }, 0);
  var box = make("div", "table-box");
  box.tarvColumns = columns.length;
  box.tarvLongKey = rows.some(function (row) { var key = rowKey(row); return key !== null && key.length > LONG_KEY; });

  var table = make("table", "data" + (ranked ? " ranked" : ""));
  var head = make("tr");
  if (withLines) head.appendChild(make("th", "expander"));
  columns.forEach(function (column) {
    var label = options.heads && hasOwn(options.heads, column) ? text(options.heads[column]) : labelText("f." + column);
    var th = make("th", numeric.indexOf(column) >= 0 ? "num" : "", label);
    // A narrow column may cut its head short: the whole label shows on hover.
    th.title = label;
    th.setAttribute("data-column", column);
    if (options.wholeFileColumns && options.wholeFileColumns.indexOf(column) >= 0) th.appendChild(wholeFilesMark());
    head.appendChild(th);
    if (column === "share") head.appendChild(make("th", "bar"));
  });
  table.appendChild(make("thead")).appendChild(head);
  var body = make("tbody");
  table.appendChild(body);

  function sampleRow(tr, row, button) {
    var open = tr.nextSibling && tr.nextSibling.tarvSamplesOf === tr;
    if (open) {
      body.removeChild(tr.nextSibling);
    } else {
      var extra = make("tr", "sample-row");
      extra.tarvSamplesOf = tr;
      var cell = make("td");
      cell.colSpan = head.children.length;
      cell.appendChild(samplesView(row));
      extra.appendChild(cell);
      body.insertBefore(extra, tr.nextSibling);
    }
    button.setAttribute("aria-expanded", open ? "false" : "true");
    button.textContent = open ? "▸" : "▾";
  }
  function drawRow(row, index) {
    var tr = make("tr", ranked && index === 0 ? "top" : "");
    tr.tarvRow = row;
    tr.tarvKey = rowKey(row);
    if (withLines) {
      var cell = make("td", "expander");
      if (hasLines(row)) {
        var button = make("button", "sample-button", "▸");
        button.type = "button";
        button.title = text("ui.lines");
        var named = rowKey(row);
        button.setAttribute("aria-label", text("ui.actionOn", {
          action: text("ui.lines"), subject: named !== null ? named : formatNumber(index + 1) }));
        button.setAttribute("aria-expanded", "false");
        button.addEventListener("click", function () { sampleRow(tr, row, button); });
        tr.tarvOpen = function () { if (button.getAttribute("aria-expanded") !== "true") sampleRow(tr, row, button); };
        cell.appendChild(button);
      }
      tr.appendChild(cell);
    }
    columns.forEach(function (column) {
      var value = row[column];
      var capped = row[column + "Capped"] === true;
      var shown = options.display ? options.display(column, row) : undefined;
      if (shown === undefined) shown = cellText(column, value);
      var content = (capped ? "> " : "") + shown;
      var td = make("td", numeric.indexOf(column) >= 0 ? "num" : LONG_RUN.test(shown) ? "long" : "");
      if (content.length > CLAMP_CHARS) clampCell(td, content);
      else td.textContent = content;
      var meaning = codeTitle(column, row);
      if (meaning) codesExplained = true;
      var title = capped ? text("ui.cappedTitle") : meaning;
      if (title) td.title = title;
      tr.appendChild(td);
      if (column === "share") {
        var bar = make("td", "bar");
        if (isNumber(value) && largestShare > 0) {
          var fill = make("span", "bar-fill");
          fill.style.width = Math.max(0, Math.min(100, value / largestShare * 100)) + "%";
          bar.appendChild(fill);
        }
        tr.appendChild(bar);
      }
    });
    return tr;
  }
  var all = false;
  var printing = false;
  var codesExplained = false;
  function drawBody() {
    clear(body);
    rows.slice(0, all || printing ? rows.length : limit).forEach(function (row, index) { body.appendChild(drawRow(row, index)); });
  }
  drawBody();
  box.appendChild(make("div", "table-scroll")).appendChild(table);
  if (withLines) box.appendChild(make("p", "hint", text("ui.linesHint")));
  if (codesExplained) box.appendChild(make("p", "hint", text("ui.codesHint")));

  var under = make("div", "table-actions");
  if (rows.length > limit) {
    var more = make("button", "show-all", countText("ui.showAll", rows.length));
    more.type = "button";
    more.addEventListener("click", function () {
      all = !all;
      more.textContent = all ? text("ui.showLess") : countText("ui.showAll", rows.length);
      drawBody();
    });
    // Shows every row, whatever the reader pressed before.
    box.tarvShowAll = function () { if (!all) more.click(); };
    // Paper holds every row; the screen gets back the rows it showed.
    box.tarvPrint = function (on) {
      if (printing === on) return;
      printing = on;
      if (!all) drawBody();
    };
    under.appendChild(more);
  }
  var csv = make("button", "csv", text("ui.csv"));
  csv.type = "button";
  csv.addEventListener("click", function () { downloadCsv(rows, columns); });
  under.appendChild(csv);
  box.appendChild(under);
  return box;
}

// An object of name -> number as a table of requests and shares, largest first.
function shareTable(object, prefix) {
  var total = 0;
  var rows = [];
  Object.keys(object || {}).forEach(function (name) {
    if (!isNumber(object[name])) return;
    total += object[name];
    rows.push({ name: hasText(prefix + name) ? text(prefix + name) : name, requests: object[name] });
  });
  rows.sort(function (a, b) { return b.requests - a.requests; });
  rows.forEach(function (row) { row.share = total > 0 ? row.requests / total : 0; });
  return dataTable(rows, { limit: 12 });
}
