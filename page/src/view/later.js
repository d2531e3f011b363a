// Drawing on demand: a part drawn only once it comes near the screen, or
// before printing, so a long report's first draw does not wait for parts far
// below. A part drawn `soon` is drawn besides whenever the page is idle, in
// page order, so the whole page is there shortly after its first screen. A
// new draw of the page drops the parts still waiting.
var LATER_MARGIN = "600px 0px";
var waiting = [];
var laterWatch = null;
var idleTurn = false;

function drawLater(element, draw, soon) {
  var item = { element: element, draw: draw, done: false, soon: soon === true };
  element.tarvDrawNow = function () { drawNow(item); };
  waiting.push(item);
  if (typeof IntersectionObserver !== "function") {
    drawNow(item);
    return;
  }
  if (!laterWatch) {
    laterWatch = new IntersectionObserver(function (entries) {
      entries.forEach(function (entry) { if (entry.isIntersecting && entry.target.tarvDrawNow) entry.target.tarvDrawNow(); });
    }, { rootMargin: LATER_MARGIN });
  }
  laterWatch.observe(element);
  if (item.soon) drawWhenIdle();
}
function drawNow(item) {
  if (item.done) return;
  item.done = true;
  if (laterWatch) laterWatch.unobserve(item.element);
  waiting.splice(waiting.indexOf(item), 1);
  item.draw();
}
function soonParts() {
  return waiting.filter(function (item) { return item.soon; });
}
// Browsers without idle callbacks draw a part per task.
function whenIdle(callback) {
  if (typeof requestIdleCallback === "function") requestIdleCallback(callback, { timeout: 1000 });
  else setTimeout(function () { callback({ timeRemaining: function () { return 0; } }); }, 0);
}
function drawWhenIdle() {
  if (idleTurn) return;
  idleTurn = true;
  whenIdle(function (deadline) {
    idleTurn = false;
    var parts = soonParts();
    for (var i = 0; i < parts.length && (i === 0 || deadline.timeRemaining() > 0); i++) drawNow(parts[i]);
    if (soonParts().length) drawWhenIdle();
  });
}
// The parts that stand on the screen now, in page order: what the first frame shows.
function drawOnScreen() {
  var parts = soonParts();
  for (var i = 0; i < parts.length; i++) {
    if (parts[i].element.getBoundingClientRect().top >= window.innerHeight) return;
    drawNow(parts[i]);
  }
}
function drawSoonParts() {
  soonParts().forEach(drawNow);
}
// Draws the waiting parts above an element, and the element's own, first, so
// scrolling to it is not undone by parts that grow above it once they come
// near the screen. A part drawn may hold parts of its own that wait.
function drawAbove(element) {
  var above;
  do {
    above = waiting.filter(function (item) {
      return item.element === element || item.element.compareDocumentPosition(element) & Node.DOCUMENT_POSITION_FOLLOWING;
    });
    above.forEach(drawNow);
  } while (above.length);
}
function dropWaiting() {
  if (laterWatch) laterWatch.disconnect();
  waiting.forEach(function (item) { item.done = true; });
  waiting = [];
}
// Paper shows what was open on screen, with every row of every table: every
// open part is drawn first, and the tables show their rows until the print ends.
function printRows(on) {
  Array.prototype.forEach.call(document.querySelectorAll(".table-box"), function (box) {
    if (box.tarvPrint) box.tarvPrint(on);
  });
}
window.addEventListener("beforeprint", function () {
  waiting.slice().forEach(function (item) { if (item.element.isConnected) drawNow(item); });
  printRows(true);
});
window.addEventListener("afterprint", function () { printRows(false); });
