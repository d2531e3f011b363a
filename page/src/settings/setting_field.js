// The control of one setting by its kind. Each gives `element`, `read()` (the
// value the control now holds, as the settings route takes it) and `show(value)`.
// A secret is never put into the page: its control starts empty and only says
// whether a value is set.
function settingField(setting, changed) {
  var value = typeof setting.value === "string" ? setting.value : "";
  switch (setting.kind) {
    case "choice": return choiceField(setting, value);
    case "switch": return switchField(value);
    case "agents": return agentsField(value, changed);
    case "paths": return pathsField(value);
    case "secret": return secretField(setting, value, changed);
    case "port": return numberField(value, 1, 65535, false);
    case "number": return numberField(value, setting.low, setting.high, true);
    default: return selectableField(textInput(value));
  }
}

function selectableField(control) {
  return {
    element: control,
    read: function () { return control.value; },
    show: function (shown) { control.value = shown; }
  };
}
function choiceField(setting, value) {
  var choices = typeof setting.choices === "string" ? setting.choices.split(",") : [];
  var items = [{ value: "", label: text("cfg.notSet") }].concat(choices.map(function (choice) {
    return { value: choice, label: choice };
  }));
  if (value && choices.indexOf(value) < 0) items.push({ value: value, label: value });
  return selectableField(chooser(items, value));
}
function switchField(value) {
  return selectableField(switchChooser(value === "on"));
}
function pathsField(value) {
  var area = make("textarea");
  area.rows = Math.max(3, value.split("\n").length + 1);
  area.value = value;
  area.spellcheck = false;
  return selectableField(area);
}
function numberField(value, low, high, showRange) {
  var input = numberInput(value, low, high);
  var field = {
    element: input,
    read: function () { return input.value.trim(); },
    show: function (shown) { input.value = shown; }
  };
  if (showRange && isNumber(low) && isNumber(high)) {
    var box = make("div", "number-field");
    append(box, [input, make("span", "range", text("cfg.range", { low: formatNumber(low), high: formatNumber(high) }))]);
    field.element = box;
  }
  return field;
}

// The key gets a button that puts a new random key into the field and shows it.
function secretField(setting, value, changed) {
  // The key of a role started with --key is that one, whatever is saved here.
  var state = setting.keyGiven === true && !value ? text("cfg.keyFromCommand") : secretState(value);
  var input = secretInput(state);
  var box = make("div", "secret-field");
  append(box, [input, make("span", "chip secret-state", state)]);
  if (setting.name === "key") {
    var warning = make("p", "warn key-warning");
    var button = plainButton(text("cfg.newKey"), "new-key");
    button.addEventListener("click", function () {
      input.value = newApiKey();
      input.type = "text";
      warning.textContent = text("cfg.newKeyWarn");
      changed();
    });
    append(box, [button, warning]);
    if (setting.keyGiven === true) box.appendChild(make("p", "hint key-given", text("cfg.keyGiven")));
  }
  return {
    element: box,
    read: function () { return input.value; },
    show: function (shown) { input.value = shown; input.type = "password"; }
  };
}

// Agents as rows of address and key; a row whose key is kept on the server
// reads "address set", which the route keeps as it is.
function agentsField(value, changed) {
  var box = make("div", "agents-field");
  var rows = make("div", "agent-rows");
  var list = [];
  function addRow(address, kept) {
    var row = make("div", "agent-row");
    var addressInput = textInput(address, "web01:7788");
    addressInput.setAttribute("aria-label", text("cfg.agentAddress"));
    var keyInput = secretInput(text(kept ? "cfg.isSet" : "cfg.agentKey"));
    keyInput.setAttribute("aria-label", text("cfg.agentKey"));
    var entry = { address: addressInput, key: keyInput, kept: kept };
    var remove = plainButton(text("cfg.removeRow"), "remove-row");
    remove.addEventListener("click", function () {
      list.splice(list.indexOf(entry), 1);
      rows.removeChild(row);
      changed();
    });
    append(row, [addressInput, keyInput, remove]);
    rows.appendChild(row);
    list.push(entry);
  }
  function fill(shown) {
    clear(rows);
    list = [];
    shown.split("\n").forEach(function (line) {
      var parts = line.trim().split(/\s+/);
      if (parts[0]) addRow(parts[0], parts.length > 1);
    });
  }
  fill(value);
  var add = plainButton(text("cfg.addAgent"), "add-row");
  add.addEventListener("click", function () { addRow("", false); });
  append(box, [rows, add]);
  return {
    element: box,
    read: function () {
      return list.map(function (entry) {
        var key = entry.key.value.trim() || (entry.kept ? "set" : "");
        return (entry.address.value.trim() + " " + key).trim();
      }).filter(function (line) { return line !== ""; }).join("\n");
    },
    show: fill
  };
}
