'use strict';

// The compiled module, re-exported unchanged.
module.exports = require('./build/multifind.node');
