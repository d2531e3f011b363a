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
  var agents = serverAgents(server);
  var facts = [countText("ui.nSites", serverSites(server).length), countText("ui.nAgents", agents.length)];
  var silent = agents.filter(function (agent) { return agent.silent === true; }).length;
  var failing = agents.filter(agentFails).length;
  if (silent) facts.push(countText("ui.nSilent", silent));
  if (failing) facts.push(countText("ui.nFailing", failing));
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
  ["f.site", "f.machines", "f.summaries", "f.lines", "f.readUpTo"].forEach(function (key) {
    head.appendChild(make("th", key === "f.summaries" || key === "f.lines" ? "num" : "", text(key)));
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

function agentFails(agent) {
  return typeof agent.error === "string" && agent.error !== "";
}
// The agents as a data table, those with a problem (silent or failing) first;
// an agent whose machine is not known yet goes by its address.
var AGENT_MODES = { pull: "e.mode.pull", push: "e.mode.push" };
var AGENT_HEADS = { machine: "f.machine", mode: "f.mode", version: "f.version", lastContact: "f.lastContact",
                    silent: "f.silent", clockSkewSeconds: "f.clockSkewSeconds", error: "f.error" };
function agentsTable(server) {
  var section = make("section", "panel agents-panel");
  section.appendChild(make("h2", "", text("ui.agents")));
  var agents = serverAgents(server);
  function troubled(agent) { return agent.silent === true || agentFails(agent); }
  var ordered = agents.filter(troubled).concat(agents.filter(function (agent) { return !troubled(agent); }));
  var rows = ordered.map(function (agent) {
    var machine = typeof agent.machine === "string" && agent.machine ? agent.machine : agent.address;
    var mode = hasOwn(AGENT_MODES, agent.mode) ? text(AGENT_MODES[agent.mode]) : agent.mode;
    return { machine: machine, mode: mode, version: agent.version, lastContact: knownTime(agent.lastContact),
             silent: agent.silent, clockSkewSeconds: agent.clockSkewSeconds,
             error: typeof agent.error === "string" && agent.error ? failureText(agent.error) : agent.error };
  });
  if (!rows.length) section.appendChild(make("p", "empty", text("ui.noneFound")));
  else section.appendChild(dataTable(rows, { limit: AGENT_ROWS, heads: AGENT_HEADS, display: neverContacted }));
  return section;
}

// An agent that never answered has no time of last contact: it says so.
function neverContacted(column, row) {
  return column === "lastContact" && row.lastContact === null ? text("ui.never") : undefined;
}

function drawHome(container, server) {
  var main = serverFrame(container, "", text("ui.serverTitle"));
  main.insertBefore(homeHeader(server), main.firstChild);
  append(main, [alertsPanel(server, ""), sitesTable(server), agentsTable(server)]);
  homeReload = setTimeout(function () { window.location.reload(); }, HOME_RELOAD_MS);
}
