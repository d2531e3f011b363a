// Sample log lines of a table row: where each came from, the raw text and its fields.
var KEY_FIELDS = ["date", "time", "cs-method", "cs-uri-stem", "cs-uri-query", "c-ip", "sc-status", "sc-substatus",
                  "sc-win32-status", "time-taken", "remote_addr", "time_local", "request", "status", "request_time",
                  "request_time_us"];

// The NCSA formats quote and bracket their fields; W3C lines split at single blanks.
function splitQuotedFields(line) {
  var fields = [];
  var i = 0;
  while (i < line.length) {
    while (i < line.length && line.charAt(i) === " ") i++;
    if (i >= line.length) break;
    var c = line.charAt(i);
    var field = "";
    if (c === "\"") {
      i++;
      while (i < line.length && line.charAt(i) !== "\"") {
        if (line.charAt(i) === "\\" && i + 1 < line.length) i++;
        field += line.charAt(i++);
      }
      i++;
    } else if (c === "[") {
      var end = line.indexOf("]", i + 1);
      if (end < 0) end = line.length;
      field = line.slice(i + 1, end);
      i = end + 1;
    } else {
      while (i < line.length && line.charAt(i) !== " ") field += line.charAt(i++);
    }
    fields.push(field);
  }
  return fields;
}
function splitLine(line, names) {
  return names.indexOf("time_local") >= 0 ? splitQuotedFields(line) : line.split(" ");
}

function sampleLine(line) {
  var box = make("div", "sample");
  var place = (typeof line.file === "string" ? line.file : "") + " : " + (isNumber(line.line) ? line.line : "");
  box.appendChild(make("div", "sample-place", place));
  var raw = typeof line.text === "string" ? line.text : "";
  box.appendChild(make("pre", "sample-text", raw));
  var schemas = isObject(state.report.lineSchemas) ? state.report.lineSchemas : {};
  var names = hasOwn(schemas, line.schema) && Array.isArray(schemas[line.schema]) ? schemas[line.schema] : [];
  var list = make("dl", "sample-fields");
  splitLine(raw, names).forEach(function (value, index) {
    var name = typeof names[index] === "string" ? names[index] : "#" + (index + 1);
    var item = make("div", KEY_FIELDS.indexOf(name) >= 0 ? "field key" : "field");
    append(item, [make("dt", "", name), make("dd", "", value)]);
    list.appendChild(item);
  });
  box.appendChild(list);
  return box;
}
function samplesView(row) {
  var box = make("div", "samples");
  var lines = row.lines.filter(isObject);
  var seen = isNumber(row.linesSeen) ? row.linesSeen : lines.length;
  box.appendChild(make("div", "samples-head", countText("ui.linesOf", seen, {
    n: formatNumber(lines.length), seen: formatNumber(seen)
  })));
  lines.forEach(function (line) { box.appendChild(sampleLine(line)); });
  return box;
}
