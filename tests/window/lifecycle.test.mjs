// Start-up failures end the program with exit code 101; closing the window ends it at once
// with exit code 0 and leaves a running child alone.

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { closeRun, isRunning, makeRun, openWindow, program, record, waitForFile } from './harness.mjs';

function runDirectly(env, args = []) {
  return spawnSync(program, args, { env, encoding: 'utf8', timeout: 30000 });
}

test('without a display the program ends with exit code 101 and says why', () => {
  const run = makeRun();
  try {
    const env = { ...run.env };
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    const result = runDirectly(env, ['--ignored', 'arguments']);
    assert.equal(result.status, 101);
    assert.equal(result.stderr, 'Running the application failed: no display could be opened\n');
  } finally {
    run.remove();
  }
});

test('a profile folder that cannot be created ends the program with exit code 101', () => {
  const run = makeRun();
  try {
    fs.mkdirSync(run.dataHome, { recursive: true });
    const blocker = path.join(run.dataHome, 'blocker');
    fs.writeFileSync(blocker, '');
    const result = runDirectly({ ...run.env, XDG_DATA_HOME: path.join(blocker, 'below') });
    assert.equal(result.status, 101);
    assert.match(result.stderr,
      /^Running the application failed: the profile folder .*\/blocker\/below\/com\.brackenly\.dev could not be created: Not a directory\n$/);
  } finally {
    run.remove();
  }
});

test('an existing profile folder is used as it is', async () => {
  const run = makeRun();
  const profile = path.join(run.dataHome, 'com.brackenly.dev');
  fs.mkdirSync(profile, { recursive: true });
  fs.writeFileSync(path.join(profile, 'kept'), 'yes');
  const session = await openWindow(run);
  try {
    assert.equal(fs.readFileSync(path.join(profile, 'kept'), 'utf8'), 'yes');
  } finally {
    await closeRun(run, session);
  }
});

test('closing the window during a long run exits 0 at once and leaves the child running', async () => {
  const run = makeRun();
  fs.writeFileSync(path.join(run.fakes, 'pyinstaller.sleep'), '60000');
  const session = await openWindow(run);
  let child;
  try {
    await session.eval('shellApi.callCommand("build", { cfg: arguments[0] })', record({ script_file: 'long.py' }));
    child = Number(await waitForFile(path.join(run.fakes, 'pyinstaller.pid')));
    const closing = Date.now();
    await session.closeWindow().catch(() => {});
    const [code, nanoseconds] = (await waitForFile(path.join(run.fakes, 'exit'))).trim().split(' ');
    assert.equal(code, '0');
    const elapsed = Number(BigInt(nanoseconds) / 1000000n) - closing;
    assert.ok(elapsed < 3000, `exited ${elapsed} ms after the close`);
    assert.ok(isRunning(child), 'the packaging run goes on');
  } finally {
    if (child && isRunning(child)) process.kill(child);
    await closeRun(run, session);
  }
});
