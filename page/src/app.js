// Start-up: the data elements, the stored choices and the controls; then draw.
var THEMES = ["studio", "arcade"];
var root = document.documentElement;
var app = document.getElementById("app");

// Broken JSON in a data element counts as no data.
function readJson(id, from) {
  var element = (from || document).getElementById(id);
  if (!element) return null;
  try {
    return parseJson(element.textContent);
  } catch (e) {
    return null;
  }
}

// Storage may be missing or refuse access (private modes, file pages); the page works without it.
function stored(key) {
  try {
    return window.localStorage.getItem(key);
  } catch (e) {
    return null;
  }
}
function store(key, value) {
  try {
    window.localStorage.setItem(key, value);
  } catch (e) {
    return;
  }
}

function hasTable(code) {
  return hasOwn(T, code) && LANGUAGES.some(function (l) { return l.code === code; });
}

var state = {
  report: readJson("tarv-report"),
  server: readJson("tarv-server"),
  lang: hasTable(stored("tarv-lang")) ? stored("tarv-lang") : "en",
  theme: THEMES.indexOf(stored("tarv-theme")) >= 0 ? stored("tarv-theme") : "studio",
  help: stored("tarv-help") !== "0",
  // Why the served page's data could not be had; "" while nothing failed.
  loadError: ""
};

function fillChooser(select, items, chosen) {
  while (select.firstChild) select.removeChild(select.firstChild);
  items.forEach(function (item) {
    var option = make("option", "", item.label);
    option.value = item.value;
    option.selected = item.value === chosen;
    select.appendChild(option);
  });
}

function draw() {
  hideTip();
  cancelHomeReload();
  dropWaiting();
  forgetTicks();
  setReportTimes([]);
  root.lang = state.lang;
  root.setAttribute("data-theme", state.theme);
  root.classList.toggle("no-help", !state.help);
  document.getElementById("themeLabel").textContent = text("ui.theme");
  document.getElementById("langLabel").textContent = text("ui.language");
  document.querySelector(".hud .subtitle").textContent = text("ui.subtitle");
  var help = document.getElementById("help");
  help.textContent = text("ui.explain");
  help.setAttribute("aria-pressed", state.help ? "true" : "false");
  document.getElementById("print").textContent = text("ui.print");
  fillChooser(document.getElementById("theme"), THEMES.map(function (name) {
    return { value: name, label: text("ui.theme." + name) };
  }), state.theme);
  fillChooser(document.getElementById("lang"), LANGUAGES.map(function (l) {
    return { value: l.code, label: l.name };
  }), state.lang);

  var hud = app.querySelector(".hud");
  while (hud.nextSibling) app.removeChild(hud.nextSibling);
  if (hasReport()) {
    drawReport(state.report);
  } else if (isObject(state.server)) {
    drawServerView(state.server, fragment());
  } else {
    app.appendChild(make("p", "nodata", state.loadError || text("ui.noData")));
  }
}

function hasReport() {
  return state.report !== null && typeof state.report === "object" && Array.isArray(state.report.chapters);
}

// "#search?site=a&query=b": the view's name and its parameters; an unknown name is home.
var SERVER_VIEWS = ["", "search", "reports", "pci", "settings"];
function fragment() {
  var hash = window.location.hash.replace(/^#/, "");
  var mark = hash.indexOf("?");
  var name = mark < 0 ? hash : hash.slice(0, mark);
  return {
    name: SERVER_VIEWS.indexOf(name) >= 0 ? name : "",
    params: new URLSearchParams(mark < 0 ? "" : hash.slice(mark + 1))
  };
}
function drawServerView(server, view) {
  if (server.config === true) drawSettings(app, server);
  else if (view.name === "settings") {
    // In the server role the settings are one of the views, under the same tabs.
    app.appendChild(serverTabs("settings"));
    drawSettings(app, server);
  } else if (view.name === "search") drawSearch(app, server, view.params);
  else if (view.name === "reports") drawReports(app, server);
  else if (view.name === "pci") drawPci(app, server, view.params);
  else drawHome(app, server);
}

// The key came in the address once: it leaves the address bar and the
// history at once, and is traded (posted, never in an address) for the
// session whose cookie and second value carry every later call. The views
// wait for it.
function tradeKeyFromAddress() {
  var address = new URL(window.location.href);
  var key = address.searchParams.get("token");
  if (key === null) return null;
  address.searchParams.delete("token");
  window.history.replaceState(window.history.state, "", address.pathname + address.search + address.hash);
  return fetch("/", { method: "POST", credentials: "same-origin", body: new URLSearchParams({ token: key }) })
    .then(function (response) { return response.ok ? response.text() : ""; })
    .then(keepSession, function () {});
}
// The trade's answer holds the session's second value in the element the
// answer's own script reads when a launch page posts the key.
function keepSession(answer) {
  var value = readJson(SESSION_ITEM, new DOMParser().parseFromString(answer, "text/html"));
  if (typeof value === "string" && value) store(SESSION_ITEM, value);
}
// A browser's navigation sends the session's cookie alone, which opens the
// page's shell only: the page asks for itself again with the session's
// header and takes its data from that answer.
function loadServedData() {
  var served = /^https?:$/.test(window.location.protocol);
  if (state.report !== null || state.server !== null || !served || !stored(SESSION_ITEM)) return null;
  var init = { credentials: "same-origin", headers: sessionHeaders({}) };
  return fetch(window.location.pathname + window.location.search, init).then(function (response) {
    if (response.ok) {
      return response.text().then(function (whole) {
        var page = new DOMParser().parseFromString(whole, "text/html");
        state.report = readJson("tarv-report", page);
        state.server = readJson("tarv-server", page);
      });
    }
    return readAnswer(response).then(function (answer) {
      state.loadError = answerFailure(response.status, answer).message;
    });
  }).then(null, function () {});
}

document.getElementById("theme").addEventListener("change", function (event) {
  if (THEMES.indexOf(event.target.value) < 0) return;
  state.theme = event.target.value;
  store("tarv-theme", state.theme);
  draw();
});
document.getElementById("lang").addEventListener("change", function (event) {
  if (!hasTable(event.target.value)) return;
  state.lang = event.target.value;
  store("tarv-lang", state.lang);
  draw();
});
document.getElementById("help").addEventListener("click", function () {
  state.help = !state.help;
  store("tarv-help", state.help ? "1" : "0");
  root.classList.toggle("no-help", !state.help);
  this.setAttribute("aria-pressed", state.help ? "true" : "false");
});
document.getElementById("print").addEventListener("click", function () {
  window.print();
});
// A report's own links move between its chapters; only the server views are named by the fragment.
window.addEventListener("hashchange", function () {
  if (!hasReport()) draw();
});

Promise.resolve(tradeKeyFromAddress()).then(loadServedData).then(draw);
