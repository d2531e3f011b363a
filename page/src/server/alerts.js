// The alerts panel: the firing alerts of a site (or of all sites), the
// resolved ones folded away, and the sites still learning their baseline.
function alertList(server) {
  var alerts = isObject(server.alerts) && Array.isArray(server.alerts.alerts) ? server.alerts.alerts : [];
  return alerts.filter(isObject);
}
// An alert without a site belongs to every site.
function alertsOfSite(server, site) {
  return alertList(server).filter(function (alert) {
    return !site || typeof alert.site !== "string" || !alert.site || sameName(alert.site, site);
  });
}

function alertValue(key, value) {
  if (key === "kinds" && typeof value === "string") {
    return value.split(",").filter(Boolean).map(function (kind) { return textOr("e.kind." + kind, kind); }).join(", ");
  }
  if (key === "expires" && typeof value === "string" && DATE_ONLY.test(value.slice(0, 10))) return formatDate(value.slice(0, 10));
  return formatValue(key, value);
}
// The page's own sentence for the rule, filled with the alert's values; the
// alert's English text when the page has none.
function alertText(alert) {
  var values = isObject(alert.values) ? alert.values : {};
  var filled = {};
  Object.keys(values).forEach(function (key) { filled[key] = alertValue(key, values[key]); });
  var subject = typeof alert.subject === "string" ? alert.subject : "";
  filled.site = typeof alert.site === "string" ? alert.site : "";
  filled.subject = subject;
  filled.machine = subject.split("/")[0];
  var counts = countsOf(values);
  var key = "alert." + alert.rule;
  if (alert.rule === "certificate.expiring") {
    if (typeof values.error === "string" && values.error) {
      key = "alert.certificate.missing";
    } else if (isNumber(values.days) && values.days < 0) {
      key = "alert.certificate.expired";
      filled.days = formatValue("days", -values.days);
      counts.days = -values.days;
    }
  }
  if (alert.rule === "agent.silent" && !(isNumber(values.minutes) && values.minutes >= 0)) key = "alert.agent.silentNever";
  if (!hasText(key)) return typeof alert.text === "string" ? alert.text : String(alert.rule);
  return countedText(key, counts, filled);
}

// A link of the page's own (relative) or an http(s) address; any other
// scheme, javascript: among them, is shown as text and never followed.
function webLink(link) {
  try {
    var protocol = new URL(link, "http://page.invalid/").protocol;
    return protocol === "http:" || protocol === "https:";
  } catch (e) {
    return false;
  }
}
function alertItem(alert) {
  var resolved = alert.state === "resolved";
  var severity = typeof alert.severity === "string" ? alert.severity : "info";
  var item = make("li", "alert-item " + (resolved ? "resolved" : "sev-" + severity));
  var head = make("div", "alert-head");
  head.appendChild(chip(resolved ? text("ui.alertResolved") : labelText("sev." + severity), resolved ? "resolved" : "sev-" + severity));
  head.appendChild(make("span", "alert-text", alertText(alert)));
  item.appendChild(head);
  var facts = [];
  if (typeof alert.since === "string") facts.push(text("ui.alertSince", { time: formatValue("since", alert.since) }));
  if (typeof alert.resolvedAt === "string") facts.push(text("ui.alertResolvedAt", { time: formatValue("resolvedAt", alert.resolvedAt) }));
  if (isNumber(alert.eventId)) facts.push(text("ui.alertEvent", { id: String(alert.eventId) }));
  var line = make("div", "alert-facts", facts.join(" · "));
  if (typeof alert.link === "string" && alert.link && alert.link.indexOf("/api/") !== 0) {
    line.appendChild(document.createTextNode(" "));
    if (webLink(alert.link)) {
      var open = make("a", "alert-open", text("ui.alertOpen"));
      open.href = alert.link;
      line.appendChild(open);
    } else {
      line.appendChild(make("span", "alert-link", alert.link));
    }
  }
  item.appendChild(line);
  return item;
}

function alertsPanel(server, site) {
  var panel = make("section", "panel alerts-panel");
  panel.appendChild(make("h2", "", text("ui.alerts")));
  var alerts = alertsOfSite(server, site);
  var firing = alerts.filter(function (alert) { return alert.state !== "resolved"; });
  var resolved = alerts.filter(function (alert) { return alert.state === "resolved"; });
  if (!firing.length) panel.appendChild(make("p", "empty", text("ui.alertsNone")));
  else panel.appendChild(append(make("ul", "alert-list"), firing.map(alertItem)));
  if (resolved.length) {
    var fold = make("details", "alerts-resolved");
    fold.appendChild(make("summary", "", countText("ui.alertsResolved", resolved.length)));
    fold.appendChild(append(make("ul", "alert-list"), resolved.map(alertItem)));
    panel.appendChild(fold);
  }
  var learning = isObject(server.alerts) && Array.isArray(server.alerts.learning) ? server.alerts.learning.filter(isObject) : [];
  learning.filter(function (entry) { return !site || sameName(entry.site, site); }).forEach(function (entry) {
    panel.appendChild(make("p", "learning", countedText("ui.alertLearning", countsOf(entry), {
      site: String(entry.site), daysWithData: formatValue("daysWithData", entry.daysWithData),
      daysNeeded: formatValue("daysNeeded", entry.daysNeeded)
    })));
  });
  return panel;
}
