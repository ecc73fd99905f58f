// The packaging run: the options object sent to `build`, the result dialog while the run is open,
// and the report after it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useServedPage, settle } from './helpers.mjs';

const withPage = useServedPage();

// A page whose start-up checks have all answered well.
function withStartedPage(options, body) {
  return withPage(options, async (opened) => {
    await opened.shell.startUp({ dir: '/srv/app' });
    await opened.page.locator('#pyinstaller-version.text-success').waitFor();
    await body(opened);
  });
}

const FIELDS = [
  ['script_file', 'string'],
  ['target_name', 'string'],
  ['work_path', 'string'],
  ['dist_path', 'string'],
  ['spec_path', 'string'],
  ['clean', 'boolean'],
  ['log_level', 'string'],
  ['one_file', 'boolean'],
  ['contents_dir', 'string'],
  ['add_data', 'string'],
  ['splash_img_file', 'string'],
  ['no_console', 'boolean'],
  ['icon_file', 'string'],
  ['hidden_import_modules', 'string'],
  ['debug', 'string'],
];

// Clicks the packaging button and returns the recorded `build` call.
async function startRun(page, shell, nth = 0) {
  await page.click('#build');
  return shell.command('build', nth);
}

function assertBuilderShape(call) {
  assert.equal(call.argCount, 2);
  assert.deepEqual(Object.keys(call.args), ['cfg'], 'the argument object holds only cfg');
  const cfg = call.args.cfg;
  assert.deepEqual(
    Object.entries(cfg).map(([key, v]) => [key, typeof v]),
    FIELDS,
    'fifteen members in field order with their JSON types',
  );
  return cfg;
}

test('an untouched form sends the defaults', () =>
  withStartedPage({ separator: '\\' }, async ({ page, shell }) => {
    const cfg = assertBuilderShape(await startRun(page, shell));
    assert.deepEqual(cfg, {
      script_file: '',
      target_name: 'main.exe',
      work_path: '/srv/app\\build',
      dist_path: '/srv/app',
      spec_path: '/srv/app',
      clean: false,
      log_level: 'INFO',
      one_file: true,
      contents_dir: '_internal',
      add_data: '',
      splash_img_file: '',
      no_console: false,
      icon_file: '',
      hidden_import_modules: '',
      debug: '',
    });
  }));

test('a filled form sends every field as it stands, untrimmed', () =>
  withStartedPage({}, async ({ page, shell }) => {
    for (const panel of ['advanced-config', 'splash-config', 'debug-config']) {
      await page.click(`[data-bs-target="#${panel}"]`);
      await page.locator(`#${panel}.show`).waitFor();
    }
    await page.fill('#py-file', '  /src/app main.py ');
    await page.fill('#out-filename', '');
    await page.fill('#icon-file', '/src/app.ico');
    await page.fill('#target-path', '/out/dist');
    await page.fill('#work-path', '/out/work');
    await page.fill('#spec-path', '/out/spec');
    await page.fill('#hidden-import-modules', 'requests,sys');
    await page.fill('#add-data', 'a.txt:data\r\nb/*.png:img\n');
    await page.click('#onefile-check');
    await page.click('#noconsole-check');
    await page.fill('#contents-dir', 'lib');
    await page.click('#clean-check');
    await page.fill('#splash-img-file', '/src/splash.png');
    await page.selectOption('#log-level', 'DEPRECATION');
    await page.selectOption('#debug', 'bootloader');
    const cfg = assertBuilderShape(await startRun(page, shell));
    assert.deepEqual(cfg, {
      script_file: '  /src/app main.py ',
      target_name: '',
      work_path: '/out/work',
      dist_path: '/out/dist',
      spec_path: '/out/spec',
      clean: true,
      log_level: 'DEPRECATION',
      one_file: false,
      contents_dir: 'lib',
      add_data: 'a.txt:data\nb/*.png:img\n',
      splash_img_file: '/src/splash.png',
      no_console: true,
      icon_file: '/src/app.ico',
      hidden_import_modules: 'requests,sys',
      debug: 'bootloader',
    });
  }));

