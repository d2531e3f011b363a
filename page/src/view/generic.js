// One rule for every member no drawing knows, so a new analysis in a report
// shows up in the page without a change to the page.
function isPlain(value) {
  return value === null || typeof value !== "object";
}
function reasonText(object) {
  var values = {};
  ["field", "minDays", "haveDays"].forEach(function (name) {
    if (hasOwn(object, name)) values[name] = isNumber(object[name]) ? formatNumber(object[name]) : String(object[name]);
  });
  var key = "reason." + object.reason;
  if (!hasText(key)) return humanise(key);
  return countedText(key, countsOf({ minDays: object.minDays, haveDays: object.haveDays }), values);
}
function labelled(key, node, className, whole) {
  var box = make("div", "member" + (className ? " " + className : ""));
  box.setAttribute("data-member", key);
  if (key !== "items") box.appendChild(make("div", "member-label", labelText("f." + key)));
  if (whole) (box.firstChild || box).appendChild(wholeFilesMark());
  box.appendChild(node);
  return box;
}

// Members whose values are named by another key's words: the inventory's
// format is a log format ("mixed" reads as e.format.mixed), not a name.
var VALUES_AS = { "inventory.format": { name: "format" } };

// `above`: the names of members of whole files that the objects above this one gave.
function genericView(object, skip, container, id, above) {
  var valuesAs = id && hasOwn(VALUES_AS, id) ? VALUES_AS[id] : {};
  var facts = null;
  // The members of whole files here and below: their figures are marked, and
  // so are the columns of that name in its tables.
  var whole = wholeFileMembers(object, above);
  function fact(key, value) {
    if (!facts) {
      facts = make("dl", "facts");
      container.appendChild(facts);
    }
    var item = make("div", "fact");
    item.setAttribute("data-member", key);
    var shown = make("dd", "", value);
    if (whole.indexOf(key) >= 0) shown.appendChild(wholeFilesMark());
    append(item, [make("dt", "", labelText("f." + key)), shown]);
    facts.appendChild(item);
  }
  function block(node) {
    facts = null;
    container.appendChild(node);
  }
  Object.keys(object).forEach(function (key) {
    if (key === "status" || key === "notes" || key === WHOLE_FILE_MEMBERS || skip.indexOf(key) >= 0) return;
    var value = object[key];
    if (isPlain(value)) {
      fact(key, formatValue(hasOwn(valuesAs, key) ? valuesAs[key] : key, value));
    } else if (Array.isArray(value)) {
      if (!value.length) {
        block(labelled(key, make("p", "empty", text("ui.noneFound")), "", whole.indexOf(key) >= 0));
      } else if (value.some(isObject)) {
        block(labelled(key, dataTable(value, { wholeFileColumns: whole }), "", whole.indexOf(key) >= 0));
      } else if (value.every(isNumber)) {
        return;
      } else if (key === "items") {
        block(labelled(key, make("p", "list", formatValue(key, value)), "", whole.indexOf(key) >= 0));
      } else {
        fact(key, formatValue(key, value));
      }
    } else if (value.status === "skipped") {
      block(labelled(key, make("p", "reason", reasonText(value)), "skipped"));
    } else if (Object.keys(value).every(function (name) { return isPlain(value[name]); })) {
      fact(key, formatPairs(key, value));
    } else {
      var nested = make("div", "nested");
      genericView(value, [], nested, undefined, whole);
      block(labelled(key, nested, "", whole.indexOf(key) >= 0));
    }
  });
  return container;
}
