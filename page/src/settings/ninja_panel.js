// The NinjaOne connection. Only the members the user changed are sent, to the
// check and to the save; the client secret is never shown, only whether one is set.
var NINJA_MINUTES = 60;

function ninjaPanel(answer) {
  var panel = foldPanel("ninja", text("ui.panelNinja"), "");
  var connected = answer.connected === true;
  var state = chip(text(connected ? "nj.connected" : "nj.notConnected"), connected ? "sev-ok" : "");
  panel.querySelector("summary").appendChild(state);
  // The key store that cannot be read: the same reason a change would meet.
  if (typeof answer.error === "string" && answer.error) {
    var unreadable = resultLine();
    showResult(unreadable, answer.error, false);
    panel.appendChild(unreadable);
  }
  if (answer.writable !== true) {
    panel.appendChild(factList([
      { member: "url", label: text("nj.url"), value: String(answer.url || "") },
      { member: "clientId", label: text("nj.clientId"), value: String(answer.clientId || "") },
      { member: "clientSecret", label: text("nj.clientSecret"),
        value: secretState(answer.secret === "set") }
    ]));
    return panel;
  }
  var stored = {
    url: String(answer.url || ""),
    clientId: String(answer.clientId || ""),
    intervalMinutes: isNumber(answer.intervalMinutes) ? answer.intervalMinutes : NINJA_MINUTES,
    documents: answer.documents === true
  };
  var url = textInput(stored.url, "https://");
  var clientId = textInput(stored.clientId);
  var secret = secretInput(secretState(answer.secret === "set"));
  var minutes = numberInput(String(stored.intervalMinutes), 5, 1440);
  var documents = switchChooser(stored.documents);
  var result = resultLine();
  function changed() {
    var body = {};
    if (url.value.trim() !== stored.url) body.url = url.value.trim();
    if (clientId.value.trim() !== stored.clientId) body.clientId = clientId.value.trim();
    if (secret.value) body.clientSecret = secret.value;
    var interval = Number(minutes.value);
    if (minutes.value.trim() !== "" && interval !== stored.intervalMinutes) body.intervalMinutes = interval;
    if ((documents.value === "on") !== stored.documents) body.documents = documents.value === "on";
    return body;
  }
  var check = actionButton(text("nj.check"), function () {
    showResult(result, text("cfg.trying"));
    return settingsCall("POST", "/api/ninja/check", changed()).then(function (done) {
      var checked = isObject(done) ? done : {};
      if (checked.ok === true) {
        var names = arrayOf(checked.names).map(String).join(", ");
        showResult(result, countText("nj.ok", isNumber(checked.machines) ? checked.machines : 0) +
                           (names ? ": " + names : ""), true);
      } else {
        showResult(result, codeText(checked.code || "ninja.failed", checked.detail), false);
      }
    }, function (failure) {
      showFailure(result, failure);
    });
  }, "ninja-check");
  nameFor(check, text("nj.check"), text("ui.panelNinja"));
  var save = actionButton(text("nj.save"), function () {
    var body = changed();
    return settingsCall("PUT", "/api/ninja", body).then(function (done) {
      var now = isObject(done) ? done : {};
      Object.keys(stored).forEach(function (key) { if (hasOwn(body, key)) stored[key] = body[key]; });
      // The server's answer says whether a secret is kept: a new address without one drops it.
      if (hasOwn(body, "clientSecret")) secret.value = "";
      if (typeof now.secret === "string") secret.placeholder = secretState(now.secret === "set");
      else if (hasOwn(body, "clientSecret")) secret.placeholder = secretState(true);
      if (typeof now.connected === "boolean") {
        state.textContent = text(now.connected ? "nj.connected" : "nj.notConnected");
        state.classList.toggle("sev-ok", now.connected);
      }
      showResult(result, text("cfg.saved"), true);
    }, function (failure) {
      showFailure(result, failure);
    });
  }, "ninja-save");
  nameFor(save, text("nj.save"), text("ui.panelNinja"));
  append(panel, [formField(text("nj.url"), url, text("njh.url")),
                 formField(text("nj.clientId"), clientId, text("njh.clientId")),
                 formField(text("nj.clientSecret"), secret, text("njh.clientSecret")),
                 formField(text("nj.intervalMinutes"), minutes, text("njh.intervalMinutes")),
                 formField(text("nj.documents"), documents, text("njh.documents")), check, save, result]);
  return panel;
}
