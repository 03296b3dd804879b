// Opens the setup page in headless Chromium, with the web interfaces it asks for replaced by stubs whose
// answers each test chooses.
import { chromium } from 'playwright-core';
import { dirname, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
export const PAGE_URL = pathToFileURL(resolve(here, '../../../src/app/setup/setup.html')).href;

export const USER_AGENTS = {
  mac: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko)',
  windows: 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko)',
  linux: 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)',
};

export async function launch() {
  return chromium.launch({
    executablePath: process.env.ZS_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    // Playwright gives every launch a fresh profile directory of its own.
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
}

// Runs in the page before its own script. Each option picks how one interface answers:
//   notification: 'granted' | 'denied' | 'default' | 'reject' | 'throw' | 'missing' | 'manual'
//   microphone:   'granted' | 'NotAllowedError' | 'NotFoundError' | 'throw' | 'missing' | 'manual'
//   bridge:       undefined (no global object) | object of answers by command, an answer being a value,
//                 { reject: value } or 'manual'; or { shape: <any object> } to install that object as is
//   stubClose:    replace window.close by a recorder
function installStubs(options) {
  const test = (window.__test = {
    media: [],
    stoppedTracks: 0,
    notificationCalls: 0,
    closeCalls: 0,
    invokes: [],
    pending: { notification: [], microphone: [], bridge: [] },
  });
  const answer = (kind, mode, granted) => {
    if (mode === 'manual') return new Promise((resolve, reject) => test.pending[kind].push({ resolve, reject }));
    if (mode === 'throw') throw new Error(kind + ' interface broke');
    return granted(mode);
  };

  if (options.notification === 'missing') {
    delete window.Notification;
  } else if (options.notification) {
    window.Notification.requestPermission = () => {
      test.notificationCalls++;
      return answer('notification', options.notification, (mode) =>
        mode === 'reject' ? Promise.reject(new Error('refused')) : Promise.resolve(mode)
      );
    };
  }

  const fakeStream = () => ({
    getTracks: () => [0, 1].map(() => ({ stop: () => test.stoppedTracks++ })),
  });
  if (options.microphone === 'missing') {
    Object.defineProperty(Navigator.prototype, 'mediaDevices', { get: () => undefined, configurable: true });
  } else if (options.microphone) {
    const getUserMedia = (...args) => {
      test.media.push(args);
      return answer('microphone', options.microphone, (mode) =>
        mode === 'granted' ? Promise.resolve(fakeStream()) : Promise.reject(new DOMException('no', mode))
      );
    };
    Object.defineProperty(Navigator.prototype, 'mediaDevices', { get: () => ({ getUserMedia }), configurable: true });
  }

  if (options.bridge && 'shape' in options.bridge) {
    window.__ZS__ = options.bridge.shape;
  } else if (options.bridge) {
    window.__ZS__ = {
      core: {
        invoke(...args) {
          test.invokes.push(args);
          const reply = options.bridge[args[0]];
          if (reply === 'manual') return new Promise((resolve, reject) => test.pending.bridge.push({ resolve, reject }));
          if (reply && typeof reply === 'object' && 'reject' in reply) return Promise.reject(reply.reject);
          return Promise.resolve(reply);
        },
      },
    };
  }

  if (options.stubClose) window.close = () => test.closeCalls++;
}

// A fresh context and page on the setup page. Requests leave the machine never: the logo's is refused.
// With openedByScript the page is a window that another file page opened, as the browser lets a script
// close only such a window (or one with no history before it); the setup window is the latter.
export async function openPage(browser, options = {}) {
  const context = await browser.newContext({
    userAgent: options.userAgent ?? USER_AGENTS.linux,
    colorScheme: options.colorScheme ?? 'light',
    viewport: { width: 520, height: 580 },
  });
  await context.route(/^https?:/, (route) => route.abort());
  await context.addInitScript(installStubs, options);
  let page;
  if (options.openedByScript) {
    const opener = await context.newPage();
    await opener.goto(new URL('.', PAGE_URL).href);
    [page] = await Promise.all([opener.waitForEvent('popup'), opener.evaluate((url) => void window.open(url), PAGE_URL)]);
  } else {
    page = await context.newPage();
  }
  const consoleErrors = [];
  // The refused logo request is reported too; only the page's own messages count.
  page.on('console', (message) => {
    if (message.type() === 'error' && !message.text().startsWith('Failed to load resource')) consoleErrors.push(message.text());
  });
  const pageErrors = [];
  page.on('pageerror', (error) => pageErrors.push(String(error)));
  if (options.openedByScript) await page.waitForLoadState();
  else await page.goto(PAGE_URL, { waitUntil: 'domcontentloaded' });
  return { page, context, consoleErrors, pageErrors };
}

// What the user sees of the card at this moment.
export async function snapshot(page) {
  return page.evaluate(() => {
    const shown = (el) => el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden';
    const byId = (id) => document.getElementById(id);
    const track = document.querySelector('.progress').getBoundingClientRect().width;
    return {
      label: byId('stepLabel').innerText,
      title: byId('stepTitle').textContent,
      progress: Math.round((byId('progressBar').getBoundingClientRect().width / track) * 100),
      steps: [0, 1, 2, 3, 4].filter((i) => shown(byId('step' + i))),
      back: shown(byId('backBtn')),
      skip: shown(byId('skipBtn')),
      next: shown(byId('nextBtn')) ? byId('nextBtn').textContent : null,
    };
  });
}

export async function summary(page) {
  return page.$$eval('#summaryList .summary-item', (rows) =>
    rows.map((row) => ({
      icon: row.querySelector('svg').getAttribute('class'),
      label: row.querySelector('span').textContent,
      status: row.querySelector('.status').textContent,
      statusClass: row.querySelector('.status').className,
    }))
  );
}

export async function badge(page, prefix) {
  return page.evaluate((p) => {
    const el = document.getElementById(p + 'Badge');
    const hint = document.getElementById(p + 'Hint');
    const button = document.getElementById(p + 'Btn');
    return {
      className: el.className,
      nodes: [...el.childNodes].map((n) => (n.nodeType === 1 ? 'span.' + n.className : n.textContent)),
      buttonShown: button.getClientRects().length > 0,
      hint: hint.hidden ? null : hint.textContent,
    };
  }, prefix);
}

export async function goToStep(page, index) {
  for (let i = 0; i < index; i++) await page.click('#nextBtn');
}

// Waits for the page's microtasks and a frame, so answers already given have been rendered.
export async function settle(page) {
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))));
}
