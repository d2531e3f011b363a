// The about panel: the facts of the installation and the update check, which
// runs only when its button is pressed.
var UNGROUPED_FACTS = ["port", "version"];

function aboutValue(key, value) {
  if (typeof value === "boolean") return text(value ? "ui.yes" : "ui.no");
  if (isNumber(value)) return UNGROUPED_FACTS.indexOf(key) >= 0 ? String(value) : formatNumber(value);
  if (key === "role" || key === "webhook") return textOr("e." + key + "." + value, String(value));
  return String(value);
}

function aboutPanel(facts) {
  var version = typeof facts.version === "string" ? facts.version : "";
  var panel = foldPanel("about", text("cfg.about"), version);
  var shown = Object.keys(facts).filter(function (key) {
    var value = facts[key];
    return typeof value === "boolean" || isNumber(value) || (typeof value === "string" && value !== "");
  });
  panel.appendChild(factList(shown.map(function (key) {
    return { member: key, label: textOr("set." + key, key), value: aboutValue(key, facts[key]) };
  })));
  var result = make("p", "result update-result");
  var check = actionButton(text("upd.check"), function () {
    showResult(result, text("ui.loading"));
    return settingsCall("GET", "/api/update").then(function (answer) {
      showUpdate(result, isObject(answer) ? answer : {});
    }, function (failure) {
      showResult(result, text("upd.failed") + " — " + failure.message, false);
    });
  }, "update-check");
  append(panel, [check, result]);
  return panel;
}

function showUpdate(result, answer) {
  if (answer.ok !== true) {
    showResult(result, text("upd.failed") + (answer.error ? " — " + String(answer.error) : ""), false);
  } else if (answer.newer === true) {
    showResult(result, text("upd.available", { latest: String(answer.latest || "") }) + " ", true);
    if (typeof answer.download === "string" && /^https?:\/\//i.test(answer.download)) {
      var link = make("a", "", text("upd.download"));
      link.href = answer.download;
      link.rel = "noopener noreferrer";
      link.target = "_blank";
      result.appendChild(link);
    }
  } else {
    showResult(result, text("upd.newest", { current: String(answer.current || "") }), true);
  }
}
