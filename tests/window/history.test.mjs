// A page that leaves while a long report comes in, and comes back through the history, holds no
// call that nothing will answer: each of its calls settles with the whole report or is rejected
// with a text, never with a part of the report, and the bridge answers the page afterwards.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { test } from 'node:test';

import { PAGE, checksum, fnv, record, windowForTheFile } from './harness.mjs';

const win = windowForTheFile();

// A log of 96 MiB, which the shell hands over in about a hundred pieces.
const log = 'INFO: Appending PKG archive to custom ELF section in EXE\n'.repeat(Math.floor((96 << 20) / 57));

// How long the packaging run takes, and when the page leaves after the call: before the first
// reply, and at moments while the pieces come in. Success and failure in turn.
const moments = [
  { runs: 1500, leaves: 200 },
  { runs: 0, leaves: 300 },
  { runs: 0, leaves: 600 },
  { runs: 0, leaves: 900 },
  { runs: 0, leaves: 1200 },
  { runs: 0, leaves: 1500 },
  { runs: 0, leaves: 2000 },
  { runs: 0, leaves: 3000 },
];

async function waitForPage(search) {
  await win.session.waitFor(
    `return location.search === ${JSON.stringify(search)} && document.readyState === "complete"`,
    { interval: 10 });
}

test('a page that comes back from the history is never left with a cut or unanswered report', async () => {
  fs.writeFileSync(path.join(win.run.fakes, 'pyinstaller.stderr'), log);
  const report = `打包成功!\n\n位置： /out\n\n${log}`;
  const whole = {
    success: ['resolved', report.length, fnv(report)],
    failure: ['rejected', log.length, fnv(log)],
  };
  const seen = [];
  try {
    for (const [i, { runs, leaves }] of moments.entries()) {
      const success = i % 2 === 0;
      fs.writeFileSync(path.join(win.run.fakes, 'pyinstaller.sleep'), String(runs));
      fs.writeFileSync(path.join(win.run.fakes, 'pyinstaller.exit'), success ? '0' : '1');
      // Each outcome as [how, its length, its checksum], with the text itself when short.
      await win.session.eval(`
        const checksum = ${checksum};
        const outcome = (how) => (value) => outcomes.push(typeof value !== 'string' ? [how, String(value)]
          : [how, value.length, checksum(value), value.length < 1000 ? value : '']);
        window.round = ${i};
        window.outcomes = [];
        shellApi.callCommand('build', { cfg: arguments[0] })
          .then(outcome('resolved'), outcome('rejected'));`, record({ dist_path: '/out' }));
      await sleep(leaves);
      await win.session.eval(`location.href = ${JSON.stringify(`${PAGE}?away`)}`);
      await waitForPage('?away');
      await win.session.eval('history.back()');
      await waitForPage('');

      const what = `round ${i}: the page left ${leaves} ms after the call`;
      if (await win.session.eval(`return window.round === ${i}`)) {
        // The same document is shown again: its call must settle, whole or with a text.
        const end = Date.now() + 30000;
        let outcomes;
        while ((outcomes = await win.session.eval('return window.outcomes')).length === 0) {
          assert.ok(Date.now() < end, `${what}, came back and its call was never settled`);
          await sleep(50);
        }
        const [how, length, sum, text] = outcomes[0];
        if (how === 'resolved' || length >= 1000) {
          assert.deepEqual([how, length, sum], success ? whole.success : whole.failure,
            `${what}, came back and its call settled with a part of the report`);
        } else {
          assert.equal(typeof length, 'number', `${what}, came back and its call was rejected with ${length}`);
        }
        seen.push(text ? `${how}: ${text}` : `${how} whole`);
      } else {
        seen.push('loaded anew');
      }
      const [version, folder] = await win.session.run(
        'return [await shellApi.appVersion(), await shellApi.callCommand("get_current_dir")]');
      assert.deepEqual([version, folder], ['1.0.1', process.cwd()], `${what}, then the bridge`);
    }
  } finally {
    for (const name of ['pyinstaller.stderr', 'pyinstaller.sleep', 'pyinstaller.exit']) {
      fs.rmSync(path.join(win.run.fakes, name), { force: true });
    }
  }
  console.log(`pages that came back: ${seen.join('; ')}`);
});
