// The open dialog, driven with the keyboard through xdotool: what it answers for a choice and a
// cancel, where it opens, its filter, and that the page keeps running while it is open.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, before, test } from 'node:test';

import { closeRun, makeRun, openWindow } from './harness.mjs';

let run;
let session;
let folders;

const xdotool = (...args) => execFileSync('xdotool', args, { encoding: 'utf8' });

// Opens a dialog from the page, waits for its window, presses `keys` and gives the outcome.
async function dialog(options, keys, { whileOpen } = {}) {
  await session.eval(`window.outcome = undefined;
    shellApi.openDialog(arguments[0]).then((v) => { window.outcome = ['resolved', v]; },
                                           (e) => { window.outcome = ['rejected', e]; });`, options);
  const end = Date.now() + 15000;
  for (;;) {
    try {
      xdotool('search', '--onlyvisible', '--name', `^${options.title}$`);
      break;
    } catch {
      if (Date.now() > end) throw new Error(`no dialog "${options.title}" appeared`);
      await sleep(100);
    }
  }
  await sleep(700);  // the folder is listed
  if (whileOpen) await whileOpen();
  for (const key of keys) {
    if (key.type) xdotool('type', '--delay', '20', key.type);
    else xdotool('key', key);
    await sleep(300);
  }
  return session.waitFor('return window.outcome');
}

before(async () => {
  run = makeRun();
  folders = {
    empty: path.join(run.root, 'empty'),
    pictures: path.join(run.root, 'pictures'),
    odd: path.join(run.root, 'odd'),
    breaks: path.join(run.root, 'breaks'),
  };
  fs.mkdirSync(folders.empty);
  fs.writeFileSync(path.join(folders.empty, 'notes.txt'), '');
  fs.mkdirSync(folders.pictures);
  for (const name of ['a.txt', 'b.txt', 'c.png']) fs.writeFileSync(path.join(folders.pictures, name), '');
  fs.mkdirSync(folders.odd);
  // A folder whose name is not UTF-8 text.
  fs.mkdirSync(Buffer.concat([Buffer.from(`${folders.odd}/`), Buffer.from([0x66, 0xff])]));
  // Names that the page's one-line fields cannot hold, beside the name they would turn into.
  fs.mkdirSync(folders.breaks);
  for (const name of ['my\napp.py', 'my\rapp.py', 'myapp.py']) fs.writeFileSync(path.join(folders.breaks, name), '');
  session = await openWindow(run);
});

after(() => closeRun(run, session));

test('a folder picker opens in an existing starting folder and answers the chosen folder', async () => {
  const outcome = await dialog({ title: 'Pick a folder', directory: true, defaultPath: folders.empty },
    ['Return']);
  assert.deepEqual(outcome, ['resolved', folders.empty]);
});

test('a starting path whose last folder does not exist opens in its parent', async () => {
  const outcome = await dialog(
    { title: 'Pick a new folder', directory: true, defaultPath: path.join(folders.empty, 'not-yet') },
    ['Return']);
  assert.deepEqual(outcome, ['resolved', folders.empty]);
});

test('a path typed into the location field is answered', async () => {
  const file = path.join(folders.pictures, 'a.txt');
  const outcome = await dialog({ title: 'Type a file', directory: false, defaultPath: folders.empty },
    ['ctrl+l', { type: file }, 'Return']);
  assert.deepEqual(outcome, ['resolved', file]);
});

test('cancelling resolves with null, not an empty text', async () => {
  const outcome = await dialog({ title: 'Cancel me', directory: false, defaultPath: '' }, ['Escape']);
  assert.deepEqual(outcome, ['resolved', null]);
});

test('a file filter offers only the files with its extensions', async () => {
  const outcome = await dialog({
    title: 'Pick a picture', directory: false, multiple: false,
    filters: [{ name: 'PNG格式', extensions: ['png'] }], defaultPath: folders.pictures,
  }, ['Down', 'Return']);
  assert.deepEqual(outcome, ['resolved', path.join(folders.pictures, 'c.png')]);
});

