import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { badge, goToStep, launch, openPage, settle, summary, USER_AGENTS } from '../support/setup_page.mjs';

let browser;
before(async () => (browser = await launch()));
after(async () => browser?.close());

const GRANTED = (text) => ({
  className: 'badge badge-granted',
  nodes: ['span.dot dot-green', text],
  buttonShown: false,
  hint: null,
});
const DENIED = (hint) => ({ className: 'badge badge-denied', nodes: ['span.dot dot-red', 'Denied'], buttonShown: false, hint });
const LINUX_HINT = { notif: 'Enable in system settings.', mic: 'Enable microphone in system settings.' };

async function ask(options, step, button) {
  const opened = await openPage(browser, options);
  await goToStep(opened.page, step);
  await opened.page.click(button);
  await settle(opened.page);
  return opened;
}

describe('notification permission', () => {
  const cases = [
    ['granted', GRANTED('Enabled')],
    ['denied', DENIED(LINUX_HINT.notif)],
    ['default', DENIED(LINUX_HINT.notif)], // dismissed without a choice
    ['reject', DENIED(LINUX_HINT.notif)],
    ['throw', DENIED(LINUX_HINT.notif)],
    ['missing', DENIED(LINUX_HINT.notif)],
  ];
  for (const [answer, expected] of cases) {
    test(`answer ${answer}`, async () => {
      const { page, pageErrors } = await ask({ notification: answer }, 1, '#notifBtn');
      assert.deepEqual(await badge(page, 'notif'), expected);
      assert.deepEqual(pageErrors, []);
    });
  }

  test('a pending badge is left alone and the button stays for a second click', async () => {
    const { page } = await ask({ notification: 'manual' }, 1, '#notifBtn');
    const pending = { className: 'badge badge-pending', nodes: ['span.dot dot-gray', 'Not yet enabled'], buttonShown: true, hint: null };
    assert.deepEqual(await badge(page, 'notif'), pending);
    await page.click('#notifBtn');
    // The answer that comes last decides.
    await page.evaluate(() => window.__test.pending.notification[1].resolve('granted'));
    await settle(page);
    assert.deepEqual(await badge(page, 'notif'), GRANTED('Enabled'));
    await page.evaluate(() => window.__test.pending.notification[0].resolve('denied'));
    await settle(page);
    assert.deepEqual(await badge(page, 'notif'), DENIED(LINUX_HINT.notif));
  });
});

describe('microphone permission', () => {
  const cases = [
    ['granted', GRANTED('Allowed')],
    ['NotAllowedError', DENIED(LINUX_HINT.mic)],
    ['NotFoundError', DENIED(LINUX_HINT.mic)],
    ['throw', DENIED(LINUX_HINT.mic)],
    ['missing', DENIED(LINUX_HINT.mic)],
  ];
  for (const [answer, expected] of cases) {
    test(`answer ${answer}`, async () => {
      const { page } = await ask({ microphone: answer }, 2, '#micBtn');
      assert.deepEqual(await badge(page, 'mic'), expected);
    });
  }

  test('asks for audio alone and stops every track at once', async () => {
    const { page } = await ask({ microphone: 'granted' }, 2, '#micBtn');
    assert.deepEqual(await page.evaluate(() => window.__test.media), [[{ audio: true }]]);
    assert.equal(await page.evaluate(() => window.__test.stoppedTracks), 2);
  });
});

describe('hints by user agent', () => {
  const cases = [
    ['mac', USER_AGENTS.mac, 'Open System Settings > Notifications > Zelk Solen to enable.',
      'Open System Settings > Privacy & Security > Microphone and enable Zelk Solen.'],
    ['windows', USER_AGENTS.windows, 'Open Settings > System > Notifications to enable.',
      'Open Settings > Privacy > Microphone to allow.'],
    ['both, in any case', 'Mozilla/5.0 (wIN32; MAC-like)', 'Open System Settings > Notifications > Zelk Solen to enable.',
      'Open System Settings > Privacy & Security > Microphone and enable Zelk Solen.'],
    ['lower-case win', 'agent darwin', 'Open Settings > System > Notifications to enable.',
      'Open Settings > Privacy > Microphone to allow.'],
    ['neither', USER_AGENTS.linux, LINUX_HINT.notif, LINUX_HINT.mic],
  ];
  for (const [name, userAgent, notifHint, micHint] of cases) {
    test(name, async () => {
      const { page } = await ask({ userAgent, notification: 'denied', microphone: 'NotAllowedError' }, 1, '#notifBtn');
      await page.click('#nextBtn');
      await page.click('#micBtn');
      await settle(page);
      assert.equal((await badge(page, 'notif')).hint, notifHint);
      assert.equal((await badge(page, 'mic')).hint, micHint);
      // Plain text: the markup characters show as written.
      assert.equal(await page.$eval('#micHint', (hint) => hint.children.length), 0);
    });
  }
});

describe('answers across steps', () => {
  test('an answered step keeps its badge, and the summary counts only grants', async () => {
    const { page } = await ask({ notification: 'denied', microphone: 'granted' }, 1, '#notifBtn');
    await page.click('#nextBtn');
    await page.click('#micBtn');
    await settle(page);
    await page.click('#backBtn');
    assert.deepEqual(await badge(page, 'notif'), DENIED(LINUX_HINT.notif));
    await goToStep(page, 3);
    assert.deepEqual(
      (await summary(page)).map((row) => [row.label, row.status, row.icon, row.statusClass]),
      [
        ['Notifications', 'Skipped', 'skip-icon', 'status'],
        ['Microphone', 'Enabled', 'check-icon', 'status ok'],
        ['Launch at Login', 'Skipped', 'skip-icon', 'status'],
      ]
    );
  });

  test('a late answer updates its step but not a summary already shown', async () => {
    const { page } = await ask({ microphone: 'manual' }, 2, '#micBtn');
    await goToStep(page, 2);
    await page.evaluate(() => window.__test.pending.microphone[0].resolve({ getTracks: () => [] }));
    await settle(page);
    assert.deepEqual(await badge(page, 'mic'), GRANTED('Allowed'));
    assert.equal((await summary(page))[1].status, 'Skipped');
  });
});
