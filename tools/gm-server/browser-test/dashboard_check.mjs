// Opens gm-server's dashboard in headless Chromium and checks it as a person would see it:
//   node dashboard_check.mjs --url http://127.0.0.1:PORT --token-file FILE --expect FIGURES.json --out DIR
// Without the token every page, file and API answer is 401; after signing in through the form the
// page shows exactly the figures of FIGURES.json (name -> value, what the database holds), draws its
// charts, loads nothing from elsewhere, logs no console error, and shows a request refused after it
// loaded (sent to /tracker/initialize of game 1) by itself. DIR gets dashboard.png.
// Exit status 0 when all holds; otherwise each difference is printed and the status is 1.
import { chromium } from 'playwright-core';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

function option(name) {
  const at = process.argv.indexOf(`--${name}`);
  if (at < 0 || at + 1 >= process.argv.length) throw new Error(`--${name} is missing`);
  return process.argv[at + 1];
}

const base = option('url');
const token = readFileSync(option('token-file'), 'utf8').trim();
const expected = JSON.parse(readFileSync(option('expect'), 'utf8'));
const out = option('out');
mkdirSync(out, { recursive: true });
const problems = [];

// Debian's chromium, or the one CHROMIUM names.
function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  try {
    return execFileSync('sh', ['-c', 'command -v chromium || command -v chromium-browser'], { encoding: 'utf8' }).trim();
  } catch {
    throw new Error('no chromium on PATH (scripts/install-deps.sh --test installs it)');
  }
}

// Every page, file and API answer needs the token.
const guarded = ['/dashboard', '/dashboard/', '/dashboard/api/figures', '/dashboard/api/nothing', '/dashboard/static/dashboard.js',
  '/dashboard/static/dashboard.css', '/dashboard/static/uPlot.iife.min.js', '/dashboard/static/uPlot.min.css',
  '/dashboard/static/uPlot.LICENSE.txt', '/dashboard/static/icon.svg', '/dashboard/static/login.html'];
const wrong = [{}, { Authorization: `Bearer ${token}x` }, { Authorization: token }, { Authorization: `Basic ${token}` },
  { Cookie: `gm_admin=${token.slice(0, -1)}` }];
for (const path of guarded) {
  for (const headers of wrong) {
    const answer = await fetch(base + path, { headers, redirect: 'manual' });
    const body = await answer.text();
    if (answer.status !== 401) problems.push(`${path} with ${JSON.stringify(headers)}: ${answer.status}, not 401`);
    if (body.includes(token)) problems.push(`${path}: the refusal holds the token`);
  }
  const answer = await fetch(base + path, { headers: { Authorization: `Bearer ${token}` } });
  const ok = path === '/dashboard/api/nothing' || path.endsWith('login.html') ? 404 : 200;
  if (answer.status !== ok) problems.push(`${path} with the token: ${answer.status}, not ${ok}`);
}

const browser = await chromium.launch({
  executablePath: chromiumPath(),
  args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'],
});
try {
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 }, deviceScaleFactor: 1 });
  const page = await context.newPage();
  let signedIn = false;
  const errors = [];
  page.on('console', (m) => { if (m.type() === 'error' && signedIn) errors.push(`console: ${m.text()}`); });
  page.on('pageerror', (e) => errors.push(`page error: ${e.message}`));
  page.on('request', (r) => { if (!r.url().startsWith(base) && !r.url().startsWith('data:')) errors.push(`loaded from elsewhere: ${r.url()}`); });
  page.on('requestfailed', (r) => { if (signedIn) errors.push(`failed: ${r.url()}`); });
  page.on('response', (r) => { if (signedIn && r.status() >= 400) errors.push(`${r.status()}: ${r.url()}`); });

  const first = await page.goto(`${base}/dashboard`);
  if (first.status() !== 401) problems.push(`the page without the token: ${first.status()}, not 401`);
  await page.fill('input[name=token]', `${token}x`);
  await Promise.all([page.waitForNavigation(), page.click('button[type=submit]')]);
  if (!(await page.locator('input[name=token]').count())) problems.push('a wrong token passed the login form');
  await page.fill('input[name=token]', token);
  signedIn = true;
  await Promise.all([page.waitForNavigation(), page.click('button[type=submit]')]);
  const cookies = await context.cookies();
  const cookie = cookies.find((c) => c.name === 'gm_admin');
  if (!cookie || !cookie.httpOnly || cookie.sameSite !== 'Strict') problems.push(`the login cookie: ${JSON.stringify(cookie)}`);
  await page.waitForSelector('body[data-loaded=true]', { timeout: 15000 });
  await page.waitForLoadState('networkidle');

  const shown = await page.$$eval('[data-figure]', (els) => els.map((e) => [e.dataset.figure, e.dataset.value, e.textContent]));
  const onPage = new Map();
  for (const [name, value, text] of shown) {
    if (value === undefined) problems.push(`${name}: shown without a value`);
    else if (!text.trim() || text === '–' && Number(value) !== 0) problems.push(`${name}: value ${value} shown as "${text}"`);
    onPage.set(name, value);
  }
  for (const [name, value] of Object.entries(expected)) {
    if (!onPage.has(name)) { problems.push(`${name}: the database holds ${value}, the page does not show it`); continue; }
    const got = Number(onPage.get(name));
    if (!(Math.abs(got - value) <= 1e-9 * Math.max(1, Math.abs(value))))
      problems.push(`${name}: the page shows ${onPage.get(name)}, the database holds ${value}`);
  }
  for (const name of onPage.keys())
    if (!(name in expected)) problems.push(`${name}: the page shows ${onPage.get(name)}, which the database does not hold`);

  // The page follows the database by itself: one more refused request shows within a refresh or two.
  await fetch(`${base}/tracker/initialize`, { method: 'POST', headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
    body: 'clientApiVersion=1.2&gameId=1&secretKey=not-the-key' });
  const more = String(expected['rejected.total'] + 1);
  try {
    await page.waitForFunction((n) => document.querySelector('[data-figure="rejected.total"]').dataset.value === n, more,
      { timeout: 15000 });
  } catch {
    problems.push(`a new rejected request did not show: the page still says ${await page.getAttribute('[data-figure="rejected.total"]', 'data-value')}`);
  }

  const canvases = await page.locator('.chart canvas').count();
  if (canvases < 5) problems.push(`${canvases} charts drawn, not 5`);
  const shot = join(out, 'dashboard.png');
  await page.screenshot({ path: shot, fullPage: true });
  problems.push(...errors);
  console.log(`dashboard check: ${onPage.size} figures, ${canvases} charts, screenshot ${shot}`);
} finally {
  await browser.close();
}

for (const p of problems) console.log(`PROBLEM ${p}`);
process.exit(problems.length ? 1 : 0);
