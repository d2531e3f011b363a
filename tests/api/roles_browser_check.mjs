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
  const address = new URL(url);
  if (new URL(tab.url()).searchParams.has("token")) throw new Error(`the key stays in the address: ${tab.url()}`);
  const cookies = await tab.context().cookies();
  const session = cookies.find((cookie) => cookie.name === `tarv-session-${address.port}`);
  if (!session || !session.httpOnly || session.sameSite !== "Strict" || session.value.includes(address.searchParams.get("token"))) {
    throw new Error(`no session cookie: ${JSON.stringify(cookies)}`);
  }
  if (errors.length) throw new Error(errors.join("\n"));
} finally {
  await browser.close();
}
