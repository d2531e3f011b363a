// Trying a log format: how many fields it reads, which it lacks, and how a
// sample line splits into its columns.
var FORMAT_EXAMPLE = "$remote_addr - $remote_user [$time_local] \"$request\" $status";

function logFormatPanel() {
  var panel = foldPanel("logformat", text("ui.panelLogFormat"), "");
  // A whole configuration file may be pasted here, so it takes several lines.
  var format = make("textarea", "format-line");
  format.rows = 2;
  format.placeholder = FORMAT_EXAMPLE;
  format.spellcheck = false;
  var name = textInput("");
  var sample = textInput("");
  var result = resultLine();
  var shown = make("div", "format-result");
  var button = actionButton(text("fmt.try"), function () {
    clear(shown);
    showResult(result, "");
    var line = sample.value;
    return settingsCall("POST", "/api/logformat", { format: format.value, sample: line, name: name.value.trim() })
      .then(function (answer) {
        showFormat(isObject(answer) ? answer : {}, line !== "", result, shown);
      }, function (failure) {
        showFailure(result, failure);
      });
  }, "format-try");
  nameFor(button, text("fmt.try"), text("ui.panelLogFormat"));
  append(panel, [formField(text("fmt.format"), format, text("fmth.format")),
                 formField(text("fmt.name"), name, text("fmth.name")),
                 formField(text("fmt.sample"), sample, text("fmth.sample")), button, result, shown]);
  return panel;
}

function showFormat(answer, withSample, result, shown) {
  if (answer.ok !== true) {
    showResult(result, codeText(answer.code || "fmt.notAFormat", answer.detail), false);
    return;
  }
  var fields = arrayOf(answer.fields);
  var missing = arrayOf(answer.missing);
  showResult(result, countText("fmt.reads", fields.length), true);
  if (missing.length) shown.appendChild(make("p", "hint", text("fmt.missing", { missing: missing.join(", ") })));
  if (!withSample || !isObject(answer.sample)) return;
  if (answer.sample.ok !== true) shown.appendChild(make("p", "bad", text("fmt.lineDoesNotFit")));
  var values = arrayOf(answer.sample.values).filter(isObject);
  if (!values.length) return;
  var table = make("table", "data format-values");
  var head = make("tr");
  ["fmt.column", "fmt.field", "fmt.value"].forEach(function (key) { head.appendChild(make("th", "", text(key))); });
  table.appendChild(make("thead")).appendChild(head);
  var body = table.appendChild(make("tbody"));
  values.forEach(function (value) {
    var row = make("tr");
    append(row, [make("td", "", String(value.column || "")), make("td", "", value.field ? String(value.field) : "—"),
                 make("td", "long", String(value.value || ""))]);
    body.appendChild(row);
  });
  var scroll = make("div", "table-scroll");
  scroll.appendChild(table);
  shown.appendChild(scroll);
}
