// fw3 serve driven in Chromium as a reader uses it (puppeteer-core): the
// collection sorted and filtered, a document paged with its links and the
// arrow keys, a search made as it is typed and a hit followed to its page,
// every download, a damaged document; screenshots at 1200 and 420 pixels.
//   node browser_test.mjs BASE_URL CHROMIUM SCREENS PROFILE
// Prints one line per check that fails; exits 1 when one did.
import puppeteer from 'puppeteer-core';
import fs from 'node:fs';
import path from 'node:path';

const [base, chromium, screens, profile] = process.argv.slice(2);
let failures = 0;
function check(ok, what) {
  if (!ok) {
    failures++;
    console.log('FAILED: ' + what);
  }
}

const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
              '--disable-component-update', '--disable-sync', '--no-proxy-server', '--hide-scrollbars'];
if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
const browser = await puppeteer.launch({executablePath: chromium, headless: true, userDataDir: profile, args});
const page = await browser.newPage();
await page.setViewport({width: 1200, height: 900});
const problems = [];
page.on('pageerror', e => problems.push('script error: ' + e.message));
page.on('console', m => {
  if (m.type() === 'error') problems.push('console: ' + m.text());
});

const text = () => page.evaluate(() => document.body.innerText);
const names = () => page.$$eval('table.docs td.name a', as => as.map(a => a.textContent));
async function go(url) {
  const response = await page.goto(url, {waitUntil: 'load'});
  return response.status();
}
async function clickAndWait(selector) {
  await Promise.all([page.waitForNavigation({waitUntil: 'load'}), page.click(selector)]);
}

try {
  // The collection, sorted by size (the largest first after a second
  // click on the heading) and filtered by name.
  check(await go(base + '/') === 200, 'the collection answers');
  const all = await names();
  check(all.includes('chronicle.fw3') && all.includes('memo.fw3') && all.includes('cut.fw3'),
        'the collection lists the documents: ' + all.join(' '));
  await clickAndWait('th a[href^="/?sort=size"]');
  await clickAndWait('th a[href^="/?sort=size"]');
  const sizes = await page.$$eval('table.docs tbody tr', rows => rows.filter(r => r.querySelector('td.name'))
      .map(r => r.querySelectorAll('td')[1].textContent));
  const bytes = s => parseFloat(s) * (s.includes('MiB') ? 1 << 20 : s.includes('KiB') ? 1024 : 1);
  check(sizes.length > 3 && sizes.every((s, k) => k === 0 || bytes(sizes[k - 1]) >= bytes(s)),
        'sorted by size, the largest first: ' + sizes.join(', '));
  await page.type('input[name="filter"]', 'MEMO');
  await clickAndWait('form.filter button');
  const left = await names();
  check(left.length === 1 && left[0].endsWith('/memo.fw3'), 'the filter leaves the memo alone: ' + left.join(' '));

  // A document, paged with its links and with the keyboard.
  await go(base + '/');
  await clickAndWait('a[href="/doc/col/long/chronicle.fw3"]');
  let t = await text();
  const pages = Number((t.match(/Page 1 of (\d+)/) || [])[1]);
  check(pages >= 3 && t.includes('Line000 of the chronicle'), 'the chronicle opens on page 1 of several');
  await clickAndWait('nav.pager a[rel="next"]');
  check((await text()).includes('Page 2 of ' + pages), 'the Next link goes to page 2');
  await Promise.all([page.waitForNavigation({waitUntil: 'load'}), page.keyboard.press('ArrowRight')]);
  check((await text()).includes('Page 3 of ' + pages), 'the right arrow goes to page 3');
  await Promise.all([page.waitForNavigation({waitUntil: 'load'}), page.keyboard.press('ArrowLeft')]);
  check((await text()).includes('Page 2 of ' + pages), 'the left arrow goes back to page 2');
  await clickAndWait('nav.pager a[rel="prev"]');
  t = await text();
  check(t.includes('Page 1 of ' + pages) && t.includes('Line000 of'), 'the Previous link goes back to page 1');
  const marked = await page.$$eval('nav.toc li.here', lis => lis.map(li => li.textContent));
  check(marked.length === 1 && marked[0].includes('Chronicle'), 'the contents mark the section being read');

  // Every download of a document with a table, and its table's CSV.
  await go(base + '/doc/col/examples/budget.fw3');
  const links = await page.$$eval('.downloads a, nav.toc a.csv', as => as.map(a => a.getAttribute('href')));
  check(links.length === 6, 'five formats and a CSV: ' + links.join(' '));
  for (const link of links) {
    const got = await page.evaluate(async url => {
      const r = await fetch(url);
      return {status: r.status, disposition: r.headers.get('content-disposition'), size: (await r.text()).length};
    }, link);
    check(got.status === 200 && /^attachment; filename="budget\.[a-z0-9.]+"$/.test(got.disposition || '') &&
          got.size > 100, 'download ' + link + ': ' + JSON.stringify(got));
  }

  // Search as it is typed; a hit followed to its page, the hit on it.
  await go(base + '/search');
  await page.type('#q', 'line14', {delay: 40});
  await page.waitForFunction(() => document.querySelector('#results').innerText.includes('chronicle.fw3'),
                             {timeout: 10000});
  check(page.url().includes('q=line14'), 'the address follows the search: ' + page.url());
  await page.type('#q', '2 few', {delay: 40});
  await page.waitForFunction(() => (document.querySelector('#results .snippet') || {}).innerHTML
                                       .includes('<mark>Line142</mark>'), {timeout: 10000});
  check(/^1 place/.test(await page.$eval('#results .count', c => c.innerText)), 'one place holds both words');
  await clickAndWait('#results ol.hits a');
  t = await text();
  check(t.includes('Line142 of the chronicle'), 'the hit is on the page it leads to (' + page.url() + ')');

  // A damaged document: shown as far as it can be read, and downloaded so.
  check(await go(base + '/doc/col/cut.fw3') === 200, 'the damaged document answers');
  t = await text();
  check(t.includes('This document is damaged') && t.includes('Line000 of'), 'the damaged document says so');
  const cut = await page.evaluate(async () => (await fetch('/download/col/cut.fw3?format=text')).text());
  check(cut.startsWith('[damaged at byte ') && cut.includes('Line000 of'), 'its text says it is damaged');

  // Screenshots, at a desktop's width and a phone's.
  fs.mkdirSync(screens, {recursive: true});
  for (const width of [1200, 420]) {
    await page.setViewport({width, height: 900});
    for (const [name, url] of [['collection', '/'], ['document', '/doc/col/examples/outline.fw3'],
                               ['pages', '/doc/col/long/chronicle.fw3?page=2'], ['search', '/search?q=budget']]) {
      await go(base + url);
      const file = path.join(screens, `browser-${name}-${width}.png`);
      await page.screenshot({path: file, fullPage: false});
      check(fs.statSync(file).size > 2000, file + ' holds a picture');
    }
    // Nothing wider than the window at a phone's width.
    if (width === 420) {
      await go(base + '/doc/col/examples/outline.fw3');
      const wide = await page.evaluate(() => document.documentElement.scrollWidth);
      check(wide <= 420, 'the document page fits 420 pixels (' + wide + ')');
    }
  }
} catch (e) {
  check(false, 'the run stopped: ' + e.stack);
} finally {
  await browser.close();
}
for (const p of problems) check(false, p);
if (failures === 0) console.log('Chromium: every check passed; screenshots in ' + screens);
process.exit(failures === 0 ? 0 : 1);
