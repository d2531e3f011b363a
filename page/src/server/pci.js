// PCI: whether the log history meets the retention asked for, the daily
// reviews of the last 30 days, one day's review with its findings, their
// statuses and the sign-offs, and the register of sealed logs.
var REVIEW_STATUSES = [["open", "ui.status.open"], ["investigated", "ui.status.investigated"],
                       ["accepted", "ui.status.accepted"], ["resolved", "ui.status.resolved"]];
// The name typed in the sign-off form also signs status changes; it stays while the review is drawn again.
var reviewer = "";

function retentionPanel(retention) {
  var panel = make("section", "panel retention");
  panel.appendChild(make("h2", "", text("ui.retention")));
  function meets(ok) {
    return chip(text(ok ? "ui.meets" : "ui.doesNotMeet"), ok ? "sev-ok" : "sev-critical");
  }
  var list = make("ul", "retention-list");
  list.appendChild(make("li", "", countText("ui.retentionHistory", retention.daysAvailable, { days: formatValue("days", retention.daysAvailable) })));
  list.appendChild(append(make("li", "", countText("ui.retentionImmediate", retention.immediateRequiredDays, { days: formatValue("days", retention.immediateRequiredDays) })),
                          [meets(retention.immediateOk === true)]));
  list.appendChild(append(make("li", "", countText("ui.retentionKept", retention.keepRequiredDays, { days: formatValue("days", retention.keepRequiredDays) })),
                          [meets(retention.keepOk === true)]));
  list.appendChild(make("li", "", text("ui.retentionKeepDays", { days: formatValue("days", retention.keepDays) })));
  panel.appendChild(list);
  panel.appendChild(make("p", "hint", text("ui.retentionNote")));
  return panel;
}

function reviewsTable(reviews) {
  var panel = make("section", "panel reviews");
  panel.appendChild(make("h2", "", text("ui.reviews")));
  if (!reviews.length) {
    panel.appendChild(make("p", "empty", text("ui.noReviews")));
    return panel;
  }
  var table = make("table", "data");
  var head = make("tr");
  ["f.day", "f.requests", "f.findings", "f.open", "f.signedOffBy"].forEach(function (key) {
    head.appendChild(make("th", key === "f.day" || key === "f.signedOffBy" ? "" : "num", text(key)));
  });
  table.appendChild(make("thead")).appendChild(head);
  var body = table.appendChild(make("tbody"));
  reviews.forEach(function (review) {
    var tr = make("tr");
    var link = make("a", "", formatValue("day", review.day));
    link.href = "#pci?day=" + encodeURIComponent(String(review.day));
    tr.appendChild(make("td")).appendChild(link);
    ["requests", "findings", "open"].forEach(function (column) {
      tr.appendChild(make("td", "num", formatValue(column, review[column])));
    });
    var signed = review.signedOff === true && typeof review.signedOffBy === "string";
    var notMade = typeof review.error === "string" && review.error !== "";
    tr.appendChild(make("td", signed ? "" : "muted",
                        signed ? review.signedOffBy : text(notMade ? "ui.nothingToSign" : "ui.notSignedOff")));
    body.appendChild(tr);
  });
  panel.appendChild(make("div", "table-scroll")).appendChild(table);
  return panel;
}

