// A report as a page: header, table of contents, summary, one section per
// chapter, the advice list and the footer.
var MAKER_SITE = "https://kelvo.net/tarv";
var HEADLINE_KEYS = ["share", "lines", "requests", "links", "urls", "clients", "files", "badMinutes", "longestMinutes",
                     "p95Ms", "ms", "bytes", "fields", "sites", "nodes", "servers"];
var SEVERITIES = ["critical", "warning", "info"];
var SUMMARY_ADVICE = 6;
var FLASH_MS = 3000;

function firstSource(report) {
  return Array.isArray(report.sources) && isObject(report.sources[0]) ? report.sources[0] : {};
}
function adviceList(report) {
  return Array.isArray(report.advice) ? report.advice.filter(isObject) : [];
}
function chip(label, className) {
  return make("span", "chip" + (className ? " " + className : ""), label);
}

function drawHeader(report) {
  var source = firstSource(report);
  var name = typeof source.name === "string" ? source.name : "";
  document.title = "Tarv · " + (name || "report");
  var head = make("header", "report-head");
  head.appendChild(make("div", "wordmark", "TARV"));
  head.appendChild(make("h1", "", text("ui.reportFor", { name: name })));
  var facts = [];
  var period = findAnalysis("inventory", "period");
  if (period && period.status === "ok") {
    facts.push(formatValue("from", period.from) + " – " + formatValue("to", period.to));
  }
  var options = isObject(report.options) ? report.options : {};
  if (isObject(options.window)) {
    facts.push(text("ui.window", { from: typeof options.window.from === "string" ? formatValue("from", options.window.from) : "…",
                                   to: typeof options.window.to === "string" ? formatValue("to", options.window.to) : "…" }));
  }
  var summary = isObject(report.summary) ? report.summary : {};
  if (isNumber(summary.requests)) facts.push(countText("ui.requests", summary.requests));
  var scan = isObject(report.scan) ? report.scan : {};
  if (isNumber(scan.seconds)) {
    facts.push(text("ui.readIn", { seconds: formatNumber(scan.seconds) + " s" }) +
               (isNumber(scan.threads) ? " " + countText("ui.threads", scan.threads) : ""));
  }
  if (isNumber(source.bytes)) {
    facts.push(formatSize(source.bytes) +
               (isNumber(source.unpackedBytes) ? " " + text("ui.unpacked", { size: formatSize(source.unpackedBytes) }) : ""));
  }
  if (options.masked === true) facts.push(text("ui.masked"));
  var line = make("p", "facts-line");
  facts.forEach(function (fact) { line.appendChild(make("span", "fact-item", fact)); });
  head.appendChild(line);
  // Files that could not be read are said before any figure.
  if (isNumber(summary.filesNotRead) && summary.filesNotRead > 0) {
    var reason = "e.reason." + summary.notReadReason;
    head.appendChild(make("p", "not-read",
      countText("ui.filesNotRead", summary.filesNotRead) + (hasText(reason) ? ": " + text(reason) : "")));
  }
  var chips = make("div", "chips");
  var counted = SEVERITIES.filter(function (s) { return isNumber(summary[s]) && summary[s] > 0; });
  if (!counted.length) chips.appendChild(chip(text("sev.ok"), "sev-ok"));
  counted.forEach(function (s) {
    var key = "ui.n" + s.charAt(0).toUpperCase() + s.slice(1);
    chips.appendChild(chip(countText(key, summary[s]), "sev-" + s));
  });
  head.appendChild(chips);
  return head;
}

