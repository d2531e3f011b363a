// The bar above the settings: the machine whose settings are shown (this one,
// or an agent through this server), the switch for every setting's help line,
// and on the settings screen the button that closes the program.
var CFG_HELP_KEY = "tarv-cfg-help";

function machineBar(agents, config, screen) {
  var bar = make("div", "machine-bar");
  if (agents && agents.length) {
    var items = [{ value: "", label: text("rc.thisMachine") }].concat(agents.map(function (agent) {
      var label = agent.machine ? agent.machine + " (" + agent.address + ")" : agent.address;
      // A stored key of an agent this server no longer pulls (or that pushes) is marked.
      return { value: agent.address, label: agent.pulled ? label : label + " · " + text("rc.notPulled") };
    }));
    var select = chooser(items, settingsMachine);
    select.id = "machine";
    select.addEventListener("change", function () {
      settingsMachine = select.value;
      draw();
    });
    bar.appendChild(formField(text("rc.machine"), select));
  }
  var explain = plainButton(text("cfg.explainEach"), "explain-each");
  function showHelp(on) {
    screen.classList.toggle("explain-each", on);
    explain.setAttribute("aria-pressed", on ? "true" : "false");
  }
  showHelp(stored(CFG_HELP_KEY) === "1");
  explain.addEventListener("click", function () {
    var on = !screen.classList.contains("explain-each");
    store(CFG_HELP_KEY, on ? "1" : "0");
    showHelp(on);
  });
  bar.appendChild(explain);
  if (config) bar.appendChild(actionButton(text("cfg.quit"), quitProgram, "quit"));
  return bar;
}

// The agents this server can relay to; none when the route fails.
function remoteAgents() {
  return apiCall("GET", "/api/remote").then(function (answer) {
    return itemsWith(isObject(answer) ? answer.agents : null, "address").filter(function (agent) {
      return agent.address !== "";
    }).map(function (agent) {
      return { address: agent.address, machine: typeof agent.machine === "string" ? agent.machine : "",
               pulled: agent.pulled === true };
    });
  }, function () {
    return [];
  });
}

// The program stops on this request, so its answer (or its failure) says nothing.
function quitProgram() {
  var done = function () {
    var hud = app.querySelector(".hud");
    while (hud.nextSibling) app.removeChild(hud.nextSibling);
    app.appendChild(make("p", "nodata quit-done", text("cfg.quitDone")));
  };
  return apiCall("POST", "/api/quit", {}).then(done, done);
}
