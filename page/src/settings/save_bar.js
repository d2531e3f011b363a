// Staged changes: every row whose control differs from the stored value. The
// bar lists them as "label: old → new" and saves them all in one request.
function pendingValueText(setting, value) {
  if (value === "" && setting.kind !== "secret") return shownValue(setting, defaultShown(setting)) || text("cfg.default");
  return shownValue(setting, value);
}

function saveBar(rows) {
  var bar = make("div", "save-bar");
  bar.hidden = true;
  var title = make("p", "save-title");
  var list = make("ul", "save-list");
  var restart = make("p", "warn save-restart", text("cfg.restart"));
  var result = resultLine();
  var save = actionButton(text("cfg.save"), function () { return saveSettings(rows, result).then(update); }, "save");
  append(bar, [title, list, restart, save, result]);

  function pending() {
    return rows.filter(function (row) { return row.staged() !== undefined; });
  }
  function update() {
    var staged = pending();
    bar.hidden = staged.length === 0 && !result.textContent;
    title.textContent = countText("cfg.pending", staged.length);
    clear(list);
    staged.forEach(function (row) {
      var setting = row.setting;
      list.appendChild(make("li", "", settingLabel(setting) + ": " + pendingValueText(setting, setting.value) +
                                      " → " + pendingValueText(setting, row.staged())));
    });
    restart.hidden = !staged.some(function (row) { return row.setting.restartService === true; });
    save.hidden = staged.length === 0;
  }
  return { element: bar, update: function () { showResult(result, ""); update(); } };
}

function saveSettings(rows, result) {
  var body = {};
  var byName = {};
  rows.forEach(function (row) {
    var value = row.staged();
    if (value === undefined) return;
    body[row.setting.name] = value;
    byName[row.setting.name] = row;
  });
  if (!Object.keys(body).length) return Promise.resolve();
  return settingsCall("PUT", "/api/settings/all", body).then(function (answer) {
    var failed = 0;
    arrayOf(isObject(answer) ? answer.results : null).filter(isObject).forEach(function (one) {
      var row = hasOwn(byName, one.name) ? byName[one.name] : null;
      if (!row) return;
      if (one.ok === true) {
        row.setting.value = typeof one.value === "string" ? one.value : "";
        row.setting.own = one.own === true;
        row.fill();
        showResult(row.result, text("cfg.saved"), true);
      } else {
        failed += 1;
        // A number's refusal says the range the setting takes.
        var range = { low: formatNumber(row.setting.low), high: formatNumber(row.setting.high) };
        showResult(row.result, codeText(one.error, one.detail, range), false);
      }
    });
    showResult(result, failed ? "" : text("cfg.saved"), failed ? undefined : true);
  }, function (failure) {
    showFailure(result, failure);
  });
}
