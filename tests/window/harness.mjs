// What every window test shares: a temporary home for the run (profile, fakes' records), the
// fake tools first on PATH, and a driven window of the fixture program.

import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, before } from 'node:test';

import { Session } from './webdriver.mjs';

export const here = path.dirname(fileURLToPath(import.meta.url));
export const tools = path.join(here, 'tools');
export const program = process.env.KILNBOX_FIXTURE_PROGRAM;
if (!program) throw new Error('KILNBOX_FIXTURE_PROGRAM names the program under test');
export const PAGE = 'kilnbox://localhost/index.html';

// A fresh folder for one test run, with the environment that points the program at it.
export function makeRun(extraEnv = {}) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'kilnbox-window-'));
  const dataHome = path.join(root, 'data');
  const fakes = path.join(root, 'fakes');
  fs.mkdirSync(fakes);
  const env = {
    ...process.env,
    PATH: `${tools}:${process.env.PATH}`,
    XDG_DATA_HOME: dataHome,
    XDG_CONFIG_HOME: path.join(root, 'config'),
    XDG_CACHE_HOME: path.join(root, 'cache'),
    KILNBOX_FAKE_DIR: fakes,
    KILNBOX_PROGRAM: program,
    ...extraEnv,
  };
  const remove = () => fs.rmSync(root, { recursive: true, force: true });
  return { root, dataHome, fakes, env, remove };
}

// Starts the fixture program through the driver and waits for its page.
export async function openWindow(run) {
  const session = await Session.start({ binary: path.join(tools, 'run-recorded'), env: run.env });
  await session.setTimeouts({ script: 60000 });
  await session.waitFor('return document.readyState === "complete" && location.protocol === "kilnbox:"');
  return session;
}

// One window for all the tests of a file, opened before the first and closed after the last:
// the object's `run` and `session` are there once the tests run.
export function windowForTheFile(extraEnv = {}) {
  const window = {};
  before(async () => {
    window.run = makeRun(extraEnv);
    window.session = await openWindow(window.run);
  });
  after(() => closeRun(window.run, window.session));
  return window;
}

// Waits until `file` exists and gives its text.
export async function waitForFile(file, timeout = 15000) {
  const end = Date.now() + timeout;
  while (!fs.existsSync(file)) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${file}`);
    await sleep(25);
  }
  return fs.readFileSync(file, 'utf8');
}

// Ends the driven window and then removes the run's folder.
export async function closeRun(run, session) {
  await session?.end();
  if (run) {
    await waitForFile(path.join(run.fakes, 'exit'), 5000).catch(() => {});
    run.remove();
  }
}

export function isRunning(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

// FNV-1a over the UTF-16 code units of a text, as source for the page (`checksum`) and as a
// function here (`fnv`), so that a long report is checked whole without carrying it back.
export const checksum = `(text) => {
  let hash = 0x811c9dc5;
  for (let i = 0; i < text.length; i++) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 0x01000193) >>> 0;
  }
  return hash;
}`;
export const fnv = eval(checksum);

// A packaging record with every field, `fields` over the empty defaults.
export const record = (fields) => ({
  script_file: 'app.py', target_name: '', work_path: '', dist_path: '', spec_path: '', clean: false,
  log_level: '', one_file: false, contents_dir: '', add_data: '', splash_img_file: '',
  no_console: false, icon_file: '', hidden_import_modules: '', debug: '', ...fields,
});
