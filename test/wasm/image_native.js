'use strict';

// Run by image_interchange.test.js as a child process on the native build:
// reads the images that the WebAssembly build made (base64 lines on
// standard input, one per case of image_cases.js), and writes as JSON the
// images that the native build makes for the same cases, and the answers
// of the native Matchers loaded from the WebAssembly images.

const { Matcher } = require('../..');
const { cases, answers } = require('./image_cases');

const foreign = require('node:fs').readFileSync(0, 'utf8').trim().split('\n');
const report = cases().map(({ patterns, options, haystacks }, index) => {
  const loaded = Matcher.deserialize(Buffer.from(foreign[index], 'base64'));
  return {
    image: Buffer.from(new Matcher(patterns, options).serialize()).toString('base64'),
    answers: haystacks.map((haystack) => answers(loaded, haystack)),
  };
});
process.stdout.write(JSON.stringify(report));
