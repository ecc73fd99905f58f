// Messages of the page's own script that the shell cannot read as a call (nested too deeply, a
// lone surrogate) get no answer and their reason on the page's console; deep nesting within the
// limit is read as usual. Either way they are not taken for a foreign caller.

import assert from 'node:assert/strict';
import { test } from 'node:test';

import { windowForTheFile } from './harness.mjs';

const win = windowForTheFile();

// Page-side helpers: `nest(n)` is n arrays, one inside the other; `record(fields)` the page's
// record with a script; `outcome(call)` settles a call, or tells that it got no answer once the
// shell's console report has come and a later call has made its round trip.
const helpers = `
  const nest = (n) => { let value = []; for (let i = 1; i < n; i++) value = [value]; return value; };
  const record = (fields) => ({ script_file: 'app.py', target_name: '', work_path: '',
    dist_path: '/out', spec_path: '', clean: false, log_level: '', one_file: false,
    contents_dir: '', add_data: '', splash_img_file: '', no_console: false, icon_file: '',
    hidden_import_modules: '', debug: '', ...fields });
  const outcome = async (call) => {
    const errorsBefore = window.errors.length;
    let settled;
    call.then((v) => { settled = ['resolved', v]; }, (e) => { settled = ['rejected', e]; });
    for (;;) {
      if (settled) return settled;
      if (window.errors.length > errorsBefore) {
        await shellApi.appVersion();
        return settled ?? ['no answer', window.errors[window.errors.length - 1]];
      }
      await new Promise((resolve) => setTimeout(resolve, 10));
    }
  };`;

const unreadable = /^the shell could not read a message of the page: /;
const refusal = /refused a call/;

test('the page\'s own messages get the answer or the silence their content calls for', async () => {
  const cases = [
    // [what, page expression of the call, expected outcome, expected text (or pattern)]
    ['31 levels in get_current_dir\'s arguments', 'shellApi.callCommand("get_current_dir", { x: nest(31) })',
      'resolved', process.cwd()],
    ['128 levels counted from the argument object', 'shellApi.callCommand("get_current_dir", { x: nest(127) })',
      'resolved', process.cwd()],
    ['129 levels counted from the argument object', 'shellApi.callCommand("get_current_dir", { x: nest(128) })',
      'no answer', unreadable],
    ['200 levels in get_current_dir\'s arguments', 'shellApi.callCommand("get_current_dir", { x: nest(200) })',
      'no answer', unreadable],
    ['29 levels in an ignored member of cfg', 'shellApi.callCommand("build", { cfg: record({ extra: nest(29) }) })',
      'resolved', /^打包成功!\n\n位置： \/out\n\n/],
    ['40 levels in an ignored member of cfg', 'shellApi.callCommand("build", { cfg: record({ extra: nest(40) }) })',
      'resolved', /^打包成功!\n\n位置： \/out\n\n/],
    ['200 levels in an ignored member of cfg', 'shellApi.callCommand("build", { cfg: record({ extra: nest(200) }) })',
      'no answer', unreadable],
    ['cfg itself 40 levels deep', 'shellApi.callCommand("build", { cfg: nest(40) })',
      'rejected', 'invalid args `cfg` for command `build`: invalid type: sequence, expected a string'],
    ['cfg itself 200 levels deep', 'shellApi.callCommand("build", { cfg: nest(200) })',
      'no answer', unreadable],
    ['a lone surrogate in an ignored member', 'shellApi.callCommand("build", { cfg: record({ extra: "\\ud800" }) })',
      'no answer', unreadable],
    ['a lone surrogate as script_file', 'shellApi.callCommand("build", { cfg: record({ script_file: "a\\udc00.py" }) })',
      'no answer', unreadable],
    ['a lone surrogate in an ignored argument', 'shellApi.callCommand("get_python_version", { x: "\\ud800" })',
      'no answer', unreadable],
  ];
  for (const [what, call, how, text] of cases) {
    const [outcome, value] = await win.session.run(`${helpers} return await outcome(${call});`);
    assert.equal(outcome, how, `${what}: ${value}`);
    if (text instanceof RegExp) assert.match(value, text, what);
    else assert.equal(value, text, what);
    assert.doesNotMatch(String(value), refusal, what);
  }
  // The page is served as before.
  assert.equal(await win.session.run('return await shellApi.appVersion()'), '1.0.1');
});
