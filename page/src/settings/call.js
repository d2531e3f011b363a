// The machine whose settings the screen shows: "" for this one, else the
// address of an agent that this server relays every settings call to. It is
// kept until the page loads again.
var settingsMachine = "";

function settingsRoute(route) {
  if (!settingsMachine) return route;
  return "/api/remote?" + new URLSearchParams({ agent: settingsMachine, path: route }).toString();
}
function settingsCall(method, route, body) {
  return apiCall(method, settingsRoute(route), body);
}
// The first GET of an optional panel: null when it fails, so the panel is left out.
function optionalGet(route) {
  return settingsCall("GET", route).then(function (answer) {
    return isObject(answer) ? answer : null;
  }, function () {
    return null;
  });
}

// The objects of an answer's list that carry a text member, such as agents by their address.
function itemsWith(list, member) {
  return arrayOf(list).filter(function (item) { return isObject(item) && typeof item[member] === "string"; });
}

// The text of a code that a settings route answers (bad.*, try.*, svc.*, ...),
// looked up as the API's error codes are, with its detail after a dash (a
// detail in parentheses would nest the parentheses of its own sentence).
function codeText(code, detail, values) {
  return typeof code === "string" && code ? errorMessage(code, detail, values) : "";
}