function worstSeverity(summary) {
  for (var i = 0; i < SEVERITIES.length; i++) if (isNumber(summary[SEVERITIES[i]]) && summary[SEVERITIES[i]] > 0) return SEVERITIES[i];
  return "ok";
}
function drawToc(report, chapters) {
  var nav = make("nav", "toc");
  var list = make("ul");
  function link(href, label, className) {
    var a = make("a", className || "", label);
    a.href = href;
    list.appendChild(make("li")).appendChild(a);
  }
  link("#summary", "»");
  chapters.forEach(function (chapter) { link("#ch-" + chapter.id, chapter.number + " " + labelText("ch." + chapter.id)); });
  link("#advice", "! " + formatNumber(adviceList(report).length),
       "sev-" + worstSeverity(isObject(report.summary) ? report.summary : {}));
  nav.appendChild(list);
  return nav;
}

// A section named by its heading: a reader says which part of the report a control is in.
function namedSection(className, id, heading) {
  var section = make("section", className);
  section.id = id;
  var title = section.appendChild(make("h2", "", heading));
  title.id = id + "-title";
  section.setAttribute("aria-labelledby", title.id);
  return section;
}
function seeRequestsButton(chapter, analysis, values) {
  var button = make("button", "sample-button see-requests", text("ui.seeRequests"));
  button.setAttribute("aria-label", text("ui.actionOn", { action: text("ui.seeRequests"), subject: formatValue("", values[0]) }));
  button.type = "button";
  button.addEventListener("click", function () { seeRequests(chapter, analysis, values); });
  return button;
}
// Opens the sample lines of the row that matches one of the values, in the panel of that analysis.
function seeRequests(chapter, analysis, values) {
  var panel = document.getElementById("an-" + chapter + "-" + analysis);
  if (!panel) return;
  drawAbove(panel);
  function rows() {
    return Array.prototype.filter.call(panel.querySelectorAll("tr"), function (tr) { return tr.tarvRow; });
  }
  function matches(tr) {
    return values.some(function (value) {
      return tr.tarvKey === value || Array.prototype.some.call(tr.cells, function (td) { return td.textContent === value; });
    });
  }
  function find() {
    var all = rows().filter(matches);
    return all.filter(function (tr) { return hasLines(tr.tarvRow); })[0] || all[0] || null;
  }
  var row = find();
  if (!row) {
    Array.prototype.forEach.call(panel.querySelectorAll(".table-box"), function (box) {
      if (box.tarvShowAll) box.tarvShowAll();
    });
    row = find();
  }
  if (!row) {
    panel.scrollIntoView({ block: "start" });
    return;
  }
  if (!hasLines(row.tarvRow)) {
    row = rows().filter(function (tr) { return hasLines(tr.tarvRow); })[0] || row;
  }
  if (row.tarvOpen) row.tarvOpen();
  drawAbove(row);
  row.classList.add("flash");
  setTimeout(function () { row.classList.remove("flash"); }, FLASH_MS);
  row.scrollIntoView({ block: "center" });
}

// An advice text with each of its counts in the form that count takes.
function adviceText(key, values, filled) {
  return countedText(key, countsOf(values), filled);
}
function adviceItem(item) {
  var severity = typeof item.severity === "string" ? item.severity : "info";
  var values = isObject(item.values) ? item.values : {};
  var filled = {};
  Object.keys(values).forEach(function (key) {
    filled[key] = (values[key + "Capped"] === true ? "> " : "") + formatValue(key, values[key]);
  });
  var code = typeof item.code === "string" ? item.code : "";
  var box = make("div", "advice-item sev-" + severity);
  var head = make("div", "advice-head");
  append(head, [chip(labelText("sev." + severity), "sev-" + severity), make("h4", "", hasText("adv." + code + ".title") ? adviceText("adv." + code + ".title", values, filled) : code)]);
  if (isObject(item.pci)) head.appendChild(chip("PCI DSS " + item.pci.v4 + " · 3.2.1: " + item.pci.v321, "pci"));
  if (item.wholeFile === true) head.appendChild(chip(text("ui.wholeFiles"), "whole-files"));
  box.appendChild(head);
  for (var i = 0; i < HEADLINE_KEYS.length; i++) {
    var key = HEADLINE_KEYS[i];
    if (isNumber(values[key])) {
      box.appendChild(append(make("div", "headline"), [
        make("span", "headline-value", filled[key]), make("span", "headline-label", labelText("f." + (key === "lines" ? "requests" : key)))
      ]));
      break;
    }
  }
  if (hasText("adv." + code + ".body")) box.appendChild(make("p", "advice-body", adviceText("adv." + code + ".body", values, filled)));
  if (hasText("adv." + code + ".do")) box.appendChild(make("p", "advice-do", adviceText(logsKey("adv." + code + ".do"), values, filled)));
  var actions = make("div", "advice-actions");
  if (typeof item.chapter === "string" && typeof item.analysis === "string") {
    var link = make("a", "to-analysis", text("ui.seeAnalysis"));
    link.href = "#an-" + item.chapter + "-" + item.analysis;
    actions.appendChild(link);
    var keys = ROW_KEY_MEMBERS.filter(function (k) { return typeof values[k] === "string"; }).map(function (k) { return values[k]; });
    if (keys.length) actions.appendChild(seeRequestsButton(item.chapter, item.analysis, keys));
  }
  box.appendChild(actions);
  return box;
}

