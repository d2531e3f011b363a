// Scheduled reports: every schedule in its panel, a save bar once anything
// changed, and "run now", which is refused while changes are not saved, so
// what runs is always what is stored.
function drawReportsList(box, answer, server) {
  var writable = answer.writable === true;
  var items = Array.isArray(answer.reports) ? answer.reports.filter(isObject) : [];
  var sites = serverSites(server);
  var panels = [];
  var removed = 0;
  var list = make("div", "schedules");
  var empty = make("p", "empty", text("ui.reportsNone", { file: typeof answer.file === "string" ? answer.file : "" }));
  var bar = make("div", "save-bar");
  var barText = make("span", "save-count");
  var barResult = make("span", "result bad");
  bar.hidden = true;

  function changedCount() {
    return removed + panels.filter(function (panel) {
      return panel.tarvSaved === null || JSON.stringify(panel.tarvBody()) !== panel.tarvSaved;
    }).length;
  }
  function changed() {
    var n = changedCount();
    bar.hidden = n === 0;
    barText.textContent = countText("rep.unsaved", n);
    barResult.textContent = "";
    empty.hidden = panels.length > 0;
  }
  function addPanel(item, saved) {
    var panel = schedulePanel(item, writable, sites, changed);
    panel.tarvSaved = saved ? JSON.stringify(panel.tarvBody()) : null;
    if (writable) {
      var actions = make("div", "schedule-actions");
      actions.appendChild(actionButton(text("rep.run"), function () { return runNow(panel); }));
      var remove = make("button", "", text("rep.remove"));
      remove.type = "button";
      remove.addEventListener("click", function () {
        if (panel.tarvSaved !== null) removed++;
        panels.splice(panels.indexOf(panel), 1);
        list.removeChild(panel);
        changed();
      });
      actions.appendChild(remove);
      panel.insertBefore(actions, panel.querySelector(".schedule-runs"));
    }
    panels.push(panel);
    list.appendChild(panel);
  }
  // Nothing is unsaved when it runs, so the name in the panel is the stored one.
  function runNow(panel) {
    if (changedCount() > 0) {
      panel.tarvResult(text("rep.saveFirst"), false);
      return null;
    }
    var name = panel.tarvBody().name;
    panel.tarvResult(text("rep.running"), true);
    return apiCall("POST", "/api/reports/run?name=" + encodeURIComponent(name)).then(function (made) {
      panel.tarvResult(text("rep.made", { file: isObject(made) && typeof made.file === "string" ? made.file : "" }), true);
      return apiCall("GET", "/api/reports").then(function (fresh) {
        var again = isObject(fresh) && Array.isArray(fresh.reports) ? fresh.reports.filter(function (other) {
          return isObject(other) && other.name === name;
        })[0] : null;
        if (again) panel.tarvShowRuns(again);
      }, function () { return null; });
    }, function (failure) {
      panel.tarvResult(failure.message, false);
    });
  }
  function save() {
    var bodies = panels.map(function (panel) { return panel.tarvBody(); });
    return apiCall("PUT", "/api/reports", { reports: bodies }).then(function (answer) {
      var results = isObject(answer) && Array.isArray(answer.results) ? answer.results : [];
      panels.forEach(function (panel, index) {
        var result = isObject(results[index]) ? results[index] : null;
        if (!result) return;
        if (result.ok === true) panel.tarvResult(text("cfg.saved"), true);
        else panel.tarvResult(textOr(String(result.error), String(result.error)), false);
      });
      if (isObject(answer) && answer.saved === true) {
        removed = 0;
        panels.forEach(function (panel, index) { panel.tarvSaved = JSON.stringify(bodies[index]); });
        changed();
      } else {
        barResult.textContent = isObject(answer) && typeof answer.error === "string" && answer.error ? answer.error : text("rep.notSaved");
      }
    }, function (failure) {
      barResult.textContent = failure.message;
    });
  }

  if (!writable) box.appendChild(make("p", "notice", text("rep.noRights")));
  box.appendChild(empty);
  box.appendChild(list);
  items.forEach(function (item) { addPanel(item, true); });
  if (writable) {
    var add = make("button", "", text("rep.add"));
    add.type = "button";
    add.addEventListener("click", function () {
      addPanel({}, false);
      changed();
    });
    box.appendChild(add);
    append(bar, [barText, actionButton(text("rep.save"), save, "primary"), barResult]);
    box.appendChild(bar);
  }
  empty.hidden = panels.length > 0;
}

function drawReports(container, server) {
  var main = serverFrame(container, "reports", text("ui.view.reports"));
  main.appendChild(make("h1", "view-title", text("rep.title")));
  var box = main.appendChild(make("div", "reports-view"));
  loadInto(box, apiCall("GET", "/api/reports"), function (answer) { drawReportsList(box, answer, server); });
}
