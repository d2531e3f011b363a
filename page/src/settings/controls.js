// The settings screen's building blocks: buttons that cannot be pressed again
// while their request runs, result lines, copy buttons, labelled fields and
// foldable panels.
var HIGHLIGHT_MS = 2500;

function plainButton(label, className) {
  var button = make("button", className || "", label);
  button.type = "button";
  return button;
}
// `work` returns a promise; the button stays disabled until it settles.
// A control whose words repeat elsewhere on the screen (Try, Install,
// Account) is read with what it acts on: "Try: NinjaOne".
function nameFor(control, words, subject) {
  control.setAttribute("aria-label", text("ui.actionOn", { action: words, subject: subject }));
  return control;
}
function actionButton(label, work, className) {
  var button = plainButton(label, className);
  button.addEventListener("click", function () {
    if (button.disabled) return;
    button.disabled = true;
    Promise.resolve().then(work).catch(function () { return null; }).then(function () { button.disabled = false; });
  });
  return button;
}

function resultLine() {
  return make("p", "result");
}
function showResult(line, message, ok) {
  clear(line);
  line.classList.toggle("ok", ok === true);
  line.classList.toggle("bad", ok === false);
  if (message) line.appendChild(document.createTextNode(message));
}
function showFailure(line, failure) {
  showResult(line, failure && failure.message ? failure.message : String(failure), false);
}

function copyButton(value) {
  var button = plainButton(text("cfg.copy"), "copy");
  button.addEventListener("click", function () {
    var done = function () { button.textContent = text("cfg.copied"); };
    if (!navigator.clipboard || !navigator.clipboard.writeText) return;
    navigator.clipboard.writeText(value()).then(done, function () {});
  });
  return button;
}

var fieldCount = 0;
function fieldId() {
  fieldCount += 1;
  return "set-field-" + fieldCount;
}
// A label above its control, with an optional help line under the label.
function formField(labelText, control, helpText) {
  var box = make("div", "form-field");
  if (!control.id) control.id = fieldId();
  var label = make("label", "", labelText);
  label.htmlFor = control.id;
  box.appendChild(label);
  if (helpText) box.appendChild(make("span", "field-help", helpText));
  box.appendChild(control);
  return box;
}
function textInput(value, placeholder, type) {
  var element = input(type || "text", value || "");
  if (placeholder) element.placeholder = placeholder;
  element.autocomplete = "off";
  element.spellcheck = false;
  return element;
}
// A field for a new secret: the browser never fills a stored password into it.
function secretInput(placeholder) {
  var element = textInput("", placeholder, "password");
  element.autocomplete = "new-password";
  return element;
}
// All the page ever says of a stored secret.
function secretState(isSet) {
  return text(isSet ? "cfg.isSet" : "cfg.notSet");
}
function numberInput(value, low, high) {
  var element = textInput(value, "", "number");
  if (isNumber(low)) element.min = String(low);
  if (isNumber(high)) element.max = String(high);
  return element;
}
function chooser(items, chosen) {
  var select = make("select");
  fillChooser(select, items, chosen);
  return select;
}
function switchChooser(on) {
  return chooser([{ value: "on", label: text("cfg.on") }, { value: "off", label: text("cfg.off") }], on ? "on" : "off");
}
function factList(pairs) {
  var list = make("dl", "facts");
  pairs.forEach(function (pair) {
    var fact = make("div", "fact");
    if (pair.member) fact.setAttribute("data-member", pair.member);
    append(fact, [make("dt", "", pair.label), make("dd", "", pair.value)]);
    list.appendChild(fact);
  });
  return list;
}

// A foldable panel: its summary shows the title and a count (or another note).
function foldPanel(id, title, count) {
  var panel = make("details", "panel settings-panel");
  panel.id = "panel-" + id;
  var summary = make("summary");
  summary.appendChild(make("span", "panel-title", title));
  if (count !== undefined && count !== null && count !== "") summary.appendChild(make("span", "chip panel-count", count));
  panel.appendChild(summary);
  return panel;
}
// Opens the panel around an element, brings it into view and marks it for a moment.
function highlight(element) {
  if (!element) return;
  var panel = element.closest("details");
  if (panel) panel.open = true;
  element.scrollIntoView({ block: "center" });
  element.classList.add("highlight");
  setTimeout(function () { element.classList.remove("highlight"); }, HIGHLIGHT_MS);
}