function drawSummary(report) {
  var section = namedSection("summary", "summary", text("ui.summary"));
  var questions = findAnalysis("overview", "fiveQuestions");
  if (questions && questions.status !== "skipped") {
    var cards = section.appendChild(fiveCards(questions));
    if (hasWholeFileMarks(cards)) section.appendChild(make("p", "notes", text("note.wholeFileMembers")));
  }
  var urgent = adviceList(report).filter(function (item) { return item.severity !== "info"; }).slice(0, SUMMARY_ADVICE);
  if (!urgent.length) section.appendChild(make("p", "empty", text("ui.noUrgentAdvice")));
  urgent.forEach(function (item) { section.appendChild(adviceItem(item)); });
  return section;
}

function drawNotes(notes) {
  return make("p", "notes", notes.map(function (note) { return labelText("note." + note); }).join(" "));
}
// A panel is its heading at once and the rest when it is drawn: far below
// the first screen that waits, in a stand-in of the panel's own element.
function drawPanel(chapterId, name, analysis, linesOnAgent) {
  var partial = analysis.status === "partial";
  var panel = make("div", "panel waiting" + (partial ? " partial" : ""));
  panel.id = "an-" + chapterId + "-" + name;
  var title = make("h3", "", labelText("an." + chapterId + "." + name));
  if (partial) title.appendChild(chip(text("ui.partial"), "partial-mark"));
  panel.appendChild(title);
  drawLater(panel, function () {
    panel.classList.remove("waiting");
    fillPanel(panel, chapterId + "." + name, analysis, linesOnAgent);
  }, true);
  return panel;
}
// Each table of a panel is a group named by the panel's title and the table's
// own label, and its CSV button says which table it saves.
function nameTables(panel, title) {
  var seen = {};
  Array.prototype.forEach.call(panel.querySelectorAll(".table-box"), function (box) {
    var label = box.parentNode.querySelector(":scope > .member-label, :scope > h4");
    var name = title + (label && label.textContent ? " · " + label.textContent : "");
    seen[name] = (seen[name] || 0) + 1;
    if (seen[name] > 1) name += " (" + formatNumber(seen[name]) + ")";
    box.setAttribute("role", "group");
    box.setAttribute("aria-label", name);
    var csv = box.querySelector(":scope > .table-actions > .csv");
    if (csv) csv.setAttribute("aria-label", text("ui.actionOn", { action: text("ui.csv"), subject: name }));
  });
}
function fillPanel(panel, id, analysis, linesOnAgent) {
  if (state.accessLogs === true && id === "inventory.sources" && hasOwn(analysis, "httperr")) {
    analysis = Object.assign({}, analysis);
    delete analysis.httperr;
  }
  if (hasText("see." + id)) {
    var help = make("div", "help");
    help.appendChild(append(make("p"), [make("strong", "", text("ui.helpSee") + " "), document.createTextNode(text(logsKey("see." + id)))]));
    if (hasText("means." + id)) {
      help.appendChild(append(make("p"), [make("strong", "", text("ui.helpMeans") + " "), document.createTextNode(text(logsKey("means." + id)))]));
    }
    panel.appendChild(help);
  }
  if (hasText("desc." + id)) panel.appendChild(make("p", "desc", text("desc." + id)));
  var used = [];
  var full = false;
  if (hasOwn(DRAWINGS, id)) {
    try {
      var drawn = DRAWINGS[id](analysis);
      drawn.nodes.forEach(function (node) { if (node) panel.appendChild(node); });
      used = drawn.used;
      full = drawn.full;
    } catch (error) {
      // A malformed member must not cost the reader the rest of the report.
      console.error(error);
    }
  }
  // An analysis of whole files says so in its note, not as a figure of its own.
  genericView(analysis, analysis.wholeFile === true ? used.concat(["wholeFile"]) : used, panel, id);
  nameTables(panel, labelText("an." + id));
  var wide = Array.prototype.some.call(panel.querySelectorAll(".table-box"), function (box) {
    return box.tarvColumns >= 4 || box.tarvLongKey;
  });
  if (full || wide) panel.classList.add("full");
  var notes = Array.isArray(analysis.notes) ? analysis.notes.filter(function (n) { return typeof n === "string"; }) : [];
  if (linesOnAgent.indexOf(id) >= 0 && notes.indexOf("linesOnAgent") < 0) notes.push("linesOnAgent");
  if (analysis.wholeFile === true && notes.indexOf("wholeFile") < 0) notes.push("wholeFile");
  if (hasWholeFileMarks(panel) && notes.indexOf("wholeFileMembers") < 0) notes.push("wholeFileMembers");
  if (notes.length) panel.appendChild(drawNotes(notes));
}

