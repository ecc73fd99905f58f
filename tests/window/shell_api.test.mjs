// The page script and the command bridge, through the real window.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { record, windowForTheFile, PAGE } from './harness.mjs';

const win = windowForTheFile();

test('shellApi exists before the page\'s first script runs', async () => {
  assert.equal(await win.session.eval('return window.seenByFirstScript'), 'object');
  const members = await win.session.eval(
    'return Object.fromEntries(Object.entries(shellApi).map(([k, v]) => [k, typeof v]))');
  assert.deepEqual(members, {
    callCommand: 'function',
    appVersion: 'function',
    openDialog: 'function',
    pathSeparator: 'string',
  });
  assert.equal(await win.session.eval('return shellApi.pathSeparator'), '/');
});

test('a reload installs shellApi again before the page\'s scripts', async () => {
  await win.session.eval('window.marker = 1; location.reload();');
  await win.session.waitFor('return window.marker === undefined && document.readyState === "complete"');
  assert.equal(await win.session.eval('return window.seenByFirstScript'), 'object');
});

test('the scheme serves module scripts', async () => {
  assert.equal(await win.session.eval('return window.moduleRan'), true);
});

test('the window shows the title and a client area of 996 x 600', async () => {
  assert.equal(await win.session.eval('return [innerWidth, innerHeight].join("x")'), '996x600');
  assert.equal(await win.session.currentUrl(), PAGE);
});

test('appVersion answers the package version', async () => {
  assert.equal(await win.session.run('return await shellApi.appVersion()'), '1.0.1');
});

test('get_current_dir answers the program\'s current directory', async () => {
  const answer = await win.session.run('return await shellApi.callCommand("get_current_dir")');
  assert.equal(answer, process.cwd());
});

test('the version probes answer through the bridge, with or without arguments', async () => {
  const answers = await win.session.run(`return [
    await shellApi.callCommand("get_python_version"),
    await shellApi.callCommand("get_pyinstaller_version", { ignored: true }),
  ]`);
  assert.deepEqual(answers, ['3.12.1', '6.5.0']);
});

// Settles a call in the page and tells how: ["resolved", value] or ["rejected", reason].
const settle = (call) =>
  `return await (${call}).then((v) => ["resolved", v], (e) => ["rejected", e]);`;

test('build runs the packaging tool and resolves with its report', async () => {
  const [how, text] = await win.session.run(
    settle('shellApi.callCommand("build", { cfg: { ...arguments[0] } })'),
    record({ dist_path: '/out/dist' }));
  assert.equal(how, 'resolved');
  assert.ok(text.startsWith('打包成功!\n\n位置： /out/dist\n\n'), text);
  assert.ok(text.includes('fake pyinstaller log'), text);
  const args = fs.readFileSync(path.join(win.run.fakes, 'pyinstaller.argv'), 'utf8').split('\0').slice(0, -1);
  assert.equal(args.at(-1), 'app.py', args.join(' '));
});

test('the bridge\'s own texts reach the page as plain rejected strings', async () => {
  const cases = [
    ['shellApi.callCommand("Build")', 'command Build not found'],
    ['shellApi.callCommand("")', 'command  not found'],
    ['shellApi.callCommand("build ")', 'command build  not found'],
    ['shellApi.callCommand("build")',
      'invalid args `cfg` for command `build`: command build missing required key cfg'],
  ];
  for (const [call, text] of cases) {
    const outcome = await win.session.run(
      `return await (${call}).then((v) => ["resolved", v], (e) => ["rejected", typeof e, e]);`);
    assert.deepEqual(outcome, ['rejected', 'string', text], call);
  }
  const [how, reason] = await win.session.run(settle('shellApi.callCommand("build", { cfg: 5 })'));
  assert.equal(how, 'rejected');
  assert.ok(reason.startsWith('invalid args `cfg` for command `build`: '), reason);
  assert.ok(reason.includes('struct Builder'), reason);
});

test('answers may come in any order and each settles its own call', async () => {
  fs.writeFileSync(path.join(win.run.fakes, 'python.sleep'), '1500');
  try {
    const order = await win.session.run(`
      const seen = [];
      const slow = shellApi.callCommand("get_python_version").then((v) => seen.push(["slow", v]));
      const fast = shellApi.callCommand("get_current_dir").then((v) => seen.push(["fast", v]));
      await Promise.all([slow, fast]);
      return seen;`);
    assert.deepEqual(order, [['fast', process.cwd()], ['slow', '3.12.1']]);
  } finally {
    fs.rmSync(path.join(win.run.fakes, 'python.sleep'));
  }
});

test('arguments that JSON cannot carry reject the call, and nothing is sent', async () => {
  const outcomes = await win.session.run(`
    const cyclic = { script_file: 'cyclic.py' };
    cyclic.self = cyclic;
    let deep = [];
    for (let i = 0; i < 1000000; i++) deep = [deep];
    const calls = [
      () => shellApi.callCommand('build', { cfg: cyclic }),
      () => shellApi.callCommand('get_python_version', { n: 1n }),
      () => shellApi.callCommand('get_current_dir', { deep }),
      () => shellApi.openDialog({ title: 'x', filters: cyclic }),
    ];
    const outcomes = [];
    for (const call of calls) {
      let promise;
      try {
        promise = call();
      } catch (error) {
        outcomes.push(['thrown', String(error)]);
        continue;
      }
      outcomes.push(await promise.then((v) => ['resolved', v], (e) => ['rejected', typeof e, e]));
    }
    return outcomes;`);
  assert.equal(outcomes.length, 4);
  for (const [how, type, reason] of outcomes) {
    assert.equal(how, 'rejected', String(type));
    assert.equal(type, 'string');
    assert.match(reason, /^the call was not sent: its arguments cannot be written as JSON \(.+\)$/);
  }
  assert.match(outcomes[0][2], /TypeError/);
  assert.match(outcomes[2][2], /RangeError/);
  assert.equal(fs.existsSync(path.join(win.run.fakes, 'pyinstaller.argv')) &&
    fs.readFileSync(path.join(win.run.fakes, 'pyinstaller.argv'), 'utf8').includes('cyclic.py'), false);
  // The bridge serves the page as before.
  assert.equal(await win.session.run('return await shellApi.appVersion()'), '1.0.1');
});

test('the profile folder is created under the user\'s data folder', () => {
  const profile = path.join(win.run.dataHome, 'com.brackenly.dev');
  assert.ok(fs.statSync(profile).isDirectory());
  assert.ok(fs.readdirSync(profile).length > 0, 'the engine keeps its data there');
});
