// The chooser's languages in order, with the locale their numbers and dates use.
var LANGUAGES = [
  { code: "en", name: "English", locale: "en-GB" },
  { code: "nl", name: "Nederlands", locale: "nl-NL" },
  { code: "fr", name: "Français", locale: "fr-FR" },
  { code: "es", name: "Español", locale: "es-ES" },
  { code: "pt", name: "Português", locale: "pt-PT" }
];
