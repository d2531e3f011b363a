"use strict";
(function () {
  var THEMES = ["studio", "arcade"];
  var root = document.documentElement;
  var app = document.getElementById("app");

  // Broken JSON in a data element counts as no data.
  function readJson(id) {
    var element = document.getElementById(id);
    if (!element) return null;
    try {
      return JSON.parse(element.textContent);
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

  function hasOwn(object, key) {
    return object !== null && typeof object === "object" && Object.prototype.hasOwnProperty.call(object, key);
  }
  function hasTable(code) {
    return hasOwn(T, code) && LANGUAGES.some(function (l) { return l.code === code; });
  }

  var state = {
    report: readJson("tarv-report"),
    server: readJson("tarv-server"),
    lang: hasTable(stored("tarv-lang")) ? stored("tarv-lang") : "en",
    theme: THEMES.indexOf(stored("tarv-theme")) >= 0 ? stored("tarv-theme") : "studio",
    help: stored("tarv-help") !== "0"
  };

  // "serverEvents" -> "Server events": the last part of a key, readable.
  function humanise(key) {
    var last = key.split(".").pop();
    var spaced = last.replace(/([a-z0-9])([A-Z])/g, function (m, a, b) { return a + " " + b.toLowerCase(); });
    return spaced.charAt(0).toUpperCase() + spaced.slice(1);
  }
  function hasText(key) {
    return hasOwn(T[state.lang], key) || hasOwn(T.en, key);
  }
  function text(key, values) {
    var found = hasOwn(T[state.lang], key) ? T[state.lang][key] : hasOwn(T.en, key) ? T.en[key] : humanise(key);
    return found.replace(/\{([A-Za-z0-9_]+)\}/g, function (whole, name) {
      return hasOwn(values, name) ? String(values[name]) : whole;
    });
  }
  function locale() {
    for (var i = 0; i < LANGUAGES.length; i++) if (LANGUAGES[i].code === state.lang) return LANGUAGES[i].locale;
    return "en-GB";
  }
  function formatNumber(n) {
    return new Intl.NumberFormat(locale(), { maximumFractionDigits: 2 }).format(n);
  }

  // Every element is made here, and every text goes in as a text node.
  function make(tag, className, content) {
    var element = document.createElement(tag);
    if (className) element.className = className;
    if (content !== undefined) element.appendChild(document.createTextNode(content));
    return element;
  }

  function fillChooser(select, items, chosen) {
    while (select.firstChild) select.removeChild(select.firstChild);
    items.forEach(function (item) {
      var option = make("option", "", item.label);
      option.value = item.value;
      option.selected = item.value === chosen;
      select.appendChild(option);
    });
  }

  function reasonText(object) {
    return text("reason." + object.reason, object);
  }

  // Plain readable lines of an analysis' members until the viewer draws them.
  function describe(value, indent, lines) {
    if (Array.isArray(value)) {
      value.forEach(function (item) { describe(item, indent, lines); });
    } else if (value !== null && typeof value === "object") {
      Object.keys(value).forEach(function (key) {
        var member = value[key];
        if (Array.isArray(member) && member.every(function (item) { return item === null || typeof item !== "object"; })) {
          lines.push(indent + text("f." + key) + ": " + member.map(scalar).join(", "));
        } else if (member !== null && typeof member === "object") {
          lines.push(indent + text("f." + key));
          describe(member, indent + "  ", lines);
        } else {
          lines.push(indent + text("f." + key) + ": " + scalar(member));
        }
      });
    } else {
      lines.push(indent + scalar(value));
    }
    return lines;
  }
  function scalar(value) {
    if (typeof value === "number") return formatNumber(value);
    if (typeof value === "boolean") return text(value ? "ui.yes" : "ui.no");
    return value === null ? "–" : String(value);
  }

  function drawChapter(chapter, index) {
    var id = typeof chapter.id === "string" ? chapter.id : String(index);
    var number = typeof chapter.number === "number" ? chapter.number : index;
    var section = make("section", "chapter");
    section.id = "ch-" + id;
    section.appendChild(make("h2", "", number + " · " + text("ch." + id)));
    if (hasText("lead." + id)) section.appendChild(make("p", "lead", text("lead." + id)));
    if (chapter.status === "skipped") {
      section.appendChild(make("p", "reason", reasonText(chapter)));
      return section;
    }
    var analyses = hasOwn(chapter, "analyses") ? chapter.analyses : {};
    Object.keys(analyses).forEach(function (name) {
      var analysis = analyses[name];
      var panel = make("div", "panel");
      panel.id = "an-" + id + "-" + name;
      panel.appendChild(make("h3", "", text("an." + id + "." + name)));
      if (hasOwn(analysis, "status") && analysis.status === "skipped") {
        panel.appendChild(make("p", "reason", reasonText(analysis)));
      } else {
        var body = {};
        Object.keys(analysis || {}).forEach(function (key) {
          if (key !== "status" && key !== "notes") body[key] = analysis[key];
        });
        panel.appendChild(make("pre", "", describe(body, "", []).join("\n")));
        if (Array.isArray(analysis.notes) && analysis.notes.length) {
          panel.appendChild(make("p", "notes", analysis.notes.map(function (n) { return text("note." + n); }).join(" ")));
        }
      }
      section.appendChild(panel);
    });
    return section;
  }

  function drawReport(report) {
    var main = make("main", "report");
    report.chapters.forEach(function (chapter, index) {
      if (chapter !== null && typeof chapter === "object") main.appendChild(drawChapter(chapter, index));
    });
    app.appendChild(main);
  }

  function draw() {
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
    if (state.report !== null && typeof state.report === "object" && Array.isArray(state.report.chapters)) {
      drawReport(state.report);
    } else {
      app.appendChild(make("p", "nodata", text("ui.noData")));
    }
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
    draw();
  });
  document.getElementById("print").addEventListener("click", function () {
    window.print();
  });

  draw();
})();
