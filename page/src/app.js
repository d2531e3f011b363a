"use strict";
(function () {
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

  var report = readJson("tarv-report");
  var view = document.createElement("pre");
  // Text nodes only: nothing from a log ever becomes markup.
  view.textContent = report === null ? T.en["ui.noData"] : JSON.stringify(report, null, 2);
  document.getElementById("app").appendChild(view);
})();
