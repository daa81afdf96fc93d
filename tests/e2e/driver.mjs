// Starts WebKitWebDriver on a free port and opens a session on the program given as `binary`.
import { spawn } from 'node:child_process';
import { readFileSync, readdirSync, readlinkSync, realpathSync } from 'node:fs';
import net from 'node:net';
import { Builder } from 'selenium-webdriver';

async function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function waitForStatus(url, deadline) {
  for (;;) {
    try {
      const response = await fetch(`${url}/status`);
      if (response.ok) return;
    } catch {
      // not listening yet
    }
    if (performance.now() > deadline) throw new Error(`WebKitWebDriver did not answer at ${url}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// The processes whose environment holds `entry` (NAME=value).
export function processesWith(entry) {
  return readdirSync('/proc').filter((pid) => {
    if (!/^\d+$/.test(pid)) return false;
    try {
      return readFileSync(`/proc/${pid}/environ`, 'latin1').split('\0').includes(entry);
    } catch {
      return false; // ended meanwhile
    }
  });
}

// Waits up to `ms` milliseconds for those processes to end; gives the ones left.
async function processesEnd(entry, ms) {
  const deadline = performance.now() + ms;
  for (;;) {
    const left = processesWith(entry);
    if (!left.length || performance.now() > deadline) return left;
    await new Promise((r) => setTimeout(r, 100));
  }
}

// Ends what is left of a session after `ms` milliseconds. A program whose page has gone (its web
// process crashed) does not end by itself, and would keep the test run waiting on its output.
async function endSession(entry, ms) {
  const left = await processesEnd(entry, ms);
  for (const pid of left) {
    try {
      process.kill(Number(pid), 'SIGKILL');
    } catch {
      // ended meanwhile
    }
  }
  await processesEnd(entry, 10000);
  return left;
}

let sessions = 0;

// `env` is the environment of WebKitWebDriver and so of the program it starts; `command` names
// the driver itself (an absolute path when that environment's PATH cannot find it). stop() ends
// the session and waits until the program and every process it started have ended (WebKit's
// helper processes outlive the program by a moment, and hold its stored data until they end);
// what does not end by itself is killed, and stop() then fails.
export async function startSession(
  binary,
  { args = [], browserName = 'corvelant', env = process.env, command = 'WebKitWebDriver' } = {},
) {
  const port = await freePort();
  // Every process of this session inherits the tag, so their end can be waited for.
  const tag = `${process.pid}-${++sessions}`;
  const entry = `CORVELANT_E2E_SESSION=${tag}`;
  const driverProcess = spawn(command, [`--port=${port}`], {
    stdio: ['ignore', 'ignore', 'pipe'],
    env: { ...env, CORVELANT_E2E_SESSION: tag },
  });
  let driverLog = '';
  driverProcess.stderr.on('data', (d) => {
    driverLog += d;
  });
  const url = `http://127.0.0.1:${port}`;
  await waitForStatus(url, performance.now() + 30000);
  const capabilities = {
    browserName,
    'webkitgtk:browserOptions': { binary, args },
  };
  let driver;
  try {
    driver = await new Builder().usingServer(url).withCapabilities(capabilities).build();
  } catch (e) {
    driverProcess.kill();
    await endSession(entry, 0);
    throw new Error(`${e.message}\n${driverLog}`);
  }
  return {
    driver,
    // What the driver and the program have written to standard error so far.
    log: () => driverLog,
    // The web engine's page processes of this session (WebKitWebProcess), by pid.
    webProcesses: () =>
      processesWith(entry).filter((pid) => {
        try {
          return readFileSync(`/proc/${pid}/comm`, 'latin1').startsWith('WebKitWebProces');
        } catch {
          return false; // ended meanwhile
        }
      }),
    // `pageCrashed`: WebKitWebDriver ends its session by itself when the page's web process
    // dies, and leaves the program running; the program is then asked to end as the desktop
    // asks it (SIGTERM), and must end by itself.
    async stop({ pageCrashed = false } = {}) {
      let failure;
      if (pageCrashed) {
        for (const pid of processesWith(entry)) {
          try {
            if (readlinkSync(`/proc/${pid}/exe`) === realpathSync(binary)) {
              process.kill(Number(pid), 'SIGTERM');
            }
          } catch {
            // ended meanwhile
          }
        }
      } else {
        try {
          await driver.quit();
        } catch (error) {
          failure = error;
        }
      }
      driverProcess.kill();
      // After a failed quit the program will not end by itself.
      const left = await endSession(entry, failure ? 0 : 60000);
      // What the driver and the program wrote is the only trace of a program that crashed or hung.
      const log = driverLog.slice(-8000);
      if (failure) throw new Error(`${failure.message}\n${log}`, { cause: failure });
      if (left.length) {
        throw new Error(`the session's processes did not end by themselves: ${left}\n${log}`);
      }
    },
  };
}

// Runs `body` in the page as an async function and gives back what it returns or throws.
export async function inPage(driver, body, ...args) {
  const outcome = await driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const args = Array.prototype.slice.call(arguments, 0, -1);
     (${body})(...args).then(
       (value) => done({ ok: true, value }),
       (error) => done({ ok: false, error: error instanceof Error ? 'Error: ' + error.message : error }));`,
    ...args,
  );
  return outcome;
}
