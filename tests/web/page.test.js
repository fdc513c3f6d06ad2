// The served colour page in a real browser: a colour entered in the form
// paints the answer, and markup posted through the colour or the body stays
// text. Needs TINTPAGE_URL (where scripts/serve listens) and
// TINTPAGE_ARTIFACTS (the folder for the screenshot).
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { chromium } = require('playwright-core');

const baseUrl = required('TINTPAGE_URL');
const artifactDir = required('TINTPAGE_ARTIFACTS');

function required(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set`);
  return value;
}

// Users' browsers live in different places; the one on PATH is the one meant.
function chromiumOnPath() {
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    const candidate = path.join(dir, 'chromium');
    try {
      fs.accessSync(candidate, fs.constants.X_OK);
      return candidate;
    } catch {
      // not in this folder
    }
  }
  throw new Error('chromium is not on PATH');
}

let browser;

before(async () => {
  browser = await chromium.launch({
    executablePath: chromiumOnPath(),
    // Chromium refuses to start as root with its sandbox; everyone else keeps it.
    chromiumSandbox: process.getuid?.() !== 0,
    // The machine's network is closed: keep Chromium from reaching out.
    args: [
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
      '--disable-gpu',
    ],
  });
});

after(async () => {
  await browser?.close();
});

// Opens the form, enters a colour and submits it; when a body is given the
// browser's request carries that body instead of the form's own, so that
// bytes no form field would send still travel the real road. Gives the page
// of the answer, the body the browser sent and the texts of any dialogs.
async function submitForm(t, colour, body) {
  const context = await browser.newContext({ viewport: { width: 640, height: 240 } });
  t.after(() => context.close());
  const page = await context.newPage();
  const dialogs = [];
  page.on('dialog', (dialog) => {
    dialogs.push(dialog.message());
    dialog.dismiss().catch(() => {});
  });
  let sentBody;
  await page.route('**/cgi-bin/tintpage', (route) => {
    sentBody = body ?? route.request().postData();
    return route.continue(body === undefined ? {} : { postData: body });
  });
  await page.goto(`${baseUrl}/`);
  await page.fill('#color', colour);
  await page.click('button[type=submit]');
  await page.waitForURL('**/cgi-bin/tintpage');
  return { page, sentBody, dialogs };
}

function pageShape(page) {
  return page.evaluate(() => ({
    bodyAttributes: [...document.body.attributes].map((a) => [a.name, a.value]),
    bodyChildren: [...document.body.children].map((e) => e.tagName),
    headingChildren: document.querySelector('h2').childElementCount,
    scripts: document.scripts.length,
    heading: document.querySelector('h2').textContent,
  }));
}

test('a colour entered in the form paints the page', async (t) => {
  const { page, sentBody } = await submitForm(t, 'teal');
  assert.equal(sentBody, 'color=teal');
  const background = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
  assert.equal(background, 'rgb(0, 128, 128)');
  assert.equal(await page.locator('h1').innerText(), 'Hello world!');
  assert.equal(await page.locator('h2').textContent(), sentBody);
  fs.mkdirSync(artifactDir, { recursive: true });
  await page.screenshot({ path: path.join(artifactDir, 'teal-page.png') });
});

const injections = [
  { name: 'closing the colour attribute', body: 'color="/onload=alert(1)//', colour: '"/onload=alert(' },
  { name: 'a script element', body: 'color=red <script>alert(1)</script>', colour: 'red' },
  { name: 'an image with an error handler', body: 'color=red <img src=x onerror=alert(1)>', colour: 'red' },
  { name: 'an svg with a load handler', body: 'color=red <svg onload=alert(1)>', colour: 'red' },
  {
    name: 'closing the heading, quotes and all',
    body: `color=red "'></h2><script>alert(1)</script><h2>`,
    colour: 'red',
  },
];

for (const { name, body, colour } of injections) {
  test(`markup posted as ${name} stays text`, async (t) => {
    const { page, dialogs } = await submitForm(t, 'teal', body);
    assert.deepEqual(dialogs, []);
    assert.deepEqual(await pageShape(page), {
      bodyAttributes: [['bgcolor', colour]],
      bodyChildren: ['H1', 'H2'],
      headingChildren: 0,
      scripts: 0,
      heading: body,
    });
  });
}
