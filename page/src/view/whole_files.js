// Figures of whole files. Under a window that cut a summary, an object of the
// report names in "wholeFileMembers" its members that cover the summaries'
// whole files rather than the window; wherever the page shows such a member,
// the figure carries the mark, and what the mark means is said beside it.
var WHOLE_FILE_MEMBERS = "wholeFileMembers";

function wholeFileMembers(object) {
  var listed = isObject(object) ? object[WHOLE_FILE_MEMBERS] : null;
  return Array.isArray(listed) ? listed.filter(function (name) { return typeof name === "string"; }) : [];
}
// Whether any of the members, as the object names them, covers whole files.
function coversWholeFiles(object, members) {
  var listed = wholeFileMembers(object);
  return members.some(function (name) { return listed.indexOf(name) >= 0; });
}
function wholeFilesMark() {
  var mark = make("span", "chip whole-files", text("ui.wholeFiles"));
  mark.title = text("note.wholeFileMembers");
  return mark;
}
// Appends the mark to the element that shows the members, when one of them covers whole files.
function markWholeFiles(element, object, members) {
  if (element && coversWholeFiles(object, members)) element.appendChild(wholeFilesMark());
  return element;
}
function hasWholeFileMarks(element) {
  return !!element.querySelector(".whole-files");
}
