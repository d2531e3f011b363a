// Opens the report page that a running tarv serves and waits until the
// report is drawn. usage: node roles_browser_check.mjs URL
import { launch } from "../page/harness.mjs";

const [url] = process.argv.slice(2);
const browser = await launch();
try {
  const tab = await browser.newPage();
  const errors = [];
  tab.on("pageerror", (error) => errors.push(String(error)));
  const answer = await tab.goto(url);
  if (answer.status() !== 200) throw new Error(`the page answered ${answer.status()}`);
  const heading = await tab.textContent(".report-head h1", { timeout: 60000 });
  if (!heading.startsWith("Report for")) throw new Error(`no report drawn: ${heading}`);
  const cookies = await tab.context().cookies();
  if (!cookies.some((cookie) => cookie.name === "tarv-token" && cookie.httpOnly)) throw new Error("no cookie");
  if (errors.length) throw new Error(errors.join("\n"));
} finally {
  await browser.close();
}
