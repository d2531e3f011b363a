// What the server's views share: the frame with its tabs, a part that loads
// from a route, buttons that cannot be pressed twice while their call runs,
// and the sites the server collects.
var VIEW_TABS = [["", "home"], ["search", "search"], ["reports", "reports"], ["pci", "pci"], ["settings", "settings"]];

function serverTabs(current) {
  var nav = make("nav", "tabs");
  VIEW_TABS.forEach(function (tab) {
    var a = make("a", tab[0] === current ? "current" : "", text("ui.view." + tab[1]));
    a.href = "#" + tab[0];
    if (tab[0] === current) a.setAttribute("aria-current", "page");
    nav.appendChild(a);
  });
  return nav;
}
// The main column of a server view with the tabs on top.
function serverFrame(container, current, title) {
  document.title = "Tarv · " + title;
  var main = make("main", "server-view");
  main.appendChild(serverTabs(current));
  container.appendChild(main);
  return main;
}
// A time the server writes as the epoch when it never happened.
var NEVER = "1970-01-01T00:00:00Z";
function knownTime(value) {
  return typeof value === "string" && value !== NEVER ? value : null;
}

// ui.loading until the call answers, then the drawing, or ui.failed with the message.
function loadInto(box, call, drawAnswer) {
  clear(box);
  box.appendChild(make("p", "loading", text("ui.loading")));
  return call.then(function (answer) {
    clear(box);
    drawAnswer(isObject(answer) ? answer : {});
  }, function (failure) {
    clear(box);
    box.appendChild(make("p", "failed", text("ui.failed", { message: failure.message })));
  });
}

function field(labelText, control, className) {
  var label = make("label", "field" + (className ? " " + className : ""));
  label.appendChild(make("span", "field-label", labelText));
  label.appendChild(control);
  return label;
}
function input(type, value) {
  var element = make("input");
  element.type = type;
  if (value !== undefined && value !== null) element.value = String(value);
  return element;
}
function serverSites(server) {
  var list = isObject(server.sites) && Array.isArray(server.sites.sites) ? server.sites.sites : [];
  return list.filter(function (site) { return isObject(site) && typeof site.name === "string" && site.name; });
}
function serverAgents(server) {
  var list = isObject(server.agents) && Array.isArray(server.agents.agents) ? server.agents.agents : [];
  return list.filter(isObject);
}
function sameName(a, b) {
  return String(a).toLowerCase() === String(b).toLowerCase();
}
