// For it_web_panel.sh: a headless Chromium session on the web panel.
// Usage: LCX_BIN HOME_DIR SOURCE_DIR SHOTS_DIR
import { spawn, execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, rmdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

const [buildDir, home, src, shots] = process.argv.slice(2);
const bin = join(buildDir, 'lcx_web_test_server');
// The maker's command, as the maker issues a code for a machine.
const issue = (hwid) => execFileSync(join(buildDir, 'lcx_recovery_code'), [join(home, 'recovery.pem'), hwid])
  .toString().trim();
const fail = (m) => { console.error('FAIL: ' + m); process.exit(1); };
const check = (cond, m) => { if (!cond) fail(m); };
const config = () => readFileSync(join(home, 'Halvorix', 'lcx.cfg'), 'latin1');

// One copy of the server; resolves once it listens. `ended` settles when it exits.
function startServer(name) {
  return new Promise((resolve) => {
    const proc = spawn(bin, ['--port', '0', '--recovery-key', join(home, 'recovery.key')],
                       { stdio: ['ignore', 'pipe', 'inherit'] });
    let out = '';
    const ended = new Promise((r) => proc.on('exit', (code) => r(code)));
    const timer = setTimeout(() => fail(`${name}: no ready line in 10 s: ${out}`), 10000);
    proc.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/Web Admin ready -> http:\/\/127\.0\.0\.1:(\d+)\/  \(login: (\S+)\)/);
      if (m && !proc.ready) {
        proc.ready = true;
        clearTimeout(timer);
        resolve({ proc, base: `http://127.0.0.1:${m[1]}`, ended, output: () => out });
      }
    });
  });
}
async function ends(server, what) {
  const code = await Promise.race([server.ended, new Promise((r) => setTimeout(() => r('running'), 8000))]);
  check(code === 0 && server.output().includes('TEST: relaunch requested'),
        `${what}: the server did not ask for a relaunch (${code}): ${server.output()}`);
}

let server = await startServer('first');
const profile = mkdtempSync(join(tmpdir(), 'lcx-chromium-'));
const context = await chromium.launchPersistentContext(profile, {
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
         '--disable-component-update', '--disable-sync'],
  viewport: { width: 1280, height: 860 },
});
const page = context.pages()[0] ?? await context.newPage();
const dialogs = [];
// Counted once closed: a click while an alert is still open is lost.
page.on('dialog', async (d) => { const m = d.message(); await d.accept(); dialogs.push(m); });
// The message of the first alert after `seen` of them (answers arrive asynchronously).
async function dialogAfter(seen) {
  for (let i = 0; i < 100 && dialogs.length === seen; i++) await new Promise((r) => setTimeout(r, 50));
  check(dialogs.length > seen, `no alert within 5 s after ${JSON.stringify(dialogs)}; server: ${server.output()}`);
  return dialogs.at(-1);
}
const shot = (name, fullPage = false) => page.screenshot({ path: join(shots, name + '.png'), fullPage });
// Chromium reports a policy violation on the console; none may occur.
const violations = [];
page.on('console', (m) => { if (/Content Security Policy|Refused to/i.test(m.text())) violations.push(m.text()); });
// The first sign-in with admin / admin: the password page, its rules, the
// change; the server then ends asking for a relaunch and the next copy
// finds the session. Returns the next server.
async function changeFactoryPassword(server, newPass, name) {
  await page.waitForURL(server.base + '/password');
  // Every data route is closed until the change.
  const closed = await page.evaluate(async () => {
    const r = await fetch('/config.json');
    return [r.status, (await r.json()).password_change_required];
  });
  check(closed[0] === 403 && closed[1] === true, `config.json before the change: ${closed}`);
  await page.fill('#pass1', 'short');
  await page.fill('#pass2', 'short');
  await page.click('#save');
  await page.waitForFunction(() => document.getElementById('err').offsetParent !== null, null, { timeout: 5000 });
  await shot(`${name}-short`);
  await page.fill('#pass1', 'admin');
  await page.fill('#pass2', 'admin');
  await page.click('#save');
  await page.waitForFunction(() => /admin/.test(document.getElementById('err').textContent), null, { timeout: 5000 })
    .catch(() => fail('the factory password is not refused as the new one'));
  await page.fill('#pass1', newPass);
  await page.fill('#pass2', newPass);
  await page.click('#save');
  await ends(server, `${name}: password change`);
  await page.waitForFunction(() => document.getElementById('ok').offsetParent !== null, null, { timeout: 5000 });
  await shot(`${name}-done`);
  const lang = await page.evaluate(() => localStorage.getItem('lcx_lang'));
  const next = await startServer(`${name}: after the change`);
  // The next copy listens on another port, another origin for the stored language.
  await page.goto(next.base + '/login');
  await page.evaluate((l) => localStorage.setItem('lcx_lang', l), lang);
  const resp = await page.goto(next.base + '/');
  check(page.url() === next.base + '/' && resp.status() === 200, `${name}: panel after the change: ${page.url()}`);
  return next;
}
const text = (sel) => page.locator(sel).innerText();

