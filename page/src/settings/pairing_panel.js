// Pairing codes for agents and this machine's certificate. The renewal asks
// for a second press, since every machine that knows the old thumbprint has to
// be told the new one.
var PAIR_MINUTES = 60;

function timeText(value) {
  return isTimeText(value) ? formatUtcTime(value, true) : String(value || "");
}

function pairingPanel(certificate, pairing) {
  var open = pairing ? arrayOf(pairing.open).filter(isObject) : [];
  var panel = foldPanel("pairing", text("ui.panelPairing"), pairing ? formatNumber(open.length) : "");
  if (pairing) panel.appendChild(pairingPart(pairing, open));
  panel.appendChild(certificatePart(certificate));
  return panel;
}

function pairingPart(pairing, open) {
  var part = make("div", "pairing-part");
  part.id = "pairing-part";
  part.appendChild(make("p", "hint", text("pairh.about")));
  var list = make("ul", "pair-open");
  function fill(codes) {
    clear(list);
    codes.forEach(function (code) {
      var until = text("pair.until", { expires: timeText(code.expires) });
      list.appendChild(make("li", "", (code.note ? String(code.note) + " · " : "") + until));
    });
  }
  fill(open);
  if (pairing.writable === true) {
    var name = textInput("", "web03");
    var minutes = numberInput(String(PAIR_MINUTES), 1, 1440);
    var result = resultLine();
    var made = make("div", "pair-made");
    var button = actionButton(text("pair.make"), function () {
      clear(made);
      var count = Math.trunc(Number(minutes.value || PAIR_MINUTES));
      return settingsCall("POST", "/api/pair/keys", { minutes: count, note: name.value.trim() }).then(function (answer) {
        var command = isObject(answer) && typeof answer.command === "string" ? answer.command : "";
        append(made, [make("code", "pair-command", command), copyButton(function () { return command; })]);
        if (isObject(answer) && answer.fromSettings === true) made.appendChild(make("p", "hint", text("pair.fromSettings")));
        var lasts = isObject(answer) && isNumber(answer.minutes) ? answer.minutes : count;
        showResult(result, countText("pair.made", lasts, { minutes: String(lasts) }), true);
        return optionalGet("/api/pair/keys").then(function (again) {
          if (again) fill(arrayOf(again.open).filter(isObject));
        });
      }, function (failure) {
        showFailure(result, failure);
      });
    }, "pair-make");
    var form = make("div", "form-row");
    append(form, [formField(text("pair.name"), name), formField(text("pair.minutes"), minutes), button]);
    append(part, [form, made, result]);
  }
  part.appendChild(list);
  return part;
}

function certificateFacts(certificate) {
  if (certificate.present !== true) return make("p", "", text("cert.none"));
  var until = timeText(certificate.until);
  if (isNumber(certificate.daysLeft)) {
    until += " · " + countText("cert.daysLeft", certificate.daysLeft, { days: formatNumber(certificate.daysLeft) });
  }
  var list = factList([
    { member: "subject", label: text("cert.subject"), value: String(certificate.subject || "") },
    { member: "thumbprint", label: text("cert.thumbprint"), value: String(certificate.thumbprint || "") },
    { member: "until", label: text("cert.until"), value: until }
  ]);
  // A running server goes on serving the certificate it started with.
  if (typeof certificate.served !== "string" || !certificate.served) return list;
  var box = make("div", "certificate-facts");
  append(box, [list, make("p", "hint cert-next-start", text("cert.nextStart", { thumbprint: certificate.served }))]);
  return box;
}

function certificatePart(certificate) {
  var part = make("div", "certificate-part");
  part.id = "certificate-part";
  var facts = certificateFacts(certificate);
  append(part, [make("h3", "", text("cert.title")), make("p", "hint", text("certh.about")), facts]);
  if (certificate.writable === true && certificate.present === true) {
    var result = resultLine();
    var armed = false;
    var renew = actionButton(text("cert.renew"), function () {
      if (!armed) {
        armed = true;
        showResult(result, text("cert.renewWarn") + " " + text("cert.renewConfirm"), false);
        return null;
      }
      armed = false;
      return settingsCall("POST", "/api/certificate", {}).then(function (answer) {
        var renewed = isObject(answer) ? answer : {};
        var now = certificateFacts(renewed);
        part.replaceChild(now, facts);
        facts = now;
        showResult(result, text("cert.renewed", { thumbprint: String(renewed.thumbprint || "") }), true);
      }, function (failure) {
        showFailure(result, failure);
      });
    }, "renew");
    append(part, [renew, result]);
  }
  return part;
}
