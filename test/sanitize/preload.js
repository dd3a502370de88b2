'use strict';

// Preloaded by scripts/test-sanitize.js (node --require, passed on through
// NODE_OPTIONS to every node child process, and inherited by worker
// threads): whenever something loads the release module,
// build/multifind.node, this loads the sanitized build named by
// MULTIFIND_SANITIZED_MODULE (build/sanitize/multifind.node) instead. The
// tests and index.js stay as they are: the file name that node caches and
// reports is the release one; only the library behind it differs.

const path = require('node:path');

const release = path.join(__dirname, '..', '..', 'build', 'multifind.node');
const sanitized = process.env.MULTIFIND_SANITIZED_MODULE
  || path.join(__dirname, '..', '..', 'build', 'sanitize', 'multifind.node');

const dlopen = process.dlopen;
process.dlopen = function dlopenSanitized(module, filename, ...rest) {
  const target = path.resolve(String(filename)) === release ? sanitized : filename;
  return dlopen.call(this, module, target, ...rest);
};
