// The options page in the real window, end to end: the probes' answers, a run of the untouched
// form, a script picked through the GTK dialog reaching PyInstaller's argument list, and the
// contact link reaching the default mail program. Set KILNBOX_SCREENSHOT to a file name to keep
// a picture of the window as it starts.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, before, test } from 'node:test';

import { closeRun, makeRun, openWindow, PAGE, tools } from './harness.mjs';

const FAILED = '打包失败，原因（日志）如下：\n\n';
const xdotool = (...args) => execFileSync('xdotool', args, { encoding: 'utf8' });
const text = (id) => `return document.getElementById(${JSON.stringify(id)}).textContent`;

// Makes a recording program this run's default handler of "mailto:" addresses.
function installMailRecorder(run) {
  const applications = path.join(run.dataHome, 'applications');
  fs.mkdirSync(applications, { recursive: true });
  fs.writeFileSync(path.join(applications, 'kilnbox-mail.desktop'), [
    '[Desktop Entry]', 'Type=Application', 'Name=Mail recorder',
    `Exec=${path.join(tools, 'record-address')} %u`, 'MimeType=x-scheme-handler/mailto;', '',
  ].join('\n'));
  fs.mkdirSync(run.env.XDG_CONFIG_HOME, { recursive: true });
  fs.writeFileSync(path.join(run.env.XDG_CONFIG_HOME, 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/mailto=kilnbox-mail.desktop\n');
}

// Waits for a visible window titled `title` and gives its id.
async function windowNamed(title) {
  const end = Date.now() + 15000;
  for (;;) {
    try {
      return xdotool('search', '--onlyvisible', '--name', `^${title}$`).trim().split('\n')[0];
    } catch {
      if (Date.now() > end) throw new Error(`no window "${title}" appeared`);
      await sleep(100);
    }
  }
}

async function dialogOpen(title) {
  try {
    xdotool('search', '--onlyvisible', '--name', `^${title}$`);
    return true;
  } catch {
    return false;
  }
}

// Starts a run with the packaging button and waits for its report.
async function packageAndWait(session) {
  await session.click('#build');
  await session.waitFor('return !document.getElementById("closeInfo").disabled');
  return session.eval(text('info'));
}

async function closeResult(session) {
  // Bootstrap ignores a close while the dialog is still fading in.
  await session.waitFor('return document.getElementById("buildInfo").classList.contains("show")');
  await sleep(600);
  await session.click('#closeInfo');
  await session.waitFor('return !document.getElementById("buildInfo").classList.contains("show")');
  await session.waitFor('return !document.querySelector(".modal-backdrop")');
}

let run;
let session;

before(async () => {
  run = makeRun();
  installMailRecorder(run);
  session = await openWindow(run);
  await session.waitFor('return document.getElementById("pyinstaller-version").className !== ""');
});

after(() => closeRun(run, session));

test('the versions of the tools found show in green and the button stays enabled', async () => {
  assert.equal(await session.eval(text('python-version')), '3.12.1');
  assert.equal(await session.eval(text('pyinstaller-version')), '6.5.0');
  assert.deepEqual(
    await session.eval('return ["python-version", "pyinstaller-version"].map((id) => document.getElementById(id).className)'),
    ['text-success', 'text-success']);
  await session.waitFor('return document.getElementById("app-version").textContent !== ""');
  assert.equal(await session.eval(text('app-version')), 'version 1.0.1');
  assert.equal(await session.eval('return document.getElementById("build").disabled'), false);
  assert.equal(await session.eval('return document.getElementById("alert").hidden'), true);
  if (process.env.KILNBOX_SCREENSHOT) {
    await sleep(500);
    const shot = await fetch(session.url('/screenshot')).then((answer) => answer.json());
    fs.writeFileSync(process.env.KILNBOX_SCREENSHOT, Buffer.from(shot.value, 'base64'));
  }
});

test('a run of the untouched form is refused for its missing script', async () => {
  assert.equal(await packageAndWait(session), `${FAILED}未添加python脚本文件！`);
  assert.equal(fs.existsSync(path.join(run.fakes, 'pyinstaller.argv')), false);
  await closeResult(session);
});

test('a script picked in the GTK dialog reaches PyInstaller with the arguments the form implies', async () => {
  const script = path.join(run.root, 'app', 'main.py');
  fs.mkdirSync(path.dirname(script));
  fs.writeFileSync(script, 'print("hello")\n');
  await session.click('#btn-select-py-file');
  await windowNamed('选择程序启动文件');
  await sleep(700);
  xdotool('key', 'ctrl+l');
  await sleep(300);
  xdotool('type', '--delay', '20', script);
  await sleep(300);
  // The location field may first take a Return to accept its completion.
  for (let i = 0; i < 3 && (await dialogOpen('选择程序启动文件')); i++) {
    xdotool('key', 'Return');
    await sleep(700);
  }
  await session.waitFor(`return document.getElementById("py-file").value === ${JSON.stringify(script)}`);

  const dir = await session.eval('return document.getElementById("target-path").value');
  assert.notEqual(dir, '');
  const report = await packageAndWait(session);
  assert.equal(report, `打包成功!\n\n位置： ${dir}\n\nfake pyinstaller log\n`);
  const args = fs.readFileSync(path.join(run.fakes, 'pyinstaller.argv'), 'utf8').split('\0').slice(0, -1);
  assert.deepEqual(args, [
    '--name', 'main.exe',
    '--workpath', `${dir}/build`,
    '--distpath', dir,
    '--specpath', dir,
    '--noconfirm',
    '--log-level', 'INFO',
    '--onefile',
    '--contents-directory', '_internal',
    '--icon', 'NONE',
    script,
  ]);
  await closeResult(session);
});

test('the contact link goes to the default mail program and the page stays', async () => {
  await session.click('a[href^="mailto:"]');
  const opened = path.join(run.fakes, 'opened');
  const end = Date.now() + 10000;
  while (!fs.existsSync(opened)) {
    if (Date.now() > end) throw new Error('no address was opened');
    await sleep(50);
  }
  assert.equal(fs.readFileSync(opened, 'utf8'), 'mailto:kilnbox@brackenly.dev\n');
  assert.equal(await session.currentUrl(), PAGE);
});

test('a Python older than 3.8 turns its cell and the button red and shows the warning', async () => {
  const old = makeRun();
  let oldSession;
  try {
    const bin = path.join(old.root, 'old-python');
    fs.mkdirSync(bin);
    fs.writeFileSync(path.join(bin, 'python'), '#!/bin/sh\necho "Python 3.7.9"\n', { mode: 0o755 });
    old.env.PATH = `${bin}:${old.env.PATH}`;
    oldSession = await openWindow(old);
    await oldSession.waitFor('return document.getElementById("pyinstaller-version").className !== ""');
    assert.deepEqual(
      await oldSession.eval(`const $ = (id) => document.getElementById(id);
        return [$("python-version").textContent, $("python-version").className,
                $("pyinstaller-version").textContent, $("pyinstaller-version").className,
                $("build").disabled, $("build").className, $("alert").hidden];`),
      ['3.7.9 版本不支持', 'text-danger', '6.5.0', 'text-success', true, 'btn btn-danger', false]);
  } finally {
    // The web engine's helpers may still be writing their caches as the folder goes.
    await closeRun(old, oldSession).catch(() =>
      fs.rmSync(old.root, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 }));
  }
});
