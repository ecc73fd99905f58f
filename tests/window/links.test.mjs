// The link catcher: outside links that open a new window go to the system's default program,
// only when they match the link pattern, and the page never navigates for them.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, before, test } from 'node:test';

import { closeRun, makeRun, openWindow, PAGE, tools } from './harness.mjs';

let run;
let session;
const schemes = ['http', 'https', 'mailto', 'tel'];

// Makes a recording program the default handler of the four schemes, for this run only.
function installRecorder(target) {
  const applications = path.join(target.dataHome, 'applications');
  fs.mkdirSync(applications, { recursive: true });
  const mimeTypes = schemes.map((s) => `x-scheme-handler/${s}`);
  fs.writeFileSync(path.join(applications, 'kilnbox-recorder.desktop'), [
    '[Desktop Entry]', 'Type=Application', 'Name=Address recorder',
    `Exec=${path.join(tools, 'record-address')} %u`, `MimeType=${mimeTypes.join(';')};`, '',
  ].join('\n'));
  fs.mkdirSync(target.env.XDG_CONFIG_HOME, { recursive: true });
  fs.writeFileSync(path.join(target.env.XDG_CONFIG_HOME, 'mimeapps.list'), [
    '[Default Applications]', ...mimeTypes.map((m) => `${m}=kilnbox-recorder.desktop`), '',
  ].join('\n'));
}

const openedFile = () => path.join(run.fakes, 'opened');
const opened = () => (fs.existsSync(openedFile()) ? fs.readFileSync(openedFile(), 'utf8').split('\n').filter(Boolean) : []);

async function waitForOpened(count) {
  const end = Date.now() + 10000;
  while (opened().length < count) {
    if (Date.now() > end) throw new Error(`only ${opened().length} addresses opened`);
    await sleep(50);
  }
  return opened();
}

// Clicks a link known to open and waits for it: the shell handles clicks in order, so once the
// marker's address is there, whatever the clicks before it were to open would be there too.
async function openTheMarker() {
  const count = opened().length;
  await session.click('#mail');
  const now = await waitForOpened(count + 1);
  assert.equal(now.length, count + 1);
  assert.equal(now.at(-1), 'mailto:mira@brackenly.dev');
}

before(async () => {
  run = makeRun();
  installRecorder(run);
  session = await openWindow(run);
});

after(() => closeRun(run, session));

test('a caught web link opens in the default program and the page stays', async () => {
  await session.click('#web');
  assert.deepEqual(await waitForOpened(1), ['https://brackenly.dev/kilnbox?from=app']);
  assert.equal(await session.eval('return window.lastClickCancelled'), true);
  assert.equal(await session.currentUrl(), PAGE);
});

test('a click on the content of a link counts as a click on the link', async () => {
  await session.click('#mail-icon');
  assert.deepEqual((await waitForOpened(2)).at(-1), 'mailto:mira@brackenly.dev');
});

test('caught links that fail the pattern open nothing and still have their click cancelled', async () => {
  await session.eval('window.stillHere = true');
  const before = opened().length;
  for (const [id, cancelled] of [['#empty-mail', true], ['#no-word', true], ['#ftp', false]]) {
    await session.click(id);
    assert.equal(await session.eval('return window.lastClickCancelled'), cancelled, id);
  }
  await openTheMarker();
  assert.equal(opened().length, before + 1);
  assert.equal(await session.eval('return window.stillHere'), true);
  assert.equal(await session.currentUrl(), PAGE);
});

test('a link without a target is left to the web view', async () => {
  const before = opened().length;
  await session.click('#hash');
  assert.equal(await session.eval('return window.lastClickCancelled'), false);
  await session.waitFor('return location.hash === "" && location.href.endsWith("#")');
  assert.equal(opened().length, before);
});

test('the base element\'s "_blank" target counts, and a page that cancels the click does not matter', async () => {
  await session.navigate('kilnbox://localhost/base.html');
  await session.waitFor('return document.readyState === "complete"');
  const before = opened().length;
  await session.click('#web');
  assert.deepEqual((await waitForOpened(before + 1)).at(-1), 'https://brackenly.dev/base');
  await session.click('#self');
  await openTheMarker();
  assert.equal(opened().length, before + 2);
  assert.equal(await session.currentUrl(), 'kilnbox://localhost/base.html');
});
