// Drawing on demand: a part drawn only once it comes near the screen, or
// before printing, so a long report's first draw does not wait for parts far
// below. A new draw of the page drops the parts still waiting.
var LATER_MARGIN = "600px 0px";
var waiting = [];
var laterWatch = null;

function drawLater(element, draw) {
  var item = { element: element, draw: draw, done: false };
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
}
function drawNow(item) {
  if (item.done) return;
  item.done = true;
  if (laterWatch) laterWatch.unobserve(item.element);
  waiting.splice(waiting.indexOf(item), 1);
  item.draw();
}
// Draws the waiting parts above an element first, so scrolling to it is not
// undone by parts that grow above it once they come near the screen.
function drawAbove(element) {
  waiting.slice().forEach(function (item) {
    if (item.element.compareDocumentPosition(element) & Node.DOCUMENT_POSITION_FOLLOWING) drawNow(item);
  });
}
function dropWaiting() {
  if (laterWatch) laterWatch.disconnect();
  waiting.forEach(function (item) { item.done = true; });
  waiting = [];
}
// Paper shows what was open on screen: every open part is drawn first.
window.addEventListener("beforeprint", function () {
  waiting.slice().forEach(function (item) { if (item.element.isConnected) drawNow(item); });
});
