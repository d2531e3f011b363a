// Opens a report file that a schedule wrote and waits until the report is
// drawn. usage: node report_html_browser_check.mjs FILE
import { pathToFileURL } from "node:url";
import { launch } from "../page/harness.mjs";

const [file] = process.argv.slice(2);
const browser = await launch();
try {
  const tab = await browser.newPage();
  const errors = [];
  tab.on("pageerror", (error) => errors.push(String(error)));
  await tab.goto(pathToFileURL(file).href);
  const heading = await tab.textContent(".report-head h1", { timeout: 60000 });
  if (!heading.startsWith("Report for")) throw new Error(`no report drawn: ${heading}`);
  if (errors.length) throw new Error(errors.join("\n"));
} finally {
  await browser.close();
}
