// A year's report is some 13 MB of text, nearly all of it in a few long
// arrays (series per minute) that its first screen does not show. The text is
// parsed without them; each waits in its place behind a getter that parses it
// when it is first read. Every member reads as before, and the first screen
// does not wait for what it does not show.
var LONG_ARRAY = 65536;
var LATER = "\u0000later ";

function nextOf(text, mark, from) {
  var at = text.indexOf(mark, from);
  return at < 0 ? text.length : at;
}
// The index after the string that opens at `quote`, or -1 when it never ends.
function stringEnd(text, quote) {
  var end = quote;
  var escapes;
  do {
    end = text.indexOf("\"", end + 1);
    if (end < 0) return -1;
    escapes = 0;
    while (text.charCodeAt(end - 1 - escapes) === 92) escapes++;
  } while (escapes % 2 === 1);
  return end + 1;
}
function isMemberValue(text, start) {
  var i = start - 1;
  while (i > 0 && /\s/.test(text.charAt(i))) i--;
  return text.charAt(i) === ":";
}
// Every array of the text, in the order they close, as the starts and ends
// (the index after the bracket) of their text; null when a string or an array
// is left open. Only strings and square brackets matter here, and each is
// searched for with indexOf, which is far quicker than a look at every
// character of a series.
function arraysOf(text) {
  var quote = -1;
  var openArray = -1;
  var closeArray = -1;
  var open = [];
  var starts = [];
  var ends = [];
  var at = 0;
  for (;;) {
    if (quote < at) quote = nextOf(text, "\"", at);
    if (openArray < at) openArray = nextOf(text, "[", at);
    if (closeArray < at) closeArray = nextOf(text, "]", at);
    if (quote < openArray && quote < closeArray) {
      at = stringEnd(text, quote);
      if (at < 0) return null;
    } else if (openArray < closeArray) {
      open.push(openArray);
      at = openArray + 1;
    } else if (closeArray < text.length && open.length) {
      at = closeArray + 1;
      starts.push(open.pop());
      ends.push(at);
    } else {
      return open.length || closeArray < text.length ? null : { starts: starts, ends: ends };
    }
  }
}
// The [start, end) spans of the long arrays that are values of members and
// hold no long array of their own.
function longArrays(text) {
  var arrays = arraysOf(text);
  if (!arrays) return null;
  var spans = [];
  for (var i = 0; i < arrays.starts.length; i++) {
    var start = arrays.starts[i];
    var end = arrays.ends[i];
    // An array closes after those it holds.
    var holdsLong = spans.length && spans[spans.length - 1][0] > start;
    if (end - start > LONG_ARRAY && !holdsLong && isMemberValue(text, start)) spans.push([start, end]);
  }
  return spans;
}

// The members whose value reads like a stand-in.
function standIns(value, found) {
  if (Array.isArray(value)) {
    for (var i = 0; i < value.length; i++) if (value[i] !== null && typeof value[i] === "object") standIns(value[i], found);
    return found;
  }
  Object.keys(value).forEach(function (key) {
    var member = value[key];
    if (typeof member === "string" && member.indexOf(LATER) === 0) found.push({ object: value, key: key, text: member });
    else if (member !== null && typeof member === "object") standIns(member, found);
  });
  return found;
}
// A long array that does not parse reads as missing, as a report that does not parse shows no data.
function parseWhenRead(object, key, text) {
  Object.defineProperty(object, key, { configurable: true, enumerable: true, get: function () {
    var value;
    try {
      value = JSON.parse(text);
    } catch (e) {
      value = null;
    }
    Object.defineProperty(object, key, { value: value, writable: true, enumerable: true, configurable: true });
    return value;
  } });
}

function parseJson(text) {
  var spans = longArrays(text);
  if (!spans || !spans.length) return JSON.parse(text);
  var parts = [];
  var from = 0;
  spans.forEach(function (span, index) {
    parts.push(text.slice(from, span[0]), JSON.stringify(LATER + index));
    from = span[1];
  });
  parts.push(text.slice(from));
  var value = JSON.parse(parts.join(""));
  var found = value !== null && typeof value === "object" ? standIns(value, []) : [];
  var members = {};
  found.forEach(function (member) { members[member.text] = member; });
  // A report that holds a stand-in's text of its own is read all at once.
  var placed = found.length === spans.length && spans.every(function (span, index) { return hasOwn(members, LATER + index); });
  if (!placed) return JSON.parse(text);
  spans.forEach(function (span, index) {
    var member = members[LATER + index];
    parseWhenRead(member.object, member.key, text.slice(span[0], span[1]));
  });
  return value;
}
