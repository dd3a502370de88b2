'use strict';

// The nine functions of the native module multifind.node, re-exported
// unchanged, and the Matcher class (lib/matcher.js over matcher.node):
// patterns compiled once, searched many times. The two native modules share
// one engine; lib/native.js finds them (a source build or a prebuild).
const functions = require('./lib/native.js').load('multifind');
const { Matcher } = require('./lib/matcher.js');

module.exports = { ...functions, Matcher };