test('a starting path naming an existing file preselects it', async () => {
  const file = path.join(folders.empty, 'notes.txt');
  const outcome = await dialog({ title: 'Pick a file', directory: false, defaultPath: file }, ['Return']);
  assert.deepEqual(outcome, ['resolved', file]);
});

// Such a choice is not handed to the page: the call is rejected (the page leaves its field as
// it was) and the page's console says why.
const refused = (reason) => `the chosen path was not handed to the page: ${reason}`;

test('a chosen path that is not UTF-8 text rejects the call', async () => {
  await session.eval('window.warnings.length = 0');
  const outcome = await dialog({ title: 'Pick an odd folder', directory: true, defaultPath: folders.odd },
    ['Down', 'Return', 'Return']);
  assert.deepEqual(outcome, ['rejected', 'the chosen path is not valid UTF-8 text']);
  assert.deepEqual(await session.eval('return window.warnings'), [refused('the chosen path is not valid UTF-8 text')]);
});

test('a chosen file whose name holds a line feed or a carriage return rejects the call', async () => {
  const reason = 'the chosen path holds a line break, which the page\'s fields cannot hold';
  for (const name of ['my\napp.py', 'my\rapp.py']) {
    await session.eval('window.warnings.length = 0');
    const outcome = await dialog(
      { title: 'Pick a script', directory: false, defaultPath: path.join(folders.breaks, name) }, ['Return']);
    assert.deepEqual(outcome, ['rejected', reason], JSON.stringify(name));
    assert.deepEqual(await session.eval('return window.warnings'), [refused(reason)]);
  }
  // Beside them, the name without the break is chosen as usual.
  const plain = path.join(folders.breaks, 'myapp.py');
  const outcome = await dialog({ title: 'Pick a script', directory: false, defaultPath: plain }, ['Return']);
  assert.deepEqual(outcome, ['resolved', plain]);
});

test('the page keeps running and gets its answers while a dialog is open', async () => {
  let during;
  const outcome = await dialog({ title: 'Stay open', directory: true, defaultPath: folders.empty }, ['Escape'], {
    whileOpen: async () => {
      during = await session.run('return [await shellApi.appVersion(), window.outcome === undefined]');
    },
  });
  assert.deepEqual(during, ['1.0.1', true]);
  assert.deepEqual(outcome, ['resolved', null]);
});

test('a hundred dialogs opened and cancelled in turn, each answered and the window as before', async () => {
  for (let i = 0; i < 100; i++) {
    const title = `Again ${i}`;
    await session.eval(`window.outcome = undefined;
      shellApi.openDialog(arguments[0]).then((v) => { window.outcome = ['resolved', v]; },
                                             (e) => { window.outcome = ['rejected', e]; });`,
      { title, directory: i % 2 === 0, defaultPath: folders.empty });
    // Escape, once the dialog is up, until it has closed.
    const end = Date.now() + 15000;
    let outcome;
    while (!outcome) {
      if (Date.now() > end) throw new Error(`dialog "${title}" never closed`);
      try {
        xdotool('search', '--onlyvisible', '--name', `^${title}$`);
        await sleep(100);
        xdotool('key', 'Escape');
      } catch {
        // not up yet
      }
      await sleep(50);
      outcome = await session.eval('return window.outcome');
    }
    assert.deepEqual(outcome, ['resolved', null], title);
  }
  assert.equal(await session.run('return await shellApi.appVersion()'), '1.0.1');
});

test('options of the wrong kind reject the call', async () => {
  const outcome = await session.run(
    'return await shellApi.openDialog({ title: 5 }).then((v) => ["resolved", v], (e) => ["rejected", e])');
  assert.equal(outcome[0], 'rejected');
  assert.match(outcome[1], /^invalid dialog options: /);
});
