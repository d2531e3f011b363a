// A table as a CSV file, made in the page: nothing is sent anywhere.
// Text cells carry the same formula guard as the program's own CSV tables.
function csvTextCell(value) {
  var guarded = /^[=+@\t\r]/.test(value) || (value.charAt(0) === "-" && value.length >= 2);
  return "\"" + (guarded ? "'" : "") + value.replace(/"/g, "\"\"") + "\"";
}
function csvCell(value) {
  if (value === null || value === undefined) return "";
  if (typeof value === "number" || typeof value === "boolean") return String(value);
  if (typeof value === "string") return csvTextCell(value);
  if (Array.isArray(value)) {
    return csvTextCell(value.filter(function (item) { return item === null || typeof item !== "object"; })
      .map(function (item) { return item === null ? "" : String(item); }).join(" "));
  }
  return csvTextCell(JSON.stringify(value));
}
function csvSeparator() {
  return state.lang === "en" ? "," : ";";
}
function csvText(rows, columns, separator) {
  var lines = [columns.map(csvTextCell).join(separator)];
  rows.forEach(function (row) {
    lines.push(columns.map(function (column) { return csvCell(row[column]); }).join(separator));
  });
  return "\uFEFF" + lines.join("\r\n") + "\r\n";
}
function csvFileName() {
  return document.title.replace(/[^\p{L}\p{N}_.-]+/gu, "-") + ".csv";
}
function downloadCsv(rows, columns) {
  saveBlob(new Blob([csvText(rows, columns, csvSeparator())], { type: "text/csv;charset=utf-8" }), csvFileName());
}
// Bytes the page holds, saved as a download under `name`.
function saveBlob(blob, name) {
  var url = URL.createObjectURL(blob);
  var link = make("a");
  link.href = url;
  link.download = name;
  document.body.appendChild(link);
  link.click();
  document.body.removeChild(link);
  setTimeout(function () { URL.revokeObjectURL(url); }, 10000);
}
