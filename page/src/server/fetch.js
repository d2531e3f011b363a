// Calls to the role's own routes: same-origin credentials carry the session
// cookie, and the header X-Tarv-Session the session's second value, which
// the key trade left in this origin's storage: a browser sends the cookie to
// every port of the host, but no page of another port reads this storage, and
// the cookie alone opens nothing. A failed call rejects with an Error whose
// message is the translated error code and the server's detail.
var SESSION_ITEM = "tarv-session";
function sessionHeaders(headers) {
  var value = stored(SESSION_ITEM);
  if (value) headers["X-Tarv-Session"] = value;
  return headers;
}
function errorCode(status, answer) {
  return isObject(answer) && typeof answer.error === "string" && answer.error ? answer.error : String(status);
}
// A detail that only repeats the code's text (in this language or in
// English) is left out; a network word in it reads as its sentence. A
// sentence followed by a detail gives up its full stop to the dash.
function errorMessage(code, detail, values) {
  var key = hasText("e.error." + code) ? "e.error." + code : code;
  var message = textOr(key, code, values);
  var shown = detailText(detail);
  if (!shown || shown === message || (hasOwn(T.en, key) && detail === T.en[key])) return message;
  return message.replace(/\.$/, "") + " — " + shown;
}
// "127.0.0.1:7788 cannotConnect" -> "127.0.0.1:7788: nothing accepts a connection there ...".
function detailText(detail) {
  if (typeof detail !== "string" || !detail) return "";
  var cut = detail.lastIndexOf(" ");
  var word = detail.slice(cut + 1);
  if (!hasText("net." + word)) return detail;
  return cut < 0 ? text("net." + word) : detail.slice(0, cut) + ": " + text("net." + word);
}
// Why a peer gave no answer, from the word a role keeps for it (a network
// word, an HTTP status as "http401", an error code), as a sentence.
function failureText(word) {
  var status = /^http(\d{3})$/.exec(word);
  if (status) return hasText("net." + word) ? text("net." + word) : text("net.httpStatus", { status: status[1] });
  return hasText("net." + word) ? text("net." + word) : errorMessage(word, "");
}
function readAnswer(response) {
  return response.text().then(function (body) {
    try {
      return body ? JSON.parse(body) : null;
    } catch (e) {
      return null;
    }
  });
}
// Every change is sent as JSON, with or without a body: the server takes a
// change on the cookie only as JSON from the page's own origin.
function requestInit(method, body) {
  var init = { method: method, credentials: "same-origin", headers: sessionHeaders({ "Accept": "application/json" }) };
  if (method !== "GET" && method !== "HEAD") init.headers["Content-Type"] = "application/json";
  if (body !== undefined) init.body = JSON.stringify(body);
  return init;
}
function callFailure(status, answer, message) {
  var failure = new Error(message);
  failure.status = status;
  failure.code = errorCode(status, answer);
  failure.answer = answer;
  return failure;
}
// The failure of an answer that is not OK: the translated code and the server's detail.
function answerFailure(status, answer) {
  var detail = isObject(answer) && typeof answer.detail === "string" ? answer.detail : "";
  return callFailure(status, answer, errorMessage(errorCode(status, answer), detail));
}
function apiCall(method, route, body) {
  return fetch(route, requestInit(method, body)).then(function (response) {
    return readAnswer(response).then(function (answer) {
      if (response.ok) return answer;
      throw answerFailure(response.status, answer);
    });
  });
}
// The reviews' changes show the server's own sentence first.
function reviewCall(method, route, body) {
  return fetch(route, requestInit(method, body)).then(function (response) {
    return readAnswer(response).then(function (answer) {
      if (response.ok) return answer;
      var message = isObject(answer) && typeof answer.detail === "string" && answer.detail ? answer.detail
                  : isObject(answer) && typeof answer.error === "string" && answer.error ? answer.error
                  : String(response.status);
      throw callFailure(response.status, answer, message);
    });
  });
}
// A file of the API, such as a report a schedule wrote, is fetched with the
// session's header (a link would carry the cookie alone) and saved as a
// download; a saved page connects nowhere.
function downloadFile(route, name) {
  return fetch(route, { credentials: "same-origin", headers: sessionHeaders({}) }).then(function (response) {
    if (response.ok) return response.blob();
    return readAnswer(response).then(function (answer) { throw answerFailure(response.status, answer); });
  }).then(function (blob) { saveBlob(blob, name); });
}
