// The server's home: counts and alert chips, the alerts of every site, the
// sites with links to their reports and the agents. Only this view reloads
// itself, to show new alerts; every draw of the page cancels that reload.
var HOME_RELOAD_MS = 60000;
var AGENT_ROWS = 50;
var homeReload = null;

function cancelHomeReload() {
  if (homeReload !== null) clearTimeout(homeReload);
  homeReload = null;
}

function homeHeader(server) {
  var head = make("header", "report-head server-head");
  head.appendChild(make("div", "wordmark", "TARV"));
  head.appendChild(make("h1", "", text("ui.serverTitle")));
  var facts = [countText("ui.nSites", serverSites(server).length), countText("ui.nAgents", serverAgents(server).length)];
  if (isObject(server.alerts) && typeof server.alerts.time === "string") {
    facts.push(text("ui.updated", { time: formatValue("time", server.alerts.time) }));
  }
  var line = make("p", "facts-line");
  facts.forEach(function (fact) { line.appendChild(make("span", "fact-item", fact)); });
  head.appendChild(line);
  var firing = alertList(server).filter(function (alert) { return alert.state === "firing"; });
  var critical = firing.filter(function (alert) { return alert.severity === "critical"; }).length;
  var chips = make("div", "chips");
  if (!firing.length) chips.appendChild(chip(text("ui.alertsNoneShort"), "sev-ok"));
  if (critical) chips.appendChild(chip(countText("ui.nCritical", critical), "sev-critical"));
  if (firing.length - critical) chips.appendChild(chip(countText("ui.nWarning", firing.length - critical), "sev-warning"));
  head.appendChild(chips);
  return head;
}

function sitesTable(server) {
  var section = make("section", "panel sites-panel");
  section.appendChild(make("h2", "", text("ui.sites")));
  var sites = serverSites(server);
  if (!sites.length) {
    section.appendChild(make("p", "empty", text("ui.noSites")));
    return section;
  }
  var table = make("table", "data sites");
  var head = make("tr");
  ["site", "machines", "summaries", "lines", "readUpTo"].forEach(function (column) {
    head.appendChild(make("th", column === "summaries" || column === "lines" ? "num" : "", text("f." + column)));
  });
  table.appendChild(make("thead")).appendChild(head);
  var body = table.appendChild(make("tbody"));
  sites.forEach(function (site) {
    var tr = make("tr");
    var link = make("a", "", site.name);
    link.href = "/?site=" + encodeURIComponent(site.name);
    tr.appendChild(make("td")).appendChild(link);
    var machines = Array.isArray(site.machines) ? site.machines.filter(function (m) { return typeof m === "string"; }) : [];
    tr.appendChild(make("td", "", machines.join(", ")));
    tr.appendChild(make("td", "num", formatValue("summaries", site.summaries)));
    tr.appendChild(make("td", "num", formatValue("lines", site.lines)));
    tr.appendChild(make("td", "", formatValue("readUpTo", knownTime(site.readUpTo))));
    body.appendChild(tr);
  });
  section.appendChild(make("div", "table-scroll")).appendChild(table);
  return section;
}

// The agents as a data table; an agent whose machine is not known yet goes by its address.
function agentsTable(server) {
  var section = make("section", "panel agents-panel");
  section.appendChild(make("h2", "", text("ui.agents")));
  var rows = serverAgents(server).map(function (agent) {
    var machine = typeof agent.machine === "string" && agent.machine ? agent.machine : agent.address;
    return { machine: machine, mode: agent.mode, version: agent.version, lastContact: knownTime(agent.lastContact),
             silent: agent.silent, clockSkewSeconds: agent.clockSkewSeconds,
             error: typeof agent.error === "string" && agent.error ? failureText(agent.error) : agent.error };
  });
  if (!rows.length) section.appendChild(make("p", "empty", text("ui.noneFound")));
  else section.appendChild(dataTable(rows, { limit: AGENT_ROWS }));
  return section;
}

function drawHome(container, server) {
  var main = serverFrame(container, "", text("ui.serverTitle"));
  main.insertBefore(homeHeader(server), main.firstChild);
  append(main, [alertsPanel(server, ""), sitesTable(server), agentsTable(server)]);
  homeReload = setTimeout(function () { window.location.reload(); }, HOME_RELOAD_MS);
}
