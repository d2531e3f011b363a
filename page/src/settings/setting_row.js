// One setting: its label, help line and name, then its control (or, without
// the right to change it, its value and the command that changes it), the
// default or a reset, a try button, and the outcome of the last save.
function settingLabel(setting) {
  return textOr("cfg." + setting.name, setting.name);
}
function shownValue(setting, value) {
  if (setting.kind === "secret") return secretState(value);
  if (setting.kind === "agents") return agentsShown(value);
  if (setting.kind === "switch" && (value === "on" || value === "off")) return text("cfg." + value);
  return value;
}
// An agent's key is a secret as well: a line shows its address and whether a key goes with it.
function agentsShown(value) {
  return value.split("\n").map(function (line) {
    var parts = line.trim().split(/\s+/);
    return parts.length > 1 ? parts[0] + " " + secretState(true) : parts[0];
  }).join("\n");
}
function defaultShown(setting) {
  return typeof setting.default === "string" ? setting.default : "";
}

function settingRow(setting, writable, changed) {
  var row = { setting: setting, element: make("div", "setting-row"), result: resultLine(), reset: false };
  row.element.id = "setting-" + setting.name;
  row.element.setAttribute("data-name", setting.name);
  row.fill = function () { fillSettingRow(row, writable, changed); };
  row.fill();
  if (writable) {
    row.element.addEventListener("input", function () { row.reset = false; changed(); });
    row.element.addEventListener("change", changed);
  }
  // The value to save, or undefined while the control holds the current one.
  row.staged = function () {
    if (!row.field) return undefined;
    var value = row.field.read();
    if (row.reset && value === defaultShown(setting)) return "";
    if (setting.kind === "secret") return value !== "" ? value : undefined;
    return value !== setting.value ? value : undefined;
  };
  return row;
}

function fillSettingRow(row, writable, changed) {
  var setting = row.setting;
  var element = row.element;
  clear(element);
  row.reset = false;
  row.field = null;
  var head = make("div", "setting-head");
  append(head, [make("label", "setting-label", settingLabel(setting)), make("code", "setting-name", setting.name)]);
  element.appendChild(head);
  if (hasText("cfgh." + setting.name)) element.appendChild(make("p", "setting-help", text("cfgh." + setting.name)));
  if (writable) {
    row.field = settingField(setting, changed);
    var control = row.field.element.matches("input, select, textarea") ? row.field.element
                : row.field.element.querySelector("input, select, textarea");
    if (control) {
      control.id = fieldId();
      head.firstChild.htmlFor = control.id;
    }
    element.appendChild(row.field.element);
  } else {
    element.appendChild(make("div", "setting-value", shownValue(setting, setting.value) || text("cfg.notSet")));
    var command = "tarv --set " + setting.name + " " + (setting.kind === "switch" ? "on" : "<" + setting.kind + ">");
    var line = make("div", "setting-command");
    append(line, [make("span", "", text("cfg.command")), make("code", "", command),
                  copyButton(function () { return command; })]);
    element.appendChild(line);
  }
  var under = make("div", "setting-under");
  if (setting.own !== true) {
    under.appendChild(make("span", "setting-default", text("cfg.default")));
  } else if (writable) {
    var reset = nameFor(plainButton(text("cfg.reset"), "reset"), text("cfg.reset"), settingLabel(setting));
    reset.addEventListener("click", function () {
      row.field.show(defaultShown(setting));
      row.reset = true;
      changed();
    });
    under.appendChild(reset);
  }
  if (setting.canTry === true) under.appendChild(tryButton(row));
  element.appendChild(under);
  element.appendChild(row.result);
}

// Tries the value in the control (or the stored one) for real and lists each target's outcome.
function tryButton(row) {
  var results = make("ul", "try-results");
  var button = actionButton(text("cfg.try"), function () {
    clear(results);
    results.appendChild(make("li", "", text("cfg.trying")));
    var value = row.field ? row.field.read() : "";
    return settingsCall("POST", "/api/settings/try", { name: row.setting.name, value: value }).then(function (answer) {
      clear(results);
      arrayOf(isObject(answer) ? answer.results : null).filter(isObject).forEach(function (result) {
        var item = make("li", result.ok === true ? "ok" : "bad");
        append(item, [make("span", "try-target", String(result.target || "")),
                      make("span", "", " " + codeText(result.code, result.detail))]);
        results.appendChild(item);
      });
    }, function (failure) {
      clear(results);
      results.appendChild(make("li", "bad", failure.message));
    });
  }, "try");
  // Every setting has its own Try: a screen reader names which one.
  button.setAttribute("aria-label", text("cfg.tryNamed", { setting: settingLabel(row.setting) }));
  var box = make("span", "try-box");
  append(box, [button, results]);
  return box;
}