function drawChapter(chapter, linesOnAgent) {
  var section = namedSection("chapter", "ch-" + chapter.id, chapter.number + " · " + labelText("ch." + chapter.id));
  if (hasText("lead." + chapter.id)) section.appendChild(make("p", "lead", text(logsKey("lead." + chapter.id))));
  if (chapter.source.status === "skipped") {
    section.appendChild(make("p", "reason", reasonText(chapter.source)));
    return section;
  }
  var analyses = isObject(chapter.source.analyses) ? chapter.source.analyses : {};
  var grid = make("div", "panels");
  var skipped = [];
  Object.keys(analyses).forEach(function (name) {
    var analysis = analyses[name];
    if (!isObject(analysis)) analysis = { value: analysis };
    if (analysis.status === "skipped") {
      // What the logs of nginx and Apache can never hold is not missing from them.
      if (!(state.accessLogs === true && (analysis.reason === "notInLogFormat" || analysis.reason === "needsHttperr"))) skipped.push(name);
    } else {
      grid.appendChild(drawPanel(chapter.id, name, analysis, linesOnAgent));
    }
  });
  if (skipped.length) {
    var panel = make("div", "panel not-in-report full");
    panel.appendChild(make("h3", "", text("ui.notInReport")));
    var list = make("ul", "skipped-list");
    skipped.forEach(function (name) {
      var entry = make("li");
      entry.id = "an-" + chapter.id + "-" + name;
      append(entry, [make("strong", "", labelText("an." + chapter.id + "." + name)), document.createTextNode(" "),
                     make("span", "reason", reasonText(analyses[name]))]);
      list.appendChild(entry);
    });
    panel.appendChild(list);
    grid.appendChild(panel);
  }
  section.appendChild(grid);
  return section;
}

function drawAdvice(report) {
  var advice = namedSection("advice waiting", "advice", text("ui.advice"));
  drawLater(advice, function () {
    advice.classList.remove("waiting");
    var items = adviceList(report);
    if (!items.length) advice.appendChild(make("p", "empty", text("ui.noAdvice")));
    items.forEach(function (item) { advice.appendChild(adviceItem(item)); });
  }, true);
  return advice;
}

