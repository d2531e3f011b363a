// The settings view: on a server's "settings" fragment, or the whole screen of
// a program started for configuration. Its panels come from the settings
// routes of the chosen machine; an optional panel whose first request fails
// is left out.
var PANEL_ORDER = ["setup", "machine", "agent", "server", "alerts", "services", "pairing", "ssh", "ninja", "logformat",
                   "about"];
var OPEN_BY_ROLE = { one: ["agent"], iis: ["agent"], agent: ["agent"], reports: ["agent"],
                     server: ["server", "alerts"], cluster: ["server", "alerts"] };

function drawSettings(app, server) {
  document.title = "Tarv · " + text("ui.view.settings");
  var screen = make("main", "settings-screen");
  app.appendChild(screen);
  var loading = make("p", "loading", text("ui.loading"));
  screen.appendChild(loading);
  // Every draw replaces the screen: an answer that comes for one no longer shown is dropped.
  remoteAgents().then(function (agents) {
    if (!screen.isConnected) return null;
    // An agent no longer listed (or a list that failed) is not shown or changed
    // under the name of this machine: the screen falls back to this machine.
    if (!agents.some(function (agent) { return agent.address === settingsMachine; })) settingsMachine = "";
    screen.insertBefore(make("h1", "settings-heading", text("cfg.heading", { machine: shownMachine(agents, server) })), loading);
    screen.insertBefore(machineBar(agents, server.config === true, screen), loading);
    if (settingsMachine) screen.insertBefore(make("p", "hint remote-note", text("rc.remoteNote")), loading);
    return loadSettings().then(function (loaded) {
      if (!screen.isConnected) return;
      screen.removeChild(loading);
      drawSettingPanels(screen, loaded);
    }, function (failure) {
      if (screen.isConnected) loading.textContent = text("ui.failed", { message: failure.message });
    });
  });
}

// The name of the machine whose settings are shown: an agent by its machine
// name and address, this one by the name the program gave.
function shownMachine(agents, server) {
  var agent = agents.filter(function (item) { return item.address === settingsMachine; })[0];
  if (agent) return agent.machine ? agent.machine + " (" + agent.address + ")" : agent.address;
  return typeof server.machine === "string" && server.machine ? server.machine : text("rc.thisMachine");
}

// An agent pairs with no one: its settings relayed by a server are not asked for pairing codes.
function loadSettings() {
  var optional = ["/api/setup", "/api/settings", "/api/services", "/api/certificate", "/api/pair/keys", "/api/hello",
                  "/api/ssh", "/api/ninja"];
  var calls = [settingsCall("GET", "/api/settings/all")].concat(optional.map(function (route) {
    return settingsMachine && route === "/api/pair/keys" ? Promise.resolve(null) : optionalGet(route);
  }));
  return Promise.all(calls).then(function (answers) {
    return { all: isObject(answers[0]) ? answers[0] : {}, setup: answers[1], facts: answers[2], services: answers[3],
             certificate: answers[4], pairing: answers[5], hello: answers[6], ssh: answers[7], ninja: answers[8] };
  });
}

function drawSettingPanels(screen, loaded) {
  if (loaded.all.writable !== true) {
    screen.appendChild(make("p", "warn locked", text(loaded.all.remoteLocked === true ? "rc.locked" : "cfg.noRights")));
  }
  var setting = settingPanels(loaded.all);
  var panels = Object.assign({}, setting.panels);
  var setup = loaded.setup ? setupPanel(loaded.setup) : null;
  if (setup) panels.setup = setup.element;
  if (loaded.services) panels.services = servicesPanel(loaded.services);
  if (loaded.certificate) panels.pairing = pairingPanel(loaded.certificate, loaded.pairing);
  if (loaded.ssh) panels.ssh = sshPanel(loaded.ssh);
  if (loaded.ninja) panels.ninja = ninjaPanel(loaded.ninja);
  if (loaded.hello) panels.logformat = logFormatPanel();
  if (loaded.facts) panels.about = aboutPanel(loaded.facts);
  var role = setup ? setup.role : "";
  var open = ["setup", "machine"].concat(hasOwn(OPEN_BY_ROLE, role) ? OPEN_BY_ROLE[role] : []);
  PANEL_ORDER.forEach(function (name) {
    if (!hasOwn(panels, name)) return;
    panels[name].open = open.indexOf(name) >= 0;
    screen.appendChild(panels[name]);
  });
  screen.appendChild(setting.bar);
}
