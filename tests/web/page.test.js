// SPDX-License-Identifier: MIT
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

// A page of its own for the test, closed with it.
async function newPage(t, options = { viewport: { width: 640, height: 240 } }) {
  const context = await browser.newContext(options);
  t.after(() => context.close());
  return context.newPage();
}

// Opens the form, enters a colour and submits it; when a body is given the
// browser's request carries that body instead of the form's own, so that
// bytes no form field would send still travel the real road. Gives the page
// of the answer, the body the browser sent and the texts of any dialogs.
async function submitForm(t, colour, body) {
  const page = await newPage(t);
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

test('the form page lays out at the width of a phone', async (t) => {
  const page = await newPage(t, { viewport: { width: 360, height: 640 }, isMobile: true });
  await page.goto(`${baseUrl}/`);
  const widths = await page.evaluate(() => ({
    layout: document.documentElement.clientWidth,
    content: document.documentElement.scrollWidth,
  }));
  assert.deepEqual(widths, { layout: 360, content: 360 });
});

test('the field refuses what the program cannot take and the help under it says why', async (t) => {
  const page = await newPage(t);
  await page.goto(`${baseUrl}/`);
  const helpIds = (await page.getAttribute('#color', 'aria-describedby')) ?? '';
  let helpText = '';
  for (const id of helpIds.split(' ').filter(Boolean)) {
    const help = page.locator(`[id="${id}"]`);
    assert.ok(await help.isVisible(), `the help ${id} is shown`);
    helpText += await help.innerText();
  }
  const verdicts = {};
  for (const value of ['#ff8800', 'light blue', 'rgb(1,2,3)', 'lightblue', 'ff8800']) {
    await page.fill('#color', value);
    verdicts[value] = await page.$eval('#color', (input) => input.checkValidity());
  }
  assert.deepEqual(verdicts, {
    '#ff8800': false,
    'light blue': false,
    'rgb(1,2,3)': false,
    lightblue: true,
    ff8800: true,
  });
  for (const refused of ['#ff8800', 'light blue', 'rgb(1,2,3)']) {
    assert.ok(helpText.includes(refused), `the help names ${refused}`);
  }
});

// The answer's headings are large text, for which WCAG asks a contrast of at
// least 3 to 1.
const kLeastHeadingContrast = 3;

function relativeLuminance(rgb) {
  const [r, g, b] = rgb.match(/\d+/g).slice(0, 3).map((channel) => {
    const c = Number(channel) / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

function contrast(first, second) {
  const [light, dark] = [relativeLuminance(first), relativeLuminance(second)].sort((a, b) => b - a);
  return (light + 0.05) / (dark + 0.05);
}

test("every colour offered is a colour name on which the answer's headings read", async (t) => {
  const page = await newPage(t);
  await page.goto(`${baseUrl}/`);
  const offered = await page.$$eval('#colour-names option', (options) =>
    options.map((option) => option.value),
  );
  assert.ok(offered.length > 0, 'colours are offered');
  const poor = [];
  for (const colour of offered) {
    // The answer's own markup: the colour in bgcolor, the headings as they come.
    await page.setContent(`<body bgcolor="${colour}"><h1> Hello world! </h1><h2>x</h2></body>`);
    const painted = await page.evaluate(() => ({
      named: CSS.supports('color', document.body.getAttribute('bgcolor')),
      background: getComputedStyle(document.body).backgroundColor,
      headings: [...document.querySelectorAll('h1, h2')].map((h) => getComputedStyle(h).color),
    }));
    const least = Math.min(...painted.headings.map((text) => contrast(painted.background, text)));
    if (!painted.named || least < kLeastHeadingContrast) {
      poor.push(`${colour}: named ${painted.named}, contrast ${least.toFixed(2)}`);
    }
  }
  assert.deepEqual(poor, []);
});
