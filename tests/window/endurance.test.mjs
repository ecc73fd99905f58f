// A working day in one window: well over a thousand calls of every kind and a few dozen large
// packaging reports, each answer checked whole, all served by the same UI process.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { test } from 'node:test';

import { checksum, fnv, record, windowForTheFile } from './harness.mjs';

const win = windowForTheFile();

// The program stays the one the driver started: every packaging run is its child, and it has
// not ended.
function assertOneProgram() {
  const parents = new Set(fs.readFileSync(path.join(win.run.fakes, 'pyinstaller.parents'), 'utf8')
    .split('\n').filter(Boolean));
  assert.equal(parents.size, 1, `packaging runs had the parents ${[...parents]}`);
  assert.equal(fs.existsSync(path.join(win.run.fakes, 'exit')), false, 'the program ended');
}

test('two dozen packaging reports of 64 KiB to 4 MiB arrive whole, success and failure in turn', async () => {
  const reports = 26;
  for (let i = 0; i < reports; i++) {
    const size = Math.round(64 * 1024 * 64 ** (i / (reports - 1)));
    // Logs of ASCII text, which the engine holds in one byte a character, and logs with
    // Chinese text, which it holds in two.
    const line = Math.floor(i / 2) % 2 === 0
      ? `${i} INFO: Analyzing modules and collecting binaries, please wait\n`
      : `${i} INFO: 正在分析模块依赖关系 Analyzing modules and collecting binaries\n`;
    const log = line.repeat(Math.ceil(size / Buffer.byteLength(line)));
    const success = i % 2 === 0;
    fs.writeFileSync(path.join(win.run.fakes, 'pyinstaller.stderr'), log);
    fs.writeFileSync(path.join(win.run.fakes, 'pyinstaller.exit'), success ? '0' : '1');
    const dist = `/out/${i}`;
    const [how, length, sum] = await win.session.run(`
      const checksum = ${checksum};
      return await shellApi.callCommand('build', { cfg: arguments[0] }).then(
        (text) => ['resolved', text.length, checksum(text)],
        (text) => ['rejected', text.length, checksum(text)]);`, record({ dist_path: dist }));
    const expected = success ? `打包成功!\n\n位置： ${dist}\n\n${log}` : log;
    assert.deepEqual([how, length, sum], [success ? 'resolved' : 'rejected', expected.length, fnv(expected)],
      `report ${i} of ${Buffer.byteLength(log)} bytes`);
  }
  fs.rmSync(path.join(win.run.fakes, 'pyinstaller.stderr'));
  fs.rmSync(path.join(win.run.fakes, 'pyinstaller.exit'));
  assertOneProgram();
});

test('a long report that comes after a pause longer than the engine keeps its script context', async () => {
  // The engine lets its context for script values go after ten idle seconds; a real packaging
  // run takes longer than that.
  const log = 'INFO: Building EXE from EXE-00.toc completed successfully.\n'.repeat(40000);
  fs.writeFileSync(path.join(win.run.fakes, 'pyinstaller.stderr'), log);
  fs.writeFileSync(path.join(win.run.fakes, 'pyinstaller.sleep'), '11000');
  try {
    const [length, sum] = await win.session.run(`
      const checksum = ${checksum};
      const text = await shellApi.callCommand('build', { cfg: arguments[0] });
      return [text.length, checksum(text)];`, record({ dist_path: '/out' }));
    const expected = `打包成功!\n\n位置： /out\n\n${log}`;
    assert.deepEqual([length, sum], [expected.length, fnv(expected)]);
  } finally {
    for (const name of ['pyinstaller.stderr', 'pyinstaller.sleep']) fs.rmSync(path.join(win.run.fakes, name));
  }
  assertOneProgram();
});

test('twelve hundred small calls of every kind are each answered as they should be', async () => {
  // One call of each kind in turn, each awaited before the next; the page gives the calls whose
  // answer was not the expected one.
  const kinds = `[
    [() => shellApi.callCommand('get_current_dir'), 'resolved', cwd],
    [() => shellApi.appVersion(), 'resolved', '1.0.1'],
    [() => shellApi.callCommand('nothing'), 'rejected', 'command nothing not found'],
    [() => shellApi.callCommand('build', { cfg }), 'resolved', '打包成功!\\n\\n位置： /out\\n\\nfake pyinstaller log\\n'],
    [() => shellApi.openDialog({ title: 5 }), 'rejected',
      'invalid dialog options: title and defaultPath must be texts, directory and multiple switches'],
    [() => shellApi.callCommand('get_python_version'), 'resolved', '3.12.1'],
    [() => { document.getElementById('no-word').click(); return shellApi.appVersion(); }, 'resolved', '1.0.1'],
  ]`;
  const batch = 240;
  for (let first = 0; first < 1200; first += batch) {
    const wrong = await win.session.run(`
      const [cwd, cfg, first, count] = arguments;
      const kinds = ${kinds};
      const wrong = [];
      for (let n = first; n < first + count; n++) {
        const [call, how, value] = kinds[n % kinds.length];
        const outcome = await call().then((v) => ['resolved', v], (e) => ['rejected', e]);
        if (outcome[0] !== how || outcome[1] !== value) wrong.push([n, ...outcome]);
      }
      return wrong;`, process.cwd(), record({ dist_path: '/out' }), first, batch);
    assert.deepEqual(wrong, [], `calls ${first} to ${first + batch - 1}`);
  }
  assertOneProgram();
});

test('two hundred reloads, some while a long report is on its way, each page answered afresh', async () => {
  // Every fortieth page goes away while its long report may still be coming in pieces.
  fs.writeFileSync(path.join(win.run.fakes, 'pyinstaller.stderr'), 'x'.repeat(3 << 20));
  try {
    for (let i = 0; i < 200; i++) {
      await win.session.eval(`window.reloaded = ${i}; location.reload();`);
      await win.session.waitFor(`return window.reloaded === undefined && document.readyState === "complete"`,
        { interval: 10 });
      const [version, folder] = await win.session.run(
        'return [await shellApi.appVersion(), await shellApi.callCommand("get_current_dir")]');
      assert.deepEqual([version, folder], ['1.0.1', process.cwd()], `after reload ${i}`);
      if (i % 40 === 0) {
        await win.session.eval(`shellApi.callCommand('build', { cfg: arguments[0] })`, record({}));
      }
    }
  } finally {
    fs.rmSync(path.join(win.run.fakes, 'pyinstaller.stderr'));
  }
  assertOneProgram();
});

test('three hundred calls of a foreign frame are each refused', async () => {
  const framePage = `<!doctype html><script>
    (async () => {
      let refused = 0;
      for (let i = 0; i < 300; i++) {
        const reason = await window.webkit.messageHandlers.kilnbox.postMessage('forged ' + i)
          .then(() => 'answered', (error) => error.message);
        if (/refused a call from a frame/.test(reason)) refused++;
      }
      parent.postMessage(refused, '*');
    })();
  </script>`;
  const server = http.createServer((request, response) => {
    response.setHeader('content-type', 'text/html');
    response.end(framePage);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  try {
    const refused = await win.session.run(`
      const answer = new Promise((resolve) => addEventListener('message', (e) => resolve(e.data)));
      const frame = document.createElement('iframe');
      frame.src = arguments[0];
      document.body.append(frame);
      return await answer;`, `http://127.0.0.1:${server.address().port}/frame.html`);
    assert.equal(refused, 300);
  } finally {
    server.close();
  }
  assert.equal(await win.session.run('return await shellApi.appVersion()'), '1.0.1');
  assertOneProgram();
});