try {
  // Login page: Arabic first, the machine identifier printed for recovery.
  let resp = await page.goto(server.base + '/login');
  check(resp.status() === 200, `GET /login: ${resp.status()}`);
  check(await page.getAttribute('html', 'dir') === 'rtl', 'the login page does not open right to left');
  check(!(await page.locator('#err').isVisible()), 'error box shown on a plain GET /login');
  const hwid = (await text('#hwid')).trim();
  check(/^[0-9a-f]{64}$/.test(hwid), `machine identifier "${hwid}"`);
  await shot('login-ar');

  // A wrong password: 401 with the error box.
  await page.fill('input[name=user]', 'admin');
  await page.fill('input[name=pass]', 'wrong');
  [resp] = await Promise.all([page.waitForResponse((r) => r.url().endsWith('/login')), page.click('#login')]);
  check(resp.status() === 401, `wrong login answered ${resp.status()}`);
  await page.waitForFunction(() => document.getElementById('err').offsetParent !== null, null, { timeout: 5000 });
  check(await page.locator('#err').isVisible(), 'no error box after a wrong login');
  await shot('login-ar-error');

  // English, remembered when the page is loaded again.
  await page.click('#lbtn');
  await page.goto(server.base + '/login');
  check(await page.getAttribute('html', 'dir') === 'ltr', 'English is not left to right after a reload');
  check(!(await page.locator('#err').isVisible()), 'error box shown on a plain GET /login');
  check((await text('#login')).trim() === 'Login', 'login button not in English');
  await page.click('#frgt');
  await shot('login-en');

  // The factory password: first its change (in English), then the panel,
  // its settings from /config.json, the preview.
  await page.fill('input[name=user]', 'admin');
  await page.fill('input[name=pass]', 'admin');
  await page.click('#login');
  server = await changeFactoryPassword(server, 'Fact0ry-gone', 'password-en');
  check(/^admin_pass = enc:/m.test(config()), 'the changed password is not stored protected');
  await page.waitForFunction(() => document.getElementById('ip').textContent.trim() === '127.0.0.1', null,
                             { timeout: 5000 });
  check((await text('#version')).trim() === '1.1', 'version');
  check((await text('#hwid')).trim() === hwid, 'machine identifier on the panel');
  check(await page.inputValue('#fps') === '10', 'fps not filled from the file');
  check(await page.inputValue('#device_name') === 'Lumicast', 'device name default');
  // Absent keys show the engine's values.
  for (const [id, want] of [['monitor', ''], ['push_url', ''], ['motion_sensitivity', '2'], ['motion_hold_s', '5']]) {
    check(await page.inputValue('#' + id) === want, `${id} shows "${await page.inputValue('#' + id)}", not "${want}"`);
  }
  await page.click('#nav-live');
  await page.waitForFunction(() => document.getElementById('prev').naturalWidth === 1280, null, { timeout: 5000 })
    .catch(() => fail('the preview is not a 1280-wide picture of the screen'));
  check((await text('#rtsp_main')).trim() === 'rtsp://127.0.0.1:8554/screenlive', 'main stream URL (the port the engine uses for the absent key)');
  // No producer runs beside this server: the screen reads as still.
  check((await text('#motionPill')).trim() === 'No motion', `motion state: ${await text('#motionPill')}`);
  await shot('admin-en-live');

  // Pause: the button posts on=0, the settings JSON reports it.
  await Promise.all([page.waitForResponse((r) => r.url().endsWith('/stream')), page.click('#streamBtn')]);
  const paused = await page.evaluate(async () => (await (await fetch('/config.json')).json()).paused);
  check(paused === 1, `paused after the stream button: ${paused}`);
  await page.click('#langbtn');
  check(await page.getAttribute('html', 'dir') === 'rtl', 'panel does not switch to Arabic');
  await page.waitForTimeout(1500);  // a preview of the paused card
  await shot('admin-ar-live-paused');

  // The log section shows the running log.
  await page.click('#nav-log');
  await page.waitForFunction(() => document.getElementById('logbox').textContent.includes('Web: stream STOPPED by admin'),
                             null, { timeout: 6000 }).catch(() => fail('the log does not show the pause'));
  await shot('admin-ar-log');

  // A save the server refuses shows its Arabic message; a good one is written.
  await page.click('#nav-video');
  await page.fill('#stream', 'bad.name');
  await page.click('#btn_save');
  await page.waitForFunction(() => document.getElementById('toast').textContent.includes('قيمة غير صالحة: stream'),
                             null, { timeout: 5000 }).catch(() => fail('no server message for a bad stream name'));
  await shot('admin-ar-save-error');
  check(!config().includes('bad.name'), 'a refused save reached the file');
  await page.fill('#stream', 'cam1');
  await page.click('#nav-net');
  await page.fill('#push_url', 'rtsp://pub:s3cret@relay/my cam');
  await page.click('#btn_save');
  await page.waitForFunction(() => document.getElementById('toast').textContent.includes('قيمة غير صالحة: push_url'),
                             null, { timeout: 5000 }).catch(() => fail('no server message for a bad push URL'));
  check(!config().includes('relay'), 'a refused push URL reached the file');
  await page.fill('#push_url', 'rtsp://pub:s3cret@relay.lan:8554/live');
  await shot('admin-ar-network');
  await page.click('#nav-video');
  await page.fill('#monitor', 'HDMI-1');
  await page.fill('#motion_sensitivity', '150');
  await page.locator('#motion_sensitivity').dispatchEvent('change');  // put back into 0..100 as the server would
  await page.fill('#motion_hold_s', '9');
  await page.fill('#fps', '25');
  await shot('admin-ar-video', true);
  await page.click('#nav-users');
  await page.fill('#admin_pass', 'N3w-pass');
  await page.fill('#admin_pass2', 'N3w-pass');
  // A name the desktop accepts saves from here too.
  await page.evaluate(() => { document.getElementById('device_name').value = 'كاميرا المكتب'; });
  // Apply & restart: save, then restart; the server ends asking for a relaunch.
  await page.click('#btn_apply');
  await ends(server, 'apply and restart');
  const saved = config();
  check(/^fps = 25\r$/m.test(saved) && /^stream = cam1\r$/m.test(saved), `saved file:\n${saved}`);
  check(/^admin_pass = enc:/m.test(saved), 'the new password is not stored protected');
  // The file had neither line: what the page showed, the engine's values, is what was saved.
  check(/^rtsp_port = 8554\r$/m.test(saved) && /^admin_user = admin\r$/m.test(saved), `absent keys saved as:\n${saved}`);
  check(Buffer.from(saved, 'latin1').toString('utf8').includes('device_name = كاميرا المكتب\r\n'),
        `Arabic device name not saved:\n${saved}`);
  check(/^monitor = HDMI-1\r$/m.test(saved) && /^push_url = rtsp:\/\/pub:s3cret@relay\.lan:8554\/live\r$/m.test(saved) &&
        /^motion_sensitivity = 100\r$/m.test(saved) && /^motion_hold_s = 9\r$/m.test(saved),
        `monitor, push URL and motion not saved:\n${saved}`);
  check(!server.output().includes('s3cret'), `the push password reached the log: ${server.output()}`);

  // The next copy restores the session: the panel opens without a login,
  // the saved settings show, the pause was not stored.
  server = await startServer('after restart');
  resp = await page.goto(server.base + '/');
  check(page.url() === server.base + '/' && resp.status() === 200, `panel after restart: ${page.url()} ${resp.status()}`);
  await page.waitForFunction(() => document.getElementById('fps').value === '25', null, { timeout: 5000 })
    .catch(() => fail('saved fps not shown after restart'));
  check(await page.inputValue('#push_url') === 'rtsp://pub:s3cret@relay.lan:8554/live' &&
        await page.inputValue('#monitor') === 'HDMI-1' && await page.inputValue('#motion_hold_s') === '9',
        'saved monitor, push URL or motion hold not shown after restart');
  await shot('admin-ar-after-restart');
  await page.click('#langbtn');
  await page.click('#nav-video');
  await shot('admin-en-video', true);
  await page.click('#nav-net');
  await shot('admin-en-network');
  await page.click('#langbtn');

  // Logout, then the new password works and the old one does not.
  await page.click('[data-i18n=logout]');
  await page.waitForURL(server.base + '/login');
  const login = (user, pass) => fetch(server.base + '/login', {
    method: 'POST', redirect: 'manual', body: `user=${user}&pass=${pass}`,
    headers: { 'Content-Type': 'application/x-www-form-urlencoded' } }).then((r) => r.status);
  check(await login('admin', 'admin') === 401, 'the old password still logs in');
  check(await login('admin', 'N3w-pass') === 302, 'the new password does not log in');

  // Forgotten password. A code for another machine is refused and counts as
  // a failed attempt; a damaged one too.
  const code = issue(hwid);
  const other = issue('0'.repeat(64));
  check(code !== other && /^[A-Za-z0-9+/]+=*$/.test(code), `maker codes: ${code} / ${other}`);
  const recover = (c) => fetch(server.base + '/recover', {
    method: 'POST', body: 'code=' + encodeURIComponent(c),
    headers: { 'Content-Type': 'application/x-www-form-urlencoded' } }).then((r) => r.status);
  await page.goto(server.base + '/login');
  await page.click('#frgt');
  await page.fill('#rcode', other);
  let seen = dialogs.length;
  await page.click('#rec_btn');
  check(await dialogAfter(seen) === 'كود الاسترجاع غير صحيح', `another machine's code: ${dialogs.at(-1)}`);
  await page.fill('#rcode', 'AAAA' + code.slice(4));
  seen = dialogs.length;
  await page.click('#rec_btn');
  check(await dialogAfter(seen) === 'كود الاسترجاع غير صحيح', `a damaged code: ${dialogs.at(-1)}`);
  for (let i = 0; i < 5; i++) check(await login('admin', 'guess' + i) === 401, `failure ${i + 3} not a 401`);
  check(await recover(other) === 400, 'the eighth failure is not a 400');
  check(await login('admin', 'N3w-pass') === 429, 'refused codes did not count towards the lock');
  check(await recover(code) === 429, 'recovery is not locked with the login');
  server.proc.kill();
  await server.ended;

  // The right code while the configuration cannot be written (a directory in
  // the way of its temporary; the tests run as root): the page says so and
  // the server goes on, with the file as it was.
  const cfgTmp = join(home, 'Halvorix', 'lcx.cfg.tmp');
  mkdirSync(cfgTmp);
  server = await startServer('unwritable configuration');
  const unchanged = config();
  await page.goto(server.base + '/login');
  await page.click('#frgt');
  await page.fill('#rcode', code);
  seen = dialogs.length;
  await page.click('#rec_btn');
  check((await dialogAfter(seen)).startsWith('تعذّر حفظ الاسترجاع'), `recovery that cannot write: ${dialogs.at(-1)}`);
  check(config() === unchanged && server.proc.exitCode === null, 'a recovery that could not write ended the server');
  check(server.output().includes('credentials not reset'), `no reason logged: ${server.output()}`);
  rmdirSync(cfgTmp);

  // The code issued for this machine resets to admin / admin.
  await page.fill('#rcode', code);
  seen = dialogs.length;
  await page.click('#rec_btn');
  check((await dialogAfter(seen)).startsWith('تم الاسترجاع'), `recovery alert: ${dialogs.at(-1)}`);
  await ends(server, 'recovery');
  check(/^admin_user = admin\r$/m.test(config()) && /^admin_pass = admin\r$/m.test(config()),
        `credentials not reset:\n${config()}`);

  // The recovered admin / admin is the factory password again: its change
  // (in Arabic) comes first. Then a factory reset that cannot write: the
  // panel shows the failure, no restart.
  server = await startServer('after recovery');
  await page.goto(server.base + '/login');
  await page.fill('input[name=user]', 'admin');
  await page.fill('input[name=pass]', 'admin');
  await page.click('#login');
  server = await changeFactoryPassword(server, 'ثاني-Pass2', 'password-ar');
  mkdirSync(cfgTmp);
  await page.click('#nav-restore');
  await page.fill('#rs_user', 'admin');
  await page.fill('#rs_pass', 'ثاني-Pass2');
  await Promise.all([page.waitForResponse((r) => r.url().endsWith('/restore')), page.click('#restore_btn')]);
  await page.waitForFunction(() => document.getElementById('toast').textContent.startsWith('تعذّرت الاستعادة'),
                             null, { timeout: 5000 }).catch(() => fail('no failure shown for a restore that cannot write'));
  await shot('admin-ar-restore-failed');
  await page.waitForTimeout(5000);  // the page would have gone to the restarted panel by now
  check(page.url() === server.base + '/' && server.proc.exitCode === null, 'a restore that could not write restarted');
  rmdirSync(cfgTmp);
  await page.click('[data-i18n=logout]');
  await page.waitForURL(server.base + '/login');

  // Eight failures lock even the right password out.
  for (let i = 0; i < 8; i++) check(await login('admin', 'guess' + i) === 401, `failure ${i + 1} not a 401`);
  check(await login('admin', encodeURIComponent('ثاني-Pass2')) === 429, 'no lock after eight failures');
  resp = await page.goto(server.base + '/login');
  await shot('login-ar-plain');
  server.proc.kill();
  check(violations.length === 0, `policy violations: ${violations.join(' | ')}`);
} finally {
  await context.close();
  rmSync(profile, { recursive: true, force: true });
  if (server.proc.exitCode === null) server.proc.kill();
}
console.log('web panel: all checks passed');
