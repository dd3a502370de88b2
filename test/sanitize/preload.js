'use strict';

// Preloaded by scripts/test-sanitize.js (node --require, passed on through
// NODE_OPTIONS to every node child process, and inherited by worker
// threads): whenever something loads a release module,
// build/Release/multifind.node or matcher.node, this loads the sanitized
// build of the same name from the directory of MULTIFIND_SANITIZED_MODULE
// (build/sanitize/multifind.node) instead. The tests and index.js stay as
// they are: the file name that node caches and reports is the release one;
// only the library behind it differs.

const path = require('node:path');

const releaseDir = path.join(__dirname, '..', '..', 'build', 'Release');
const sanitizedDir = path.dirname(process.env.MULTIFIND_SANITIZED_MODULE
  || path.join(releaseDir, '..', 'sanitize', 'multifind.node'));
const modules = new Set(['multifind.node', 'matcher.node']);

const dlopen = process.dlopen;
process.dlopen = function dlopenSanitized(module, filename, ...rest) {
  const resolved = path.resolve(String(filename));
  const name = path.basename(resolved);
  const target = path.dirname(resolved) === releaseDir && modules.has(name) ? path.join(sanitizedDir, name) : filename;
  return dlopen.call(this, module, target, ...rest);
};
