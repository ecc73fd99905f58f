// Shared set-up for the page tests: a local server for page/, Debian's Chromium, and a scripted
// stand-in for the shell's `shellApi` whose every call a test answers by hand.
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { before, after } from 'node:test';

const here = fileURLToPath(new URL('.', import.meta.url));
export const pageDir = resolve(here, '../../page');

const contentTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.png': 'image/png',
  '.map': 'application/json',
};

// The file of page/ that a request names.
function fileFor(urlPath) {
  const path = decodeURIComponent(urlPath === '/' ? '/index.html' : urlPath);
  return join(pageDir, normalize(path));
}

/** Serves page/ on 127.0.0.1; resolves with { url, close }. */
export async function startServer() {
  const server = createServer(async (request, response) => {
    const file = fileFor(new URL(request.url, 'http://x').pathname);
    if (!file.startsWith(pageDir + sep)) {
      response.writeHead(403).end();
      return;
    }
    try {
      const body = await readFile(file);
      const type = contentTypes[extname(file)] ?? 'application/octet-stream';
      response.writeHead(200, { 'content-type': type }).end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}/index.html`,
    close: () => new Promise((done) => server.close(done)),
  };
}

/** Debian's Chromium, headless, kept off the network it would otherwise try to reach. */
export function launchBrowser() {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
}

// Runs in the page before its scripts: records each call and keeps its promise open until the
// test settles it. Values are copied through JSON, as the real bridge carries them.
function installShell(separator) {
  const log = [];
  const pending = new Map();
  const record = (kind, name, args, argCount) =>
    new Promise((resolvePromise, rejectPromise) => {
      const id = log.length;
      const json = args === undefined ? undefined : JSON.stringify(args);
      log.push({ id, kind, name, json, argCount, settled: false });
      pending.set(id, { resolvePromise, rejectPromise });
    });
  window.__shell = {
    log,
    settle(id, outcome, value) {
      const handles = pending.get(id);
      if (!handles) throw new Error(`call ${id} is not open`);
      pending.delete(id);
      log[id].settled = true;
      if (outcome === 'resolve') handles.resolvePromise(value);
      else handles.rejectPromise(value);
    },
  };
  window.shellApi = {
    callCommand: (...a) => record('command', a[0], a[1], a.length),
    appVersion: (...a) => record('appVersion', undefined, undefined, a.length),
    openDialog: (...a) => record('openDialog', undefined, a[0], a.length),
    pathSeparator: separator,
  };
}

/** One call as the stand-in recorded it; `args` is the argument object read back from JSON. */
function decode(call) {
  return { ...call, args: call.json === undefined ? undefined : JSON.parse(call.json) };
}

/**
 * Opens the page in a fresh context. With `shell: false` no `shellApi` exists.
 * Returns { page, shell, errors } where `errors` collects uncaught page errors.
 */
export async function openPage(browser, url, { shell = true, separator = '/' } = {}) {
  const context = await browser.newContext({ viewport: { width: 996, height: 600 } });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error));
  if (shell) await page.addInitScript(installShell, separator);
  await page.goto(url);
  return { page, shell: shell ? new ShellDriver(page) : undefined, errors };
}

/** The test's end of the stand-in: find calls, answer them. */
class ShellDriver {
  constructor(page) {
    this.page = page;
  }

  /** Every call so far, in the order the page made them. */
  async calls() {
    return (await this.page.evaluate(() => window.__shell.log)).map(decode);
  }

  /** Waits for the n-th (0-based) call of a kind, and for commands of a name. */
  async waitFor(kind, name, nth = 0) {
    const handle = await this.page.waitForFunction(
      ([k, n, i]) => {
        const found = window.__shell.log.filter(
          (c) => c.kind === k && (n === undefined || c.name === n),
        );
        return found[i];
      },
      [kind, name, nth],
    );
    return decode(await handle.jsonValue());
  }

  command(name, nth = 0) {
    return this.waitFor('command', name, nth);
  }

  async resolve(call, value) {
    await this.page.evaluate(([id, v]) => window.__shell.settle(id, 'resolve', v), [call.id, value]);
  }

  async reject(call, value) {
    await this.page.evaluate(([id, v]) => window.__shell.settle(id, 'reject', v), [call.id, value]);
  }

  /** Answers the start-up calls: the directory, the version and both probes. */
  async startUp({ dir = '/home/user/project', python = '3.11.2', pyinstaller = '6.10.0' } = {}) {
    await this.resolve(await this.command('get_current_dir'), dir);
    await this.resolve(await this.waitFor('appVersion'), '1.0.1');
    await this.resolve(await this.command('get_python_version'), python);
    await this.resolve(await this.command('get_pyinstaller_version'), pyinstaller);
  }
}

/** Lets the page's pending work run: two turns of its event loop. */
export function settle(page) {
  return page.evaluate(() => new Promise((done) => setTimeout(() => setTimeout(done, 0), 50)));
}

// Serves the page and starts one browser for a test file; gives `withPage(options, body)`,
// which opens a fresh page in it (options as for openPage, and may be left out), runs `body`
// with it and closes it again.
export function useServedPage() {
  let server;
  let browser;
  before(async () => {
    server = await startServer();
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await server?.close();
  });
  return async function withPage(options, body) {
    if (typeof options === 'function') [options, body] = [{}, options];
    const opened = await openPage(browser, server.url, options);
    try {
      await body(opened);
    } finally {
      await opened.page.context().close();
    }
  };
}
