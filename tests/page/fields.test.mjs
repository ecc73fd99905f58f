// The form's own behaviour: the six pickers, the folder menu, the length limits and the
// suppressed context menu.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useServedPage, settle } from './helpers.mjs';

const withPage = useServedPage();

function withStartedPage(body) {
  return withPage(async (opened) => {
    await opened.shell.startUp({ dir: '/srv/app' });
    await opened.page.locator('#pyinstaller-version.text-success').waitFor();
    await body(opened);
  });
}

const value = (page, id) => page.locator(`#${id}`).inputValue();
const folders = async (page) => ({
  target: await value(page, 'target-path'),
  work: await value(page, 'work-path'),
  spec: await value(page, 'spec-path'),
});

const FOLDER_TITLE = '选择要保存的位置';
const PICKERS = [
  { field: 'py-file', panel: 'basic-config', title: '选择程序启动文件', filter: ['Python脚本', 'py'] },
  { field: 'icon-file', panel: 'basic-config', title: '选择一个图标', filter: ['Icon', 'ico'] },
  { field: 'splash-img-file', panel: 'splash-config', title: '选择一张图片', filter: ['PNG格式', 'png'] },
  { field: 'target-path', panel: 'basic-config', title: FOLDER_TITLE },
  { field: 'work-path', panel: 'basic-config', title: FOLDER_TITLE },
  { field: 'spec-path', panel: 'basic-config', title: FOLDER_TITLE },
];

// The settings a picker must hand to the dialog, given the field's text at the click.
function expectedOptions(picker, current) {
  if (picker.filter) {
    const [name, extension] = picker.filter;
    return {
      title: picker.title,
      directory: false,
      multiple: false,
      filters: [{ name, extensions: [extension] }],
    };
  }
  return { title: picker.title, directory: true, multiple: false, defaultPath: current };
}

async function openPanel(page, panel) {
  if (panel === 'basic-config') return;
  await page.click(`[data-bs-target="#${panel}"]`);
  await page.locator(`#${panel}.show`).waitFor();
}

test('each picker passes its settings, writes the chosen path, and keeps typed text on cancel', async (t) => {
  for (const picker of PICKERS) {
    await t.test(picker.field, () =>
      withStartedPage(async ({ page, shell }) => {
        await openPanel(page, picker.panel);
        const others = await folders(page);
        for (const [nth, typed] of [[0, ''], [1, 'typed by hand']]) {
          await page.fill(`#${picker.field}`, typed);
          await page.click(`#btn-select-${picker.field}`);
          const call = await shell.waitFor('openDialog', undefined, nth);
          assert.equal(call.argCount, 1);
          assert.deepEqual(call.args, expectedOptions(picker, typed));
          assert.deepEqual(Object.keys(call.args), Object.keys(expectedOptions(picker, typed)));
          await shell.resolve(call, null);
          await settle(page);
          assert.equal(await value(page, picker.field), typed, 'a cancelled picker changes nothing');
        }
        await page.click(`#btn-select-${picker.field}`);
        await shell.resolve(await shell.waitFor('openDialog', undefined, 2), '/picked/there');
        await page.waitForFunction(
          (id) => document.getElementById(id).value === '/picked/there',
          picker.field,
        );
        for (const [key, id] of [['target', 'target-path'], ['work', 'work-path'], ['spec', 'spec-path']]) {
          if (id !== picker.field) assert.equal(await value(page, id), others[key], `${id} is left alone`);
        }
      }),
    );
  }
});

test('a picker whose dialog fails leaves its field as it was', () =>
  withStartedPage(async ({ page, shell }) => {
    await page.fill('#py-file', 'kept.py');
    await page.click('#btn-select-py-file');
    await shell.reject(await shell.waitFor('openDialog'), 'invalid path');
    await settle(page);
    assert.equal(await value(page, 'py-file'), 'kept.py');
  }));

test('"应用到其它设置" derives the temporary and .spec folders from the target folder', async (t) => {
  for (const target of ['/out/dist', '']) {
    await t.test(JSON.stringify(target), () =>
      withStartedPage(async ({ page }) => {
        await page.fill('#target-path', target);
        await page.click('#b3 .dropdown-toggle');
        await page.click('#set-default-others-path');
        assert.deepEqual(await folders(page), { target, work: `${target}/build`, spec: target });
        assert.doesNotMatch(page.url(), /#/, 'the menu link does not navigate');
      }),
    );
  }
});

test('"使用默认位置" puts the start-up directory back into the target folder only', () =>
  withStartedPage(async ({ page }) => {
    await page.fill('#target-path', '/elsewhere');
    await page.fill('#work-path', '/w');
    await page.click('#b3 .dropdown-toggle');
    await page.click('#set-default-target-path');
    assert.deepEqual(await folders(page), { target: '/srv/app', work: '/w', spec: '/srv/app' });
    assert.doesNotMatch(page.url(), /#/);
  }));

test('"使用默认位置" before the start-up directory is known leaves the target folder alone', () =>
  withPage(async ({ page }) => {
    await page.fill('#target-path', '/typed');
    await page.click('#b3 .dropdown-toggle');
    await page.click('#set-default-target-path');
    assert.equal(await value(page, 'target-path'), '/typed');
  }));

test('the name and contents folder keep at most 32 characters; other fields take any length', async (t) => {
  const long = 'abcdefghij'.repeat(5);
  const cases = [
    { id: 'out-filename', panel: 'basic-config', limit: 32 },
    { id: 'contents-dir', panel: 'advanced-config', limit: 32 },
    { id: 'py-file', panel: 'basic-config', limit: Infinity },
    { id: 'add-data', panel: 'advanced-config', limit: Infinity },
  ];
  await withStartedPage(async ({ page }) => {
    await openPanel(page, 'advanced-config');
    for (const c of cases) {
      await t.test(c.id, async () => {
        const kept = long.slice(0, c.limit);
        await page.fill(`#${c.id}`, '');
        await page.click(`#${c.id}`);
        await page.keyboard.type(long);
        assert.equal(await value(page, c.id), kept, 'typed');
        await page.fill(`#${c.id}`, '');
        await page.keyboard.insertText(long);
        assert.equal(await value(page, c.id), kept, 'pasted');
      });
    }
  });
});

test('the context menu is cancelled everywhere, text fields included', () =>
  withStartedPage(async ({ page }) => {
    await page.evaluate(() => {
      window.__menus = [];
      window.addEventListener('contextmenu', (e) => window.__menus.push(e.defaultPrevented));
    });
    for (const target of ['#py-file', '#build', 'body', '#b1-help']) {
      await page.click(target, { button: 'right' });
    }
    assert.deepEqual(await page.evaluate(() => window.__menus), [true, true, true, true]);
  }));
