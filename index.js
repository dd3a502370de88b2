'use strict';

// The nine functions of build/multifind.node, re-exported unchanged, and the
// Matcher class (lib/matcher.js over build/matcher.node): patterns compiled
// once, searched many times. The two native modules share one engine.
const functions = require('./build/multifind.node');
const { Matcher } = require('./lib/matcher.js');

module.exports = { ...functions, Matcher };
