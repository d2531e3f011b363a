// The services panel: each service's state and, with the right to change
// them, install (with an account), start or stop, and remove.
function servicesPanel(answer) {
  var writable = answer.writable === true;
  var services = serviceList(answer);
  var panel = foldPanel("services", text("ui.panelServices"), formatNumber(services.length));
  var list = make("div", "services");
  var result = resultLine();
  function run(service, action, account, password) {
    var body = { service: service.name, action: action, account: account || "", password: password || "" };
    return settingsCall("POST", "/api/services", body).then(function (done) {
      if (isObject(done) && Array.isArray(done.services)) fill(serviceList(done));
      if (isObject(done) && done.ok === true) {
        showResult(result, text("svc.done", { action: text("svc." + action) }), true);
      } else {
        showResult(result, codeText(isObject(done) && done.error ? done.error : "svc.error"), false);
      }
    }, function (failure) {
      showFailure(result, failure);
    });
  }
  function fill(shown) {
    clear(list);
    shown.forEach(function (service) { list.appendChild(serviceItem(service, writable, run)); });
  }
  fill(services);
  append(panel, [list, result]);
  return panel;
}

function serviceList(answer) {
  return itemsWith(answer.services, "name");
}

function serviceItem(service, writable, run) {
  var item = make("div", "service");
  item.setAttribute("data-service", service.name);
  var installed = service.installed === true;
  var state = installed && typeof service.state === "string" && service.state ? service.state : "";
  var head = make("div", "service-head");
  append(head, [make("strong", "", service.name),
                chip(installed ? textOr("svc." + state, state || text("svc.unknown")) : text("svc.notInstalled"),
                     state === "running" ? "sev-ok" : ""),
                installed && service.account ? make("span", "service-account", String(service.account)) : null]);
  append(item, [head, make("p", "hint", text(service.agent === true ? "svch.agent" : "svch.server"))]);
  if (!writable) return item;
  var actions = make("div", "service-actions");
  if (!installed) {
    // A service runs as its account without a password here.
    var account = nameFor(textInput("", "root"), text("svc.account"), service.name);
    append(actions, [formField(text("svc.account"), account),
                     nameFor(actionButton(text("svc.install"), function () {
                       return run(service, "install", account.value.trim());
                     }, "install"), text("svc.install"), service.name)]);
  } else {
    var next = state === "running" ? "stop" : "start";
    var nextWords = text(next === "stop" ? "svc.stop" : "svc.start");
    append(actions, [nameFor(actionButton(nextWords, function () { return run(service, next); }, next), nextWords, service.name),
                     nameFor(actionButton(text("svc.remove"), function () { return run(service, "remove"); }, "remove"),
                             text("svc.remove"), service.name)]);
  }
  item.appendChild(actions);
  return item;
}