// The integrity register: every sealed log with its state as the register
// says it (changed and missing are alarms; a log that grew after it was
// sealed stays intact), and each seal's history: the bytes and digest first
// sealed, then each growth sealed, with its time.
var INTEGRITY_STATES = { ok: "sev-ok", changed: "sev-critical", missing: "sev-critical", retired: "sev-info" };
function sealHistory(entry) {
  var steps = Array.isArray(entry.history) ? entry.history.filter(isObject) : [];
  if (steps.length < 2) return null;
  var fold = make("details", "seal-history");
  fold.appendChild(make("summary", "", countText("ui.integrityGrowths", steps.length - 1)));
  fold.appendChild(append(make("ol", "seal-steps"), steps.map(function (step, i) {
    return make("li", "", text(i ? "ui.integrityGrowth" : "ui.integritySeal", {
      time: formatValue("at", step.at), size: formatValue("bytes", step.bytes), sha256: String(step.sha256 || "")
    }));
  })));
  return fold;
}
function integrityRow(entry) {
  var tr = make("tr", "seal");
  // A state this page does not know is no proof of an intact log: it is shown as an alarm.
  var state = hasOwn(INTEGRITY_STATES, entry.state) ? entry.state : "changed";
  var steps = Array.isArray(entry.history) ? entry.history.length : 0;
  var file = make("td", "seal-file", String(entry.path || ""));
  if (entry.compressed === true) file.appendChild(make("div", "muted", text("ui.integrityCompressed")));
  var history = sealHistory(entry);
  if (history) file.appendChild(history);
  tr.appendChild(file);
  tr.appendChild(make("td", "", String(entry.site || "")));
  var chips = make("td", "seal-state");
  chips.appendChild(chip(text("ui.integrityState." + state), INTEGRITY_STATES[state]));
  if (state === "ok" && steps > 1) chips.appendChild(chip(text("ui.integrityGrew"), "sev-info"));
  tr.appendChild(chips);
  tr.appendChild(make("td", "num", formatValue("bytes", entry.bytes)));
  tr.appendChild(make("td", "", formatValue("at", entry.sealedAt)));
  tr.appendChild(make("td", "", formatValue("at", entry.checkedAt)));
  return tr;
}
function integrityPanel(register) {
  var panel = make("section", "panel integrity");
  panel.appendChild(make("h2", "", text("ui.integrity")));
  var files = Array.isArray(register.files) ? register.files.filter(isObject) : [];
  if (!files.length) {
    panel.appendChild(make("p", "empty", text("ui.integrityNone")));
    return panel;
  }
  var alarms = files.filter(function (entry) { return entry.state === "changed" || entry.state === "missing"; }).length;
  panel.appendChild(append(make("p", "chips"), [
    chip(countText("ui.integritySealed", files.length), ""),
    alarms ? chip(countText("ui.integrityAlarms", alarms), "sev-critical") : chip(text("ui.integrityAllIntact"), "sev-ok")]));
  var table = make("table", "data seals");
  var head = make("tr");
  ["f.file", "f.site", "ui.integrityStateHead", "f.bytes", "ui.integritySealedAt", "ui.integrityCheckedAt"].forEach(function (key) {
    head.appendChild(make("th", key === "f.bytes" ? "num" : "", text(key)));
  });
  table.appendChild(make("thead")).appendChild(head);
  append(table.appendChild(make("tbody")), files.map(integrityRow));
  panel.appendChild(make("div", "table-scroll")).appendChild(table);
  panel.appendChild(make("p", "hint", text("ui.integrityNote")));
  return panel;
}

function findingTitle(finding) {
  var code = typeof finding.code === "string" ? finding.code : "";
  var values = isObject(finding.values) ? finding.values : {};
  var mark = finding.wholeFile === true ? " (" + text("ui.wholeFiles") + ")" : "";
  if (!hasText("adv." + code + ".title")) return code + mark;
  var filled = {};
  Object.keys(values).forEach(function (key) { filled[key] = formatValue(key, values[key]); });
  return adviceText("adv." + code + ".title", values, filled) + mark;
}
function lastHistory(finding) {
  var history = Array.isArray(finding.history) ? finding.history.filter(isObject) : [];
  if (!history.length) return "";
  var last = history[history.length - 1];
  var who = typeof last.who === "string" && last.who ? last.who : typeof last.account === "string" ? last.account : "";
  return who + ": " + (typeof last.note === "string" ? last.note : "");
}

function findingsTable(day, findings, redraw) {
  var table = make("table", "data findings");
  var head = make("tr");
  ["f.severity", "f.code", "f.v4", "f.status", "f.note"].forEach(function (key) { head.appendChild(make("th", "", text(key))); });
  table.appendChild(make("thead")).appendChild(head);
  var body = table.appendChild(make("tbody"));
  findings.forEach(function (finding) {
    var tr = make("tr");
    var severity = typeof finding.severity === "string" ? finding.severity : "info";
    tr.appendChild(make("td")).appendChild(chip(labelText("sev." + severity), "sev-" + severity));
    var title = findingTitle(finding);
    tr.appendChild(make("td", "", title));
    tr.appendChild(make("td", "", isObject(finding.pci) && typeof finding.pci.v4 === "string" ? finding.pci.v4 : ""));
    var stored = typeof finding.status === "string" ? finding.status : "open";
    var status = chooser(REVIEW_STATUSES.map(function (s) { return { value: s[0], label: text(s[1]) }; }), stored);
    status.setAttribute("aria-label", text("ui.findingStatus", { finding: title }));
    var note = make("td", "", lastHistory(finding));
    // A refused change leaves the stored status shown, and says why on its own row.
    status.addEventListener("change", function () {
      status.disabled = true;
      reviewCall("POST", "/api/review?day=" + encodeURIComponent(day),
                 { finding: finding.code, status: status.value, who: reviewer }).then(redraw, function (failure) {
        status.disabled = false;
        status.value = stored;
        note.textContent = failure.message;
        note.className = "failed";
      });
    });
    tr.appendChild(make("td")).appendChild(status);
    tr.appendChild(note);
    body.appendChild(tr);
  });
  var box = make("div", "table-scroll");
  box.appendChild(table);
  return box;
}