test('fields of closed panels still go into the run', () =>
  withStartedPage({}, async ({ page, shell }) => {
    await page.evaluate(() => {
      document.getElementById('noconsole-check').checked = true;
      document.getElementById('debug').value = 'all';
    });
    const cfg = assertBuilderShape(await startRun(page, shell));
    assert.equal(await page.isHidden('#debug'), true);
    assert.equal(cfg.no_console, true);
    assert.equal(cfg.debug, 'all');
  }));

test('while a run is open the dialog shows the progress text and cannot be closed', () =>
  withStartedPage({}, async ({ page, shell }) => {
    await page.evaluate(() => {
      document.getElementById('info').textContent = 'the previous report';
    });
    await startRun(page, shell);
    await page.locator('#buildInfo.show').waitFor();
    assert.equal(await page.textContent('#info'), '正在打包，请稍后...');
    assert.equal(await page.isDisabled('#closeInfo'), true);
    await page.keyboard.press('Escape');
    await page.mouse.click(5, 5);
    await settle(page);
    await page.waitForTimeout(400);
    assert.equal(await page.isVisible('#buildInfo'), true, 'Escape and the backdrop leave it open');
    assert.equal(await page.locator('#buildInfo .btn-close').count(), 0);
  }));

test('the reply, or the prefixed reason, is shown as text and the dialog can then be closed', async (t) => {
  const cases = [
    { outcome: 'resolve', reply: 'dist: /srv/app\n<b>log</b>', shown: 'dist: /srv/app\n<b>log</b>' },
    {
      outcome: 'reject',
      reply: '未添加python脚本文件！',
      shown: '打包失败，原因（日志）如下：\n\n未添加python脚本文件！',
    },
  ];
  for (const c of cases) {
    await t.test(c.outcome, () =>
      withStartedPage({}, async ({ page, shell }) => {
        const call = await startRun(page, shell);
        await page.locator('#buildInfo.show').waitFor();
        await shell[c.outcome](call, c.reply);
        await page.locator('#closeInfo:enabled').waitFor();
        assert.equal(await page.textContent('#info'), c.shown);
        assert.equal(await page.locator('#info *').count(), 0);
        await page.click('#closeInfo');
        await page.locator('#buildInfo').waitFor({ state: 'hidden' });
        assert.equal(await page.textContent('#info'), c.shown, 'the report stays after closing');
        await startRun(page, shell, 1);
        assert.equal(await page.textContent('#info'), '正在打包，请稍后...');
        assert.equal(await page.isDisabled('#closeInfo'), true, 'each run disables the close button anew');
      }),
    );
  }
});

test('a long report scrolls inside the 200 pixel block', () =>
  withStartedPage({}, async ({ page, shell }) => {
    const call = await startRun(page, shell);
    await shell.resolve(call, Array.from({ length: 80 }, (_, i) => `line ${i}`).join('\n'));
    await page.locator('#closeInfo:enabled').waitFor();
    const box = await page.locator('#info').evaluate((el) => ({
      height: el.offsetHeight,
      scrolls: el.scrollHeight > el.clientHeight,
    }));
    assert.deepEqual(box, { height: 200, scrolls: true });
  }));

test('a probe that fails during a run disables the button; the run still reports', () =>
  withPage(async ({ page, shell }) => {
    await shell.resolve(await shell.command('get_current_dir'), '/srv/app');
    const python = await shell.command('get_python_version');
    const run = await startRun(page, shell);
    await shell.reject(python, '未检测到环境');
    await page.locator('#build:disabled').waitFor();
    await shell.resolve(run, 'done');
    await page.locator('#closeInfo:enabled').waitFor();
    assert.equal(await page.textContent('#info'), 'done');
    await page.click('#closeInfo');
    await page.locator('#buildInfo').waitFor({ state: 'hidden' });
    await page.click('#build', { force: true });
    await settle(page);
    assert.equal((await shell.calls()).filter((c) => c.name === 'build').length, 1);
    assert.equal(await page.isHidden('#buildInfo'), true);
  }));
