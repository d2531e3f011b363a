// Figures of whole files. Under a window that cut a summary, an object of the
// report names in "wholeFileMembers" its members that cover the summaries'
// whole files rather than the window, there and in every object below it (the
// rows of its lists); wherever the page shows such a member, the figure carries
// the mark, and what the mark means is said beside it.
var WHOLE_FILE_MEMBERS = "wholeFileMembers";

// The names of whole files in an object: its own and those the objects above it named (`above`).
function wholeFileMembers(object, above) {
  var listed = isObject(object) ? object[WHOLE_FILE_MEMBERS] : null;
  var own = Array.isArray(listed) ? listed.filter(function (name) { return typeof name === "string"; }) : [];
  return (above || []).concat(own);
}
// Whether any of the members of the object covers whole files.
function coversWholeFiles(object, members, above) {
  var listed = wholeFileMembers(object, above);
  return members.some(function (name) { return listed.indexOf(name) >= 0; });
}
function wholeFilesMark() {
  var mark = make("span", "chip whole-files", text("ui.wholeFiles"));
  mark.title = text("note.wholeFileMembers");
  return mark;
}
// Appends the mark to the element that shows the members, when one of them covers whole files.
function markWholeFiles(element, object, members, above) {
  if (element && coversWholeFiles(object, members, above)) element.appendChild(wholeFilesMark());
  return element;
}
function hasWholeFileMarks(element) {
  return !!element.querySelector(".whole-files");
}
