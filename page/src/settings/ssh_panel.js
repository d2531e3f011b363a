// The Linux servers read over SSH: whether a password is stored for each, a
// try that lists their logs, and (with the right to) forgetting and remembering.
function sshPanel(answer) {
  var writable = answer.writable === true;
  var panel = foldPanel("ssh", text("ui.panelSsh"), formatNumber(0));
  var count = panel.querySelector(".panel-count");
  var list = make("ul", "ssh-targets");
  var result = resultLine();
  function tryTarget(target, password) {
    showResult(result, text("cfg.trying"));
    return settingsCall("POST", "/api/ssh/check", { target: target, password: password }).then(function (done) {
      var answer = isObject(done) ? done : {};
      var said = answer.ok === true ? countText("ssh.ok", isNumber(answer.files) ? answer.files : 0)
                                    : codeText(answer.code || "ssh.failed", answer.detail);
      showResult(result, target + " — " + said, answer.ok === true);
    }, function (failure) {
      showResult(result, target + " — " + failure.message, false);
    });
  }
  function change(body) {
    return settingsCall("PUT", "/api/ssh", body).then(function (done) {
      if (isObject(done)) fill(done);
      showResult(result, text("cfg.saved"), true);
      return true;
    }, function (failure) {
      showFailure(result, failure);
      return false;
    });
  }
  function fill(current) {
    var targets = itemsWith(current.targets, "target");
    clear(list);
    count.textContent = formatNumber(targets.length);
    targets.forEach(function (entry) {
      var item = make("li", "ssh-target");
      var stored = text(entry.password === "set" ? "ssh.hasPassword" : "ssh.keyOnly");
      append(item, [make("code", "", entry.target), make("span", "hint", stored),
                    nameFor(actionButton(text("ssh.try"), function () { return tryTarget(entry.target, ""); }, "ssh-try"),
                            text("ssh.try"), entry.target)]);
      if (writable) item.appendChild(nameFor(actionButton(text("ssh.remove"), function () {
        return change({ target: entry.target, remove: true });
      }, "ssh-remove"), text("ssh.remove"), entry.target));
      list.appendChild(item);
    });
  }
  fill(answer);
  append(panel, [make("p", "hint", text("sshh.about")), list]);
  if (writable) panel.appendChild(sshAddForm(tryTarget, change, result));
  panel.appendChild(result);
  return panel;
}

function sshAddForm(tryTarget, change, result) {
  var form = make("div", "form-row ssh-add");
  var target = textInput("", "user@machine");
  var password = secretInput("");
  var tryIt = actionButton(text("ssh.try"), function () {
    return target.value.trim() ? tryTarget(target.value.trim(), password.value) : null;
  }, "ssh-try");
  nameFor(tryIt, text("ssh.try"), text("ssh.add"));
  var remember = actionButton(text("ssh.remember"), function () {
    if (!target.value.trim() || !password.value) {
      showResult(result, text("ssh.needBoth"), false);
      return null;
    }
    return change({ target: target.value.trim(), password: password.value }).then(function (saved) {
      if (saved) password.value = "";
    });
  }, "ssh-remember");
  append(form, [make("h3", "", text("ssh.add")), formField(text("ssh.target"), target),
                formField(text("ssh.password"), password),
                tryIt, remember]);
  return form;
}
