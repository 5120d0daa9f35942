// The simulator's sound during sync pulses, written from a worker of its own
// so that nothing the page does delays it. The browser takes the moment a
// block of samples reaches its encoder as the moment it was captured, so each
// 10 ms block is written the moment its last sample is due: the samples then
// leave the phone stamped with the times they stand for. Between pulses the
// sound is silence; a beep of the tone starts at the moment the page posts
// in the shared cell `beepAt` (microseconds since the epoch).
const RATE = 48000;
const BLOCK = 480;  // 10 ms
const BLOCK_MS = (BLOCK * 1000) / RATE;
// The Opus encoder looks this far ahead (6.5 ms at 48 kHz): a sound that
// starts at sample n is decoded from sample n + OPUS_LOOKAHEAD on. A beep
// starts that much early, so a receiver hears it at its flash.
const OPUS_LOOKAHEAD = 312;

onmessage = ({ data }) => {
  const { writable, beepAt, toneHz, beepMs } = data;
  const writer = writable.getWriter();
  const beepStart = new BigInt64Array(beepAt);
  const sleeper = new Int32Array(new SharedArrayBuffer(4));
  const start = performance.timeOrigin + performance.now();  // ms since the epoch of sample 0
  const beepSamples = Math.round((beepMs * RATE) / 1000);
  let written = 0;

  const blockOf = (first) => {
    const samples = new Float32Array(BLOCK);
    const at = Number(Atomics.load(beepStart, 0));
    if (at > 0) {
      const from = Math.round(((at / 1000 - start) * RATE) / 1000) - OPUS_LOOKAHEAD;
      for (let i = Math.max(0, from - first); i < BLOCK && first + i < from + beepSamples; i++) {
        samples[i] = Math.sin((2 * Math.PI * toneHz * (first + i)) / RATE);
      }
    }
    return samples;
  };

  // The worker sleeps until the next block is due (Atomics.wait wakes on
  // time, where timers run late), writes, and lets the writes go on through a
  // message to itself before sleeping again.
  const turn = new MessageChannel();
  const writeDue = () => {
    const dueMs = start + ((written + BLOCK) * 1000) / RATE;
    const waitMs = dueMs - (performance.timeOrigin + performance.now());
    if (waitMs > 0) Atomics.wait(sleeper, 0, 0, waitMs);
    // Every block that is due, the late ones too: the sound never falls behind.
    while (start + ((written + BLOCK) * 1000) / RATE <= performance.timeOrigin + performance.now()) {
      writer.write(new AudioData({
        format: 'f32-planar', sampleRate: RATE, numberOfFrames: BLOCK, numberOfChannels: 1,
        timestamp: Math.round((start - performance.timeOrigin + (written * 1000) / RATE) * 1000), data: blockOf(written),
      })).catch(() => {});
      written += BLOCK;
    }
    turn.port2.postMessage(null);
  };
  turn.port1.onmessage = writeDue;
  writeDue();
};
