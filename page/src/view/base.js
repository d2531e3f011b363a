// Elements and texts. Every element is made here and every text from the
// report goes in as a text node or an attribute value, never as markup.
var SVG_NS = "http://www.w3.org/2000/svg";

function hasOwn(object, key) {
  return object !== null && typeof object === "object" && Object.prototype.hasOwnProperty.call(object, key);
}
function isObject(value) {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}
function isNumber(value) {
  return typeof value === "number" && isFinite(value);
}

function make(tag, className, content) {
  var element = document.createElement(tag);
  if (className) element.className = className;
  if (content !== undefined && content !== null) element.appendChild(document.createTextNode(String(content)));
  return element;
}
function makeSvg(tag, attributes, content) {
  var element = document.createElementNS(SVG_NS, tag);
  for (var name in attributes) {
    if (!hasOwn(attributes, name)) continue;
    // The page's policy refuses style attributes; a style set through the object model is allowed.
    if (name === "style") element.style.cssText = String(attributes[name]);
    else element.setAttribute(name, String(attributes[name]));
  }
  if (content !== undefined) element.appendChild(document.createTextNode(String(content)));
  return element;
}
function append(parent, children) {
  children.forEach(function (child) { if (child) parent.appendChild(child); });
  return parent;
}
function clear(element) {
  while (element.firstChild) element.removeChild(element.firstChild);
}

// "serverEvents" -> "Server events": the last part of a key, readable.
function humanise(key) {
  var last = String(key).split(".").pop();
  var spaced = last.replace(/([a-z0-9])([A-Z])/g, function (m, a, b) { return a + " " + b.toLowerCase(); });
  return spaced.charAt(0).toUpperCase() + spaced.slice(1);
}
function hasText(key) {
  return (hasOwn(T[state.lang], key) && typeof T[state.lang][key] === "string") ||
         (hasOwn(T.en, key) && typeof T.en[key] === "string");
}
// The logs of nginx and Apache have texts of their own where the usual ones
// speak of IIS: the key of that text when the report holds only such logs.
function logsKey(key) {
  return state.accessLogs === true && hasText("acc." + key) ? "acc." + key : key;
}
function fill(found, values) {
  return found.replace(/\{([A-Za-z0-9_]+)\}/g, function (whole, name) {
    return hasOwn(values, name) ? String(values[name]) : whole;
  });
}
// A text the page's own code names. A key that no table holds is a fault of
// the page, not a word to guess: it stands as the key, and the console says so
// (the page's tests fail on it).
var missingTexts = {};
function text(key, values) {
  if (!hasText(key)) {
    if (!hasOwn(missingTexts, key)) console.error("tarv: no text for " + key);
    missingTexts[key] = true;
    return key;
  }
  var table = hasOwn(T[state.lang], key) && typeof T[state.lang][key] === "string" ? T[state.lang] : T.en;
  return fill(table[key], values);
}
// The label of a name the report brings (a member, an analysis, a chapter):
// its text, or the name made readable, so that what a newer program writes
// shows up without a change to the page.
function labelText(key, values) {
  return hasText(key) ? text(key, values) : humanise(key);
}
// A text about a count in the form the language's plural rules give that
// count: the key itself is the "other" form, and a form such as "one" or
// "many" is the key with that name appended. Its values are the count as {n}
// unless given.
var pluralRules = {};
function countText(key, count, values) {
  var name = locale();
  if (!hasOwn(pluralRules, name)) pluralRules[name] = new Intl.PluralRules(name);
  var form = isNumber(count) ? key + "." + pluralRules[name].select(count) : key;
  return text(form !== key + ".other" && hasOwn(T[state.lang], form) ? form : key, values || { n: formatNumber(count) });
}
// A text whose values hold several counts (raw numbers by placeholder): each
// count with a phrase of its own (the key, ".", its name; its number as {n})
// is put in as that phrase in the count's form, and the text itself takes the
// form of its last count without one, so "{a} of {b} requests" follows {b}.
// The order is the English text's, the same in every language.
function countedText(key, counts, filled) {
  var values = {};
  var last;
  Object.keys(filled).forEach(function (name) { values[name] = filled[name]; });
  var names = (hasOwn(T.en, key) && typeof T.en[key] === "string" ? T.en[key] : "").match(/\{[A-Za-z0-9_]+\}/g) || [];
  names.map(function (placeholder) { return placeholder.slice(1, -1); }).forEach(function (name) {
    if (!isNumber(counts[name])) return;
    var shown = hasOwn(filled, name) ? filled[name] : formatNumber(counts[name]);
    if (hasText(key + "." + name)) values[name] = countText(key + "." + name, counts[name], { n: shown });
    else last = name;
  });
  return last === undefined ? text(key, values) : countText(key, counts[last], values);
}
function textOr(key, fallback, values) {
  return hasText(key) ? text(key, values) : fallback;
}
function locale() {
  for (var i = 0; i < LANGUAGES.length; i++) if (LANGUAGES[i].code === state.lang) return LANGUAGES[i].locale;
  return "en-GB";
}
