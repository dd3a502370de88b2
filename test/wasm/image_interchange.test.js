'use strict';

// Serialized Matchers move between the native and the WebAssembly builds:
// run on the WebAssembly build (npm run test:wasm), this test has the
// native build (a child process, image_native.js) serialize the same cases
// (image_cases.js) and load the WebAssembly build's images. The two builds
// write the same bytes, whatever the width of size_t (but for the filters
// that the native build chooses by CPU), and a Matcher loaded from the other
// build's image answers as the one that made it.

const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const { Matcher } = require('../..');
const { cases, answers } = require('./image_cases');

test('images are the same bytes in both builds, and each build loads the other\'s', () => {
  const list = cases();
  const made = list.map(({ patterns, options }) => new Matcher(patterns, options));
  const images = made.map((matcher) => Buffer.from(matcher.serialize()).toString('base64'));
  const child = spawnSync(process.execPath, [path.join(__dirname, 'image_native.js')], {
    input: images.join('\n'), encoding: 'utf8', maxBuffer: 1 << 28,
  });
  assert.equal(child.status, 0, child.stderr);
  const report = JSON.parse(child.stdout);
  assert.equal(report.length, list.length);
  list.forEach(({ options, haystacks }, index) => {
    const label = `case ${index} ${JSON.stringify(options)}`;
    // Only a CPU-chosen filter (the pair prefilter, built where AVX2 runs)
    // may make the native image differ.
    if (!list[index].cpuDependent) assert.equal(report[index].image, images[index], `${label}: the native image differs`);
    const loaded = Matcher.deserialize(Buffer.from(report[index].image, 'base64'));
    haystacks.forEach((haystack, h) => {
      const expected = answers(made[index], haystack);
      assert.deepEqual(answers(loaded, haystack), expected, `${label}, haystack ${h}: native image loaded here`);
      assert.deepEqual(report[index].answers[h], expected, `${label}, haystack ${h}: this image loaded natively`);
    });
  });
});
