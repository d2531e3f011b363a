// Search: the form writes the fragment, and the fragment's site and query
// make the search, so a search can be bookmarked, reloaded and shared.
var SEARCH_LIMIT = 50;
var SEARCH_MOST = 500;
var SEARCH_STEP = 50;
var SEARCH_COLUMNS = 12;

function searchFragment(site, query, limit) {
  var params = new URLSearchParams();
  params.set("site", site);
  params.set("query", query);
  if (limit !== SEARCH_LIMIT) params.set("limit", String(limit));
  return "search?" + params.toString();
}
// A limit from the fragment or the form: a whole number of 1 to 500, else the default.
function searchLimit(value) {
  var n = Number(value);
  return Number.isInteger(n) && n >= 1 && n <= SEARCH_MOST ? n : SEARCH_LIMIT;
}

function searchForm(server, site, query, limit) {
  var form = make("form", "search-form");
  // The arrows step by 10 from 1, yet 50 is the default: the page checks the limit itself.
  form.noValidate = true;
  var sites = serverSites(server);
  if (!site && sites.length === 1) site = sites[0].name;
  var siteChooser = chooser([{ value: "", label: text("ui.pickSite") }].concat(sites.map(function (s) {
    return { value: s.name, label: s.name };
  })), site);
  var queryField = input("text", query);
  var limitField = input("number", limit);
  limitField.min = "1";
  limitField.max = String(SEARCH_MOST);
  limitField.step = "10";
  var submit = make("button", "primary", text("ui.search"));
  submit.type = "submit";
  append(form, [field(text("ui.site"), siteChooser), field(text("ui.query"), queryField, "wide"),
                field(text("ui.limit"), limitField), submit]);
  form.addEventListener("submit", function (event) {
    event.preventDefault();
    var wanted = "#" + searchFragment(siteChooser.value, queryField.value.trim(), searchLimit(limitField.value));
    // The same fragment again makes no hashchange; the search is made again all the same.
    if (window.location.hash === wanted) draw();
    else window.location.hash = wanted;
  });
  return form;
}

function searchColumns(lines) {
  var columns = [];
  lines.forEach(function (line) {
    if (!isObject(line.fields)) return;
    Object.keys(line.fields).forEach(function (name) {
      if (columns.length < SEARCH_COLUMNS && columns.indexOf(name) < 0) columns.push(name);
    });
  });
  return columns;
}
// The machines of a cluster search that gave no answer, each with why; a
// search that missed them has not shown that no line matches there.
// An agent that pushes keeps its lines and is never asked: that is no failure.
var PUSHING = "agentPushes";
function searchMachines(answer, failed) {
  var machines = Array.isArray(answer.machines) ? answer.machines.filter(isObject) : [];
  return machines.filter(function (m) {
    return typeof m.error === "string" && m.error && (m.error === PUSHING) !== failed;
  });
}
function machineName(m) {
  return typeof m.machine === "string" && m.machine ? m.machine : "?";
}
function searchUnanswered(answer) {
  return searchMachines(answer, true).map(function (m) { return machineName(m) + " (" + failureText(m.error) + ")"; });
}
function searchResult(box, answer, site, query) {
  var lines = Array.isArray(answer.lines) ? answer.lines.filter(isObject) : [];
  var unanswered = searchUnanswered(answer);
  var pushing = searchMachines(answer, false).map(machineName);
  if (unanswered.length) {
    box.appendChild(make("p", "failed search-unanswered", text("ui.searchUnanswered", { machines: unanswered.join(", ") })));
  }
  if (pushing.length) {
    box.appendChild(make("p", "hint search-pushing", countText("ui.searchPushing", pushing.length, { machines: pushing.join(", ") })));
  }
  if (!lines.length) {
    var asked = Array.isArray(answer.machines) ? answer.machines.filter(isObject).length : 0;
    if (!asked || unanswered.length + pushing.length < asked) box.appendChild(make("p", "empty", text("ui.searchNone")));
    return;
  }
  var total = isNumber(answer.total) ? answer.total : lines.length;
  var note = make("p", "search-hits", countedText("ui.searchHits", { total: total, shown: lines.length },
                                                  { total: formatNumber(total), shown: formatNumber(lines.length) }));
  if (total > lines.length && lines.length < SEARCH_MOST) {
    var more = make("a", "search-more", text("ui.searchMore"));
    more.href = "#" + searchFragment(site, query, Math.min(SEARCH_MOST, lines.length + SEARCH_STEP));
    note.appendChild(document.createTextNode(" "));
    note.appendChild(more);
  }
  box.appendChild(note);
  var columns = searchColumns(lines);
  var withMachine = lines.some(function (line) { return typeof line.machine === "string" && line.machine; });
  var table = make("table", "data search-lines");
  var head = make("tr");
  if (withMachine) head.appendChild(make("th", "", text("ui.machine")));
  columns.forEach(function (name) {
    var th = make("th", "", textOr("f." + name, name));
    th.title = name;
    head.appendChild(th);
  });
  table.appendChild(make("thead")).appendChild(head);
  var body = table.appendChild(make("tbody"));
  lines.forEach(function (line) {
    var tr = make("tr");
    tr.title = text("ui.searchRaw") + " " + (typeof line.text === "string" ? line.text : "");
    if (withMachine) tr.appendChild(make("td", "", typeof line.machine === "string" ? line.machine : ""));
    var fields = isObject(line.fields) ? line.fields : {};
    columns.forEach(function (name) {
      var value = fields[name];
      var shown = value === undefined || value === null ? "" : String(value);
      tr.appendChild(make("td", LONG_RUN.test(shown) ? "long" : "", shown));
    });
    body.appendChild(tr);
  });
  box.appendChild(make("div", "table-scroll")).appendChild(table);
}

function drawSearch(container, server, params) {
  var main = serverFrame(container, "search", text("ui.view.search"));
  var site = params.get("site") || "";
  var query = (params.get("query") || "").trim();
  var limit = searchLimit(params.get("limit"));
  main.appendChild(searchForm(server, site, query, limit));
  var result = main.appendChild(make("section", "search-result"));
  if (!site || !query) return;
  var route = "/api/search?site=" + encodeURIComponent(site) + "&query=" + encodeURIComponent(query) + "&limit=" + limit;
  loadInto(result, apiCall("GET", route), function (answer) { searchResult(result, answer, site, query); });
}