function signOffForm(day, result, redraw) {
  var form = make("form", "sign-off");
  var name = input("text", reviewer);
  name.required = true;
  name.addEventListener("input", function () { reviewer = name.value; });
  var note = input("text", "");
  var submit = make("button", "primary", text("ui.signOff"));
  submit.type = "submit";
  append(form, [field(text("ui.signOffName"), name), field(text("ui.signOffNoteField"), note, "wide"), submit]);
  form.addEventListener("submit", function (event) {
    event.preventDefault();
    if (submit.disabled || !name.value.trim()) return;
    submit.disabled = true;
    reviewCall("POST", "/api/review?day=" + encodeURIComponent(day), { who: name.value.trim(), note: note.value })
      .then(redraw, function (failure) {
        submit.disabled = false;
        result.textContent = failure.message;
      });
  });
  return form;
}

function drawReview(panel, day, review) {
  var result = make("p", "result");
  function redraw() { loadReview(panel, day); }
  panel.appendChild(make("h2", "", text("ui.review", { day: formatValue("day", day) })));
  if (isNumber(review.requests)) panel.appendChild(make("p", "", text("f.requests") + ": " + formatValue("requests", review.requests)));
  // A review that could not be made from logs attests to nothing: it is not signed off.
  if (typeof review.error === "string" && review.error) {
    append(panel, [make("p", "failed", errorMessage(review.error, "")), make("p", "not-made", text("ui.reviewNotMade"))]);
    return;
  }
  var findings = Array.isArray(review.findings) ? review.findings.filter(isObject) : [];
  panel.appendChild(make("h3", "", text("ui.findings")));
  if (!findings.length) panel.appendChild(make("p", "empty", text("ui.noneFound")));
  else panel.appendChild(findingsTable(day, findings, redraw));
  panel.appendChild(signOffForm(day, result, redraw));
  panel.appendChild(result);
  panel.appendChild(make("p", "hint", text("ui.signOffNote")));
  var signOffs = Array.isArray(review.signOffs) ? review.signOffs.filter(isObject) : [];
  signOffs.forEach(function (signOff) {
    var line = text("ui.signedOffBy", {
      who: typeof signOff.who === "string" ? signOff.who : "",
      account: typeof signOff.account === "string" && signOff.account ? signOff.account : "?",
      time: formatValue("at", signOff.at)
    });
    if (typeof signOff.note === "string" && signOff.note) line += " - " + signOff.note;
    panel.appendChild(make("p", "signed-off", line));
  });
}
function loadReview(panel, day) {
  return loadInto(panel, apiCall("GET", "/api/review?day=" + encodeURIComponent(day)), function (review) {
    drawReview(panel, day, review);
  });
}

function drawPci(container, server, params) {
  var main = serverFrame(container, "pci", text("ui.view.pci"));
  var overview = main.appendChild(make("div", "pci-overview"));
  loadInto(overview, apiCall("GET", "/api/reviews?days=30"), function (answer) {
    append(overview, [retentionPanel(isObject(answer.retention) ? answer.retention : {}),
                      reviewsTable(Array.isArray(answer.reviews) ? answer.reviews.filter(isObject) : [])]);
  });
  var day = params.get("day");
  if (day) loadReview(main.appendChild(make("section", "panel review")), day);
  var integrity = main.appendChild(make("div", "pci-integrity"));
  loadInto(integrity, apiCall("GET", "/api/integrity"), function (register) {
    integrity.appendChild(integrityPanel(register));
  });
}
