#!/usr/bin/env node
// Runs the phone simulator page in Chromium (headless unless --headed) and
// connects it to an Omvia receiver. Every event of the page is written to
// stdout as one JSON line; every JSON line read from stdin is a command for
// the page ({"cmd":"bye"}, {"cmd":"reoffer"}, {"cmd":"restart"},
// {"cmd":"resize","width":W,"height":H}, {"cmd":"state"},
// {"cmd":"frameTime","counter":N}, {"cmd":"flash","colors":[...]},
// {"cmd":"senderStats"}, {"cmd":"timeline"}, {"cmd":"send","message":{...}}), answered
// with {"event":"result",...}. The simulator stops when stdin closes, on
// SIGINT/SIGTERM, or after --timeout seconds.
import { chromium } from 'playwright-core';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';

// The page is served under an origin of its own, which cannot belong to any
// real web site. Browsers send their page's origin with every WebSocket, and
// a receiver refuses web pages unless their origin is in its
// "allowedOrigins" preference: a receiver that the simulator should reach
// lists this one.
const PAGE_ORIGIN = 'http://phone-sim.omvia.invalid';
const PAGE_FILES = ['phone.html', 'phone.js'];

const USAGE = `usage: launch.mjs --url ws://HOST:PORT/ws [--pin 123456] [--codec h264|vp8|hevc]
  [--width 640] [--height 360] [--fps 30] [--color '#20a040'] [--tone 440] [--pulse-every MS]
  [--name NAME] [--device-id ID] [--platform android|ios|other] [--model MODEL]
  [--transport wifi|usb|hotspot] [--caps JSON] [--lenses JSON]
  [--noise] [--no-rtx] [--no-capture-times] [--max-bitrate KBPS] [--timeout SECONDS] [--chromium PATH] [--headed]`;

function parseArguments(argv) {
  const options = { chromium: process.env.CHROMIUM || '/usr/bin/chromium', headed: false, timeout: 0, page: {} };
  const pageKeys = {
    '--url': ['url', String],
    '--pin': ['pin', String],
    '--codec': ['codec', (v) => v.toLowerCase()],
    '--width': ['width', Number],
    '--height': ['height', Number],
    '--fps': ['fps', Number],
    '--color': ['color', String],
    '--tone': ['toneHz', Number],
    '--pulse-every': ['pulseEveryMs', Number],
    '--name': ['name', String],
    '--device-id': ['deviceId', String],
    '--platform': ['platform', String],
    '--model': ['model', String],
    '--transport': ['transport', String],
    '--caps': ['caps', JSON.parse],
    '--lenses': ['lenses', JSON.parse],
    '--max-bitrate': ['maxBitrateKbps', Number],
  };
  for (let i = 0; i < argv.length; i++) {
    const flag = argv[i];
    if (flag === '--headed') {
      options.headed = true;
      continue;
    }
    if (flag === '--noise') {
      options.page.noise = true;
      continue;
    }
    if (flag === '--no-rtx') {
      options.page.rtx = false;
      continue;
    }
    if (flag === '--no-capture-times') {
      options.page.captureTimes = false;
      continue;
    }
    if (flag === '--help' || flag === '-h') {
      console.log(USAGE);
      process.exit(0);
    }
    const value = argv[++i];
    if (value === undefined) throw new Error(`${flag} needs a value`);
    if (flag === '--timeout') options.timeout = Number(value);
    else if (flag === '--chromium') options.chromium = value;
    else if (pageKeys[flag]) {
      const [key, convert] = pageKeys[flag];
      options.page[key] = convert(value);
      if (typeof options.page[key] === 'number' && !Number.isFinite(options.page[key])) {
        throw new Error(`${flag} needs a number`);
      }
    } else throw new Error(`unknown option ${flag}`);
  }
  if (!options.page.url) throw new Error('--url is required');
  if (!['h264', 'vp8', 'hevc', undefined].includes(options.page.codec)) throw new Error('--codec must be h264, vp8 or hevc');
  return options;
}

function emit(event) {
  process.stdout.write(`${JSON.stringify(event)}\n`);
}

async function main() {
  let options;
  try {
    options = parseArguments(process.argv.slice(2));
  } catch (error) {
    console.error(`${error.message}\n${USAGE}`);
    process.exit(2);
  }

  const profile = mkdtempSync(path.join(tmpdir(), 'omvia-phone-sim-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: options.chromium,
    headless: !options.headed,
    args: [
      '--no-sandbox',
      '--allow-loopback-in-peer-connection',
      '--use-fake-ui-for-media-stream',
      '--use-fake-device-for-media-stream=fps=30',
      '--autoplay-policy=no-user-gesture-required',
      // Host candidates with real addresses instead of mDNS names, which the
      // receiver's ICE agent cannot resolve; and no local network access
      // checks, which keep pages of web origins away from the receiver.
      '--disable-features=WebRtcHideLocalIpsWithMdns,LocalNetworkAccessChecks',
      // The page's own origin counts as secure, as a local file would.
      `--unsafely-treat-insecure-origin-as-secure=${PAGE_ORIGIN}`,
    ],
  });

  let stopping = false;
  async function stop(code) {
    if (stopping) return;
    stopping = true;
    try {
      await context.close();
    } catch {
      // the browser is already gone
    }
    rmSync(profile, { recursive: true, force: true });
    process.exit(code);
  }
  process.on('SIGINT', () => stop(0));
  process.on('SIGTERM', () => stop(0));
  if (options.timeout > 0) setTimeout(() => stop(0), options.timeout * 1000).unref();

  const page = await context.newPage();
  page.on('console', (message) => process.stderr.write(`[page] ${message.text()}\n`));
  page.on('pageerror', (error) => emit({ event: 'error', message: String(error) }));
  await page.exposeFunction('omviaReport', (event) => emit(event));
  const here = path.dirname(fileURLToPath(import.meta.url));
  await context.route(`${PAGE_ORIGIN}/**`, (route) => {
    const file = new URL(route.request().url()).pathname.slice(1);
    if (!PAGE_FILES.includes(file)) return route.fulfill({ status: 404 });
    return route.fulfill({ path: path.join(here, file) });
  });
  const url = new URL(`${PAGE_ORIGIN}/phone.html`);
  url.searchParams.set('config', JSON.stringify(options.page));
  await page.goto(url.href);

  const commands = readline.createInterface({ input: process.stdin });
  commands.on('line', async (line) => {
    if (!line.trim()) return;
    try {
      const cmd = JSON.parse(line);
      const value = await page.evaluate((c) => window.phone.command(c), cmd);
      emit({ event: 'result', cmd: cmd.cmd, value });
    } catch (error) {
      emit({ event: 'result', error: String(error.message || error) });
    }
  });
  commands.on('close', () => stop(0));
}

main().catch((error) => {
  console.error(`omvia-phone-sim: ${error.message}`);
  process.exit(1);
});
