// The five questions as cards: label, answer, detail, colour and a button that
// leads to the matching sample lines.
var DEPLOY_WINDOW_MS = 5 * 60000;

function severityName(severity) {
  return severity === "none" || typeof severity !== "string" ? "ok" : severity;
}
function card(name, answer, detail, colourName, button) {
  var box = make("div", "card" + (colourName ? " sev-" + colourName : ""));
  box.setAttribute("data-card", name);
  append(box, [make("div", "card-label", text("q." + name)), make("div", "card-answer", answer)]);
  if (detail) box.appendChild(make("div", "card-detail", detail));
  if (button) box.appendChild(button);
  return box;
}
// Marks the answer and the detail of a card where the members they show cover whole files.
function markCard(box, object, answerMembers, detailMembers, above) {
  markWholeFiles(box.querySelector(".card-answer"), object, answerMembers, above);
  markWholeFiles(box.querySelector(".card-detail"), object, detailMembers, above);
  return box;
}
function timeOf(value) {
  var m = typeof value === "string" ? UTC_TIME.exec(value) : null;
  return m ? Date.UTC(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], +m[6]) : null;
}

function changedCard(q) {
  var changed = isObject(q.whatChanged) ? q.whatChanged : {};
  if (changed.status === "ok") {
    var lines = [];
    if (typeof changed.slowerUrl === "string") {
      lines.push(text("q.changedSlower", { url: changed.slowerUrl, before: formatDuration(changed.slowerBeforeAvgMs || 0),
                                           after: formatDuration(changed.slowerAfterAvgMs || 0) }));
    }
    if (typeof changed.url === "string") {
      var extra = changed.extraErrors5xx || 0;
      lines.push(countText("q.changedUrl", extra, { url: changed.url, n: formatNumber(extra) }));
    }
    var p95Changed = isNumber(changed.beforeP95Ms) && isNumber(changed.afterP95Ms) && changed.beforeP95Ms !== changed.afterP95Ms;
    if (p95Changed) {
      lines.push(text("q.changedP95", { before: formatDuration(changed.beforeP95Ms), after: formatDuration(changed.afterP95Ms) }));
    }
    var before = isNumber(changed.beforeErrorShare5xx) ? changed.beforeErrorShare5xx : 0;
    var after = isNumber(changed.afterErrorShare5xx) ? changed.afterErrorShare5xx : 0;
    lines.push(text("q.changedErrors", { before: formatShare(before), after: formatShare(after) }));
    if (isNumber(changed.newEndpoints) && changed.newEndpoints > 0) {
      lines.push(countText("q.newEndpoints", changed.newEndpoints));
    }
    var big = typeof changed.slowerUrl === "string" || typeof changed.url === "string" ||
              (p95Changed && changed.afterP95Ms > 1.5 * changed.beforeP95Ms) || (after > 2 * before && after > 0.005);
    if (big) return card("changed", lines[0], lines.slice(1).join(" · "), "warning");
    return card("changed", text("q.changedNothing"), lines.join(" · "));
  }
  var events = findAnalysis("overview", "serverEvents");
  if (events && events.status === "ok") {
    var limit = timeOf(q.since);
    var newest = null;
    var candidates = arrayOf(events.deploys).map(function (d) { return { item: d, deploy: true }; })
      .concat(arrayOf(events.events).filter(function (e) { return isObject(e) && e.kind !== "recycle"; })
        .map(function (e) { return { item: e, deploy: false }; }));
    candidates.forEach(function (c) {
      var at = isObject(c.item) ? timeOf(c.item.at) : null;
      if (at === null || (limit !== null && at > limit + DEPLOY_WINDOW_MS)) return;
      if (!newest || at > newest.at) newest = { at: at, item: c.item, deploy: c.deploy };
    });
    if (newest) {
      var item = newest.item;
      var time = formatUtcTime(item.at);
      if (newest.deploy) {
        return card("changed", text("q.changedDeploy", { site: item.site || "", time: time }),
                    markLabel([item.machine, item.files]), "warning");
      }
      return card("changed", text("q.changedFailure", { kind: formatValue("kind", item.kind), time: time }),
                  markLabel([item.machine, item.appPool, item.detail]), "critical");
    }
  }
  return card("changed", text("q.notYet"), text("q.notYetDetail"));
}

function fiveCards(q) {
  var box = make("div", "cards");
  var severity = severityName(q.severity);
  box.appendChild(markCard(card("wrong", text(q.somethingWrong === true ? "q.yes" : "q.no"),
    labelText("sev." + severity) + (isNumber(q.securityFindings) && q.securityFindings > 0 ? " · " + text("q.security") : ""), severity),
    q, ["somethingWrong"], ["severity", "securityFindings"]));

  var where = isObject(q.where) ? q.where : {};
  var places = [];
  var shown = [];
  if (typeof where.server === "string") {
    places.push(where.server + " " + formatShare(where.serverShareOf5xx || 0));
    shown.push("server", "serverShareOf5xx");
  }
  if (typeof where.url === "string") {
    places.push(where.url + " " + formatShare(where.urlShareOf5xx || 0));
    shown.push("url", "urlShareOf5xx");
  }
  box.appendChild(markCard(card("where", places.length ? places.join(" · ") : text("q.nowhere"), text("q.whereDetail"),
    places.length ? "critical" : "", typeof where.url === "string" ? seeRequestsButton("errors", "perUrl", [where.url]) : null),
    where, shown, [], wholeFileMembers(q)));

  // Without a bad minute, server errors there were came spread over the period: the card says so.
  var failed = isObject(q.whoNotices) && isNumber(q.whoNotices.failedRequests) && q.whoNotices.failedRequests > 0;
  var since = typeof q.since === "string" ? formatValue("since", q.since) : text(failed ? "q.noBadMinute" : "q.never");
  var sinceDetail = typeof q.since !== "string" ? (failed ? text("q.spread") : "") : q.ongoing === true ? text("q.ongoing")
    : countText("q.lasted", q.durationMinutes || 0);
  box.appendChild(markCard(card("since", since, sinceDetail, typeof q.since === "string" ? "warning" : "",
    typeof q.since === "string" ? seeRequestsButton("overview", "availability", [q.since]) : null),
    q, ["since"], ["ongoing", "durationMinutes"]));

  box.appendChild(changedCard(q));

  var who = isObject(q.whoNotices) ? q.whoNotices : {};
  box.appendChild(markCard(card("who", countText("q.failed", who.failedRequests || 0),
    isNumber(who.clientsWithServerErrors) ? countText("q.clients", who.clientsWithServerErrors) : ""),
    who, ["failedRequests"], ["clientsWithServerErrors"], wholeFileMembers(q)));
  return box;
}
