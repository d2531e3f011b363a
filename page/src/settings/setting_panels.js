// The settings in four panels by scope, sharing one save bar. A scope without
// settings has no panel.
var SETTING_SCOPES = [["machine", "cfg.scopeMachine"], ["agent", "cfg.scopeAgent"], ["server", "cfg.scopeServer"],
                      ["alerts", "cfg.scopeAlerts"]];

function settingPanels(answer) {
  var writable = answer.writable === true;
  var settings = itemsWith(answer.settings, "name");
  var rows = [];
  var bar = saveBar(rows);
  var panels = {};
  SETTING_SCOPES.forEach(function (scope) {
    var mine = settings.filter(function (setting) { return setting.scope === scope[0]; });
    if (!mine.length) return;
    var panel = foldPanel(scope[0], text(scope[1]), formatNumber(mine.length));
    mine.forEach(function (setting) {
      if (setting.name === "key" && answer.keyGiven === true) setting = Object.assign({ keyGiven: true }, setting);
      var row = settingRow(setting, writable, bar.update);
      rows.push(row);
      panel.appendChild(row.element);
    });
    panels[scope[0]] = panel;
  });
  return { panels: panels, bar: bar.element };
}
