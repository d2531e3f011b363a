// The setup panel: without a role, one card per answer to "How do you get your
// logs?"; with one, the steps left before the machine does its work.
var STEP_DETAILS = { "step.logs": "setup.sites", "step.connect": "setup.agents", "step.reports": "setup.schedules",
                     "step.dropFolder": "setup.files", "step.sshTarget": "setup.targets" };

function setupPanel(answer) {
  var role = typeof answer.role === "string" ? answer.role : "";
  var writable = answer.writable === true;
  var choices = itemsWith(answer.choices, "id");
  var steps = itemsWith(answer.steps, "id");
  var panel = foldPanel("setup", text("setup.title"), formatNumber(role ? steps.length : choices.length));
  var result = resultLine();
  function post(chosen) {
    return settingsCall("POST", "/api/setup", { role: chosen }).then(function () { draw(); }, function (failure) {
      showFailure(result, failure);
    });
  }
  function roleButton(label, chosen, className) {
    var button = actionButton(label, function () { return post(chosen); }, className);
    button.disabled = !writable;
    return button;
  }
  if (!role) {
    append(panel, [make("h3", "", text("setup.lead")), make("p", "lead", text("setup.lead2"))]);
    var cards = make("div", "setup-cards");
    choices.forEach(function (choice) {
      var card = make("div", "card setup-card");
      card.setAttribute("data-role", choice.id);
      append(card, [make("div", "card-answer", textOr("setup." + choice.id, choice.id)),
                    make("p", "card-detail", textOr("setuph." + choice.id, ""))]);
      var sets = arrayOf(choice.sets).filter(isObject);
      if (sets.length) {
        card.appendChild(make("div", "card-label", text("setup.sets")));
        var list = make("ul", "setup-sets");
        sets.forEach(function (set) {
          list.appendChild(make("li", "code", String(set.name) + " = " + String(set.value)));
        });
        card.appendChild(list);
      }
      var choose = card.appendChild(roleButton(text("setup.choose"), choice.id));
      // Each card has its Choose: a screen reader names the role it sets.
      choose.setAttribute("aria-label", text("setup.chooseNamed", { role: textOr("setup." + choice.id, choice.id) }));
      cards.appendChild(card);
    });
    append(panel, [cards, roleButton(text("setup.manualLink"), "manual", "link-button"),
                   make("p", "hint", text(writable ? "setup.keeps" : "setup.noRights"))]);
  } else if (role === "manual") {
    append(panel, [make("p", "", text("setup.manual")), roleButton(text("setup.chooseAgain"), "")]);
  } else {
    var left = steps.filter(function (step) { return step.done !== true && step.optional !== true; }).length;
    var head = make("div", "setup-head");
    append(head, [make("span", "", text("setup.role", { role: textOr("setup." + role, role) })),
                  chip(left ? countText("setup.left", left) : text("setup.allDone"), left ? "sev-warning" : "sev-ok"),
                  roleButton(text("setup.chooseAgain"), "")]);
    panel.appendChild(head);
    var list = make("ul", "setup-steps");
    steps.forEach(function (step) { list.appendChild(setupStep(step)); });
    panel.appendChild(list);
  }
  panel.appendChild(result);
  return { element: panel, role: role };
}

function setupStep(step) {
  var item = make("li", "setup-step" + (step.done === true ? " done" : ""));
  item.setAttribute("data-step", step.id);
  var state = step.done === true ? ["setup.stepDone", "sev-ok"] : step.optional === true ? ["setup.optional", ""]
            : ["setup.stepOpen", "sev-warning"];
  append(item, [make("span", "step-text", (step.done === true ? "✓ " : "○ ") + textOr(step.id, step.id)),
                chip(text(state[0]), state[1])]);
  var helpKey = "steph." + step.id.replace(/^step\./, "");
  if (hasText(helpKey)) item.appendChild(make("p", "step-help", text(helpKey)));
  var detail = typeof step.detail === "string" ? step.detail : "";
  if (detail) {
    var n = Number(detail);
    item.appendChild(make("span", "step-detail", hasOwn(STEP_DETAILS, step.id) && isFinite(n)
      ? countText(STEP_DETAILS[step.id], n) : detail));
  }
  var go = plainButton(text("setup.go"), "go");
  go.addEventListener("click", function () { goToStep(step); });
  item.appendChild(go);
  return item;
}

// Where a step is done: the reports view, or the part of this screen its
// action names (the pairing serves the agents' setting too), else its setting's row.
function goToStep(step) {
  if (step.action === "reports") {
    window.location.hash = "reports";
    return;
  }
  var target = null;
  if (step.action === "service") target = document.getElementById("panel-services");
  if (step.action === "pair") {
    target = document.getElementById("pairing-part") || document.getElementById("certificate-part");
  }
  if (step.action === "ssh") target = document.getElementById("panel-ssh");
  if (!target && typeof step.setting === "string" && step.setting) {
    target = document.getElementById("setting-" + step.setting);
  }
  highlight(target);
}
