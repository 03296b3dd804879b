import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { goToStep, launch, openPage, snapshot, summary } from '../support/setup_page.mjs';

let browser;
before(async () => (browser = await launch()));
after(async () => browser?.close());

const STEPS = [
  { label: 'STEP 1 OF 5', title: 'Welcome', progress: 20, steps: [0], back: false, skip: false, next: 'Continue' },
  { label: 'STEP 2 OF 5', title: 'Notifications', progress: 40, steps: [1], back: true, skip: true, next: 'Continue' },
  { label: 'STEP 3 OF 5', title: 'Microphone', progress: 60, steps: [2], back: true, skip: true, next: 'Continue' },
  { label: 'STEP 4 OF 5', title: 'Launch at Login', progress: 80, steps: [3], back: true, skip: true, next: 'Continue' },
  { label: 'STEP 5 OF 5', title: 'All Set', progress: 100, steps: [4], back: false, skip: false, next: 'Get Started' },
];

// The bar's width animates; wait until it has arrived.
async function settled(page) {
  await page.waitForFunction(() => !document.getAnimations().length);
  return snapshot(page);
}

describe('setup page navigation', () => {
  test('starts on the welcome step, as its markup already shows', async () => {
    const { page, pageErrors } = await openPage(browser);
    assert.equal(await page.title(), 'Zelk Solen \u2014 Setup');
    assert.equal(await page.getAttribute('html', 'lang'), 'en');
    assert.deepEqual(await snapshot(page), STEPS[0]);
    assert.equal(await page.textContent('#stepLabel'), 'Step 1 of 5', 'capitals come from the style');
    assert.equal(await page.$eval('#progressBar', (bar) => bar.style.width), '20%');
    assert.equal(await page.textContent('.welcome-title'), 'Welcome to Zelk Solen Desktop');
    assert.equal(
      await page.textContent('.welcome-sub'),
      "Let's set up notifications, microphone access, and startup preferences so you get the best experience."
    );
    const logo = await page.$eval('.logo-wrap img', (img) => ({
      alt: img.alt,
      src: img.src,
      size: [img.getBoundingClientRect().width, img.getBoundingClientRect().height],
      fit: getComputedStyle(img).objectFit,
    }));
    assert.deepEqual(logo, { alt: 'Zelk Solen', src: 'https://zelksolen.com/logo.png', size: [44, 44], fit: 'contain' });
    assert.deepEqual(pageErrors, []);
  });

  test('Continue walks the five steps and Back walks them back', async () => {
    const { page } = await openPage(browser, { notification: 'manual', microphone: 'manual' });
    for (let i = 1; i < 5; i++) {
      await page.click('#nextBtn');
      assert.deepEqual(await settled(page), STEPS[i], `after Continue to step ${i}`);
    }
    // Nothing was asked on the way, and every choice reads Skipped.
    assert.deepEqual(await page.evaluate(() => [window.__test.notificationCalls, window.__test.media.length]), [0, 0]);
    assert.deepEqual(
      (await summary(page)).map((row) => [row.label, row.status, row.icon, row.statusClass]),
      [
        ['Notifications', 'Skipped', 'skip-icon', 'status'],
        ['Microphone', 'Skipped', 'skip-icon', 'status'],
        ['Launch at Login', 'Skipped', 'skip-icon', 'status'],
      ]
    );

    const { page: second } = await openPage(browser);
    await goToStep(second, 3);
    for (let i = 2; i >= 0; i--) {
      await second.click('#backBtn');
      assert.deepEqual(await settled(second), STEPS[i], `after Back to step ${i}`);
    }
  });

  test('Skip does what Continue does and asks for nothing', async () => {
    const { page } = await openPage(browser, { notification: 'manual', microphone: 'manual' });
    await page.click('#nextBtn');
    for (let i = 2; i < 5; i++) {
      await page.click('#skipBtn');
      assert.deepEqual(await settled(page), STEPS[i]);
    }
    assert.deepEqual(await page.evaluate(() => [window.__test.notificationCalls, window.__test.media.length]), [0, 0]);
  });

  test('each step shows its own texts', async () => {
    const { page } = await openPage(browser);
    const texts = () =>
      page.evaluate(() => {
        const step = [...document.querySelectorAll('.step')].find((el) => !el.hidden);
        return step.innerText.split('\n').map((line) => line.trim()).filter(Boolean);
      });
    await goToStep(page, 1);
    assert.deepEqual(await texts(), [
      'Get notified about incoming calls, messages, and updates even when the app is minimized.',
      'Not yet enabled',
      'Enable Notifications',
    ]);
    await goToStep(page, 1);
    assert.deepEqual(await texts(), [
      'Microphone access is needed for voice calls, recording, and audio messages.',
      'Not yet allowed',
      'Allow Microphone',
    ]);
    await goToStep(page, 1);
    assert.deepEqual(await texts(), [
      'Start Zelk Solen automatically when you log in so you never miss a call.',
      'Launch at login',
      'Runs in the background when your computer starts.',
    ]);
    await goToStep(page, 1);
    const done = await texts();
    assert.equal(done[0], "You're all set! Here's a summary:");
    assert.equal(done.at(-1), 'You can change these anytime in your profile settings.');
  });

  test('Get Started closes the window, and only it does', async () => {
    const { page } = await openPage(browser, { openedByScript: true });
    let closed = false;
    page.on('close', () => (closed = true));
    await goToStep(page, 4);
    assert.equal(closed, false);
    assert.equal(await page.textContent('#nextBtn'), 'Get Started');
    await Promise.all([page.waitForEvent('close'), page.click('#nextBtn')]);
    assert.equal(closed, true);
  });
});
