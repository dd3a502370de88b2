// Types of the ES module entry (index.mjs): the same named exports as
// index.d.ts, and the whole export object as the default export. Checked by
// test/types (npm run test:types).
import multifind from './index.js';

export * from './index.js';
export default multifind;
