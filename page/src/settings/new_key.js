// A new API key: 20 characters from the capital letters and digits without the
// look-alikes I, L, O, 0 and 1, drawn from the browser's cryptographic source.
// Bytes at or above the largest multiple of 31 are drawn again, so every
// character is equally likely.
var KEY_LETTERS = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";
var KEY_LENGTH = 20;

function newApiKey() {
  var limit = 256 - 256 % KEY_LETTERS.length;
  var key = "";
  var bytes = new Uint8Array(64);
  while (key.length < KEY_LENGTH) {
    window.crypto.getRandomValues(bytes);
    for (var i = 0; i < bytes.length && key.length < KEY_LENGTH; i++) {
      if (bytes[i] < limit) key += KEY_LETTERS.charAt(bytes[i] % KEY_LETTERS.length);
    }
  }
  return key;
}
