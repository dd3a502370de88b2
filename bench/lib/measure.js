'use strict';

// Timing of the engines of one workload row, interleaved.
//
// Each engine is first called once (its result becomes the digest that the
// match check uses) and its time per call is estimated. A sample is then a
// fixed number of back-to-back calls, chosen so that one sample lasts about
// `sampleMs`; an engine whose single call already takes `keepColdMs` or more
// makes one call per sample, and its first call counts as its first sample.
// The rounds alternate between the engines, with the order rotated every
// round, so that a slow drift of the machine touches every engine alike. An
// engine gets `rounds` samples, fewer when that would exceed `budgetMs`, but
// never fewer than `minRounds`. The figure is the median sample.
//
// A full garbage collection runs before every sample (outside the timed
// region), so that one engine's garbage is not collected on another's time.

const v8 = require('node:v8');
const vm = require('node:vm');

v8.setFlagsFromString('--expose-gc');
const collectGarbage = typeof globalThis.gc === 'function' ? globalThis.gc : vm.runInNewContext('gc');

let sink;

const now = () => process.hrtime.bigint();
const msSince = (t0) => Number(process.hrtime.bigint() - t0) / 1e6;

async function callOnce(engine) {
  return engine.isAsync ? await engine.call() : engine.call();
}

async function timeCalls(engine, n) {
  const t0 = now();
  if (engine.isAsync) {
    for (let i = 0; i < n; i++) sink = await engine.call();
  } else {
    for (let i = 0; i < n; i++) sink = engine.call();
  }
  return msSince(t0);
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

const clamp = (value, low, high) => Math.min(Math.max(value, low), high);

async function calibrate(engine, config) {
  collectGarbage();
  const t0 = now();
  const result = await callOnce(engine);
  const first = msSince(t0);
  engine.digest = engine.summarize(result);
  engine.samples = [];
  if (first >= config.keepColdMs) {
    engine.calls = 1;
    engine.samples.push(first);
    engine.estimate = first;
  } else {
    let calls = 0;
    const t1 = now();
    do {
      sink = await callOnce(engine);
      calls++;
    } while (msSince(t1) < config.sampleMs / 4);
    engine.estimate = msSince(t1) / calls;
    engine.calls = Math.max(1, Math.round(config.sampleMs / engine.estimate));
  }
  engine.rounds = clamp(Math.floor(config.budgetMs / (engine.calls * engine.estimate)), config.minRounds, config.rounds);
}

// Fills engine.samples (ms per call), engine.median, engine.digest; an engine
// that throws gets engine.error instead.
async function measureEngines(engines, config) {
  for (const engine of engines) {
    try {
      await calibrate(engine, config);
    } catch (error) {
      engine.error = String(error && error.message ? error.message : error);
    }
  }
  const live = engines.filter((engine) => !engine.error);
  const rounds = Math.max(0, ...live.map((engine) => engine.rounds));
  for (let round = 0; round < rounds; round++) {
    for (let k = 0; k < live.length; k++) {
      const engine = live[(k + round) % live.length];
      if (engine.error || engine.samples.length >= engine.rounds) continue;
      collectGarbage();
      try {
        engine.samples.push((await timeCalls(engine, engine.calls)) / engine.calls);
      } catch (error) {
        engine.error = String(error && error.message ? error.message : error);
      }
    }
  }
  for (const engine of live) {
    if (!engine.error) engine.median = median(engine.samples);
  }
  sink = undefined;
}

module.exports = { measureEngines, median, collectGarbage, msSince, now };