function drawFooter(report) {
  var footer = make("footer", "report-foot");
  var tool = isObject(report.tool) ? report.tool : {};
  footer.appendChild(make("p", "", "Tarv " + (tool.version === undefined ? "" : tool.version) + " · schema " +
    (report.schemaVersion === undefined ? "" : report.schemaVersion) + " · " +
    text("ui.generated", { time: typeof report.generatedAt === "string" ? formatValue("generatedAt", report.generatedAt) : "–" })));
  var free = make("p", "", text("ui.free") + " ");
  var link = make("a", "", MAKER_SITE.replace(/^https:\/\//, ""));
  link.href = MAKER_SITE;
  link.rel = "noopener";
  free.appendChild(link);
  footer.appendChild(free);
  return footer;
}

// The side column marks the section that is first on screen.
var sectionWatch = null;
function watchSections(nav, sections) {
  if (sectionWatch) sectionWatch.disconnect();
  if (typeof IntersectionObserver !== "function") return;
  var visible = new Set();
  var links = {};
  Array.prototype.forEach.call(nav.querySelectorAll("a"), function (a) { links[a.getAttribute("href").slice(1)] = a; });
  sectionWatch = new IntersectionObserver(function (entries) {
    entries.forEach(function (entry) {
      if (entry.isIntersecting) visible.add(entry.target);
      else visible.delete(entry.target);
    });
    var first = sections.filter(function (s) { return visible.has(s); })[0];
    Object.keys(links).forEach(function (id) { links[id].classList.toggle("current", !!first && first.id === id); });
  }, { rootMargin: "-80px 0px -60% 0px" });
  sections.forEach(function (section) { sectionWatch.observe(section); });
}

var reportDrawn = false;
function drawReport(report) {
  var sources = findAnalysis("inventory", "sources");
  state.accessLogs = isObject(sources) && sources.clf === true && sources.w3c !== true && sources.httperr !== true;
  var period = findAnalysis("inventory", "period");
  var span = isObject(report.options) && isObject(report.options.window) ? report.options.window : {};
  setReportTimes(period && period.status === "ok" ? [period.from, period.to, span.from, span.to] : [span.from, span.to]);
  var chapters = report.chapters.filter(isObject).map(function (chapter, index) {
    return { id: typeof chapter.id === "string" ? chapter.id : String(index),
             number: isNumber(chapter.number) ? chapter.number : index, source: chapter };
  });
  var linesOnAgent = Array.isArray(report.linesOnAgent) ? report.linesOnAgent : [];
  var layout = make("div", "report-layout");
  var side = make("aside", "side");
  var nav = drawToc(report, chapters);
  side.appendChild(nav);
  var main = make("main", "report");
  if (isObject(state.server)) {
    var back = make("a", "back", text("ui.backToServer"));
    back.href = "/";
    main.appendChild(back);
  }
  main.appendChild(drawHeader(report));
  // A site's report on a server: that site's alerts under the header.
  if (isObject(state.server) && typeof state.server.site === "string" && state.server.site) {
    main.appendChild(alertsPanel(state.server, state.server.site));
  }
  var sections = [drawSummary(report)];
  chapters.forEach(function (chapter) { sections.push(drawChapter(chapter, linesOnAgent)); });
  sections.push(drawAdvice(report));
  sections.forEach(function (section) { main.appendChild(section); });
  main.appendChild(drawFooter(report));
  append(layout, [side, main]);
  app.appendChild(layout);
  watchSections(nav, sections);
  // The first draw shows the first screen at once and the rest soon after; a
  // draw again (another language or theme) shows it all, so the reader keeps
  // the place.
  if (reportDrawn) drawSoonParts();
  else drawOnScreen();
  reportDrawn = true;
}
