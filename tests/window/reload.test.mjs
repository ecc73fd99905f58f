// An answer for a document that is gone is dropped with a console warning on the document now
// shown, and never settles a call of the later document.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { test } from 'node:test';

import { record, windowForTheFile, waitForFile } from './harness.mjs';

const win = windowForTheFile();

test('a reply to a reloaded page is dropped with a warning', async () => {
  fs.writeFileSync(path.join(win.run.fakes, 'pyinstaller.sleep'), '2000');
  await win.session.eval(`
    window.firstDocument = true;
    shellApi.callCommand("build", { cfg: arguments[0] });`, record({ script_file: 'slow.py' }));
  await waitForFile(path.join(win.run.fakes, 'pyinstaller.pid'));
  await win.session.eval('location.reload()');
  await win.session.waitFor('return !window.firstDocument && document.readyState === "complete"');

  // The new document's own slow call must not take the old answer.
  fs.writeFileSync(path.join(win.run.fakes, 'python.sleep'), '4000');
  await win.session.eval(`
    window.settled = [];
    shellApi.callCommand("get_python_version").then((v) => settled.push(["resolved", v]),
                                                    (e) => settled.push(["rejected", e]));`);
  await win.session.waitFor('return window.warnings.length > 0');
  const warnings = await win.session.eval('return window.warnings');
  assert.deepEqual(warnings, ['an answer for a call of a document that is no longer shown was dropped']);
  assert.deepEqual(await win.session.eval('return window.settled'), []);
  await win.session.waitFor('return window.settled.length > 0');
  await sleep(300);
  assert.deepEqual(await win.session.eval('return window.settled'), [['resolved', '3.12.1']]);
});
