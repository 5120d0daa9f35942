// Runs an ONNX model with ONNX Runtime for Node as a yardstick for the
// segmentation benchmark. Arguments: the folder onnxruntime-node is installed
// in, the model, the thread count and the input shape (e.g. 1,3,256,256).
// Prints "ready" once the session is warm, then answers every "run" line on
// standard input with the milliseconds one inference took.
'use strict';
const path = require('node:path');
const readline = require('node:readline');

async function main() {
  const [moduleDir, model, threads, shape] = process.argv.slice(2);
  const ort = require(path.resolve(moduleDir, 'node_modules', 'onnxruntime-node'));
  const session = await ort.InferenceSession.create(model, {
    intraOpNumThreads: Number(threads),
    interOpNumThreads: 1,
    executionMode: 'sequential',
    graphOptimizationLevel: 'all',
    // Its threads spin between operators, as ours do, but stop when a run
    // returns: left spinning they would take cores from the side timed next.
    extra: { session: { force_spinning_stop: '1' } },
  });
  const dims = shape.split(',').map(Number);
  const data = new Float32Array(dims.reduce((a, b) => a * b, 1));
  for (let i = 0; i < data.length; ++i) data[i] = ((i * 7919) % 256) / 255;
  const feeds = { [session.inputNames[0]]: new ort.Tensor('float32', data, dims) };
  await session.run(feeds);  // the first run allocates
  process.stdout.write('ready\n');
  for await (const line of readline.createInterface({ input: process.stdin })) {
    if (line.trim() !== 'run') continue;
    const start = process.hrtime.bigint();
    await session.run(feeds);
    const ms = Number(process.hrtime.bigint() - start) / 1e6;
    process.stdout.write(ms.toFixed(4) + '\n');
  }
}

main().catch((error) => {
  process.stdout.write('error ' + String(error && error.message ? error.message : error).replace(/\n/g, ' ') + '\n');
  process.exit(1);
});
