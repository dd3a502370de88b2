// The ES module entry: the same exports as index.js, as named exports.
import multifind from './index.js';

export const {
  findLeftFirstMatchSync,
  findMatchSync,
  findLeftFirstLongestMatchSync,
  findAllMatchSync,
  loadPatterns,
  findAllMatch,
  findLeftFirstLongestMatch,
  findMatch,
  findLeftFirstMatch,
  Matcher,
} = multifind;

export default multifind;
