// A conversion running when the window is closed or the program is asked to end: FFmpeg ends with
// the program and nothing is left under the output name but what stood there before. Each test
// runs a program of its own, so that the window it closes is the only one. Runs under a window
// manager, which closes a window as a person's click on its close button does.
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';
import {
  ffmpegsReading, generate, makeUser, processEnded, startConverting, startProgram, stopProgram,
  temporaryFiles, windowNamed, xdotool,
} from './program.mjs';

const user = makeUser('closing');
after(() => user.cleanup());

const endings = [
  {
    way: 'closing the window',
    async end(window) {
      await xdotool('windowactivate', '--sync', window);
      await xdotool('key', 'alt+F4');
    },
  },
  {
    way: 'asking the program to end',
    async end(_window, pid) {
      process.kill(pid, 'SIGTERM');
    },
  },
];

for (const { way, end } of endings) {
  test(`${way} mid-conversion leaves neither FFmpeg nor a partial file behind`, async () => {
    const session = await startProgram(user);
    try {
      const input = await generate(user, 'long tone.flac', ['-f', 'lavfi', '-i', 'sine=duration=1800']);
      const output = path.join(user.home, 'long tone.ogg');
      writeFileSync(output, 'an earlier conversion');
      await startConverting(session.driver,
        { screen: 'audio', prefix: 'audio-format-', format: 'ogg', input });
      assert.equal(ffmpegsReading(input).length, 1);
      assert.equal(temporaryFiles(user.home).length, 1);

      const window = await windowNamed('Corvelant');
      const pid = Number(await xdotool('getwindowpid', window));
      await end(window, pid);
      await processEnded(pid);
      assert.equal(ffmpegsReading(input).length, 0);
      assert.equal(readFileSync(output, 'utf8'), 'an earlier conversion');
      assert.deepEqual(temporaryFiles(user.home), []);
    } finally {
      // The program is gone; ending the session can only report that.
      await stopProgram(session).catch(() => {});
    }
  });
}
