// The ES module side of the type check (npm run test:types): named imports,
// the default export and the namespace object all carry index.d.ts's types.
import multifind, { Matcher, findAllMatch, type FoundMatch } from 'multifind';
import * as namespace from 'multifind';

const list: Promise<FoundMatch[]> = findAllMatch({ haystack: 'aaa', patterns: ['a'] });
void list;
const count: number = new Matcher(['a']).findAll('aa').length;
void count;
const copy: Matcher = Matcher.deserialize(new Matcher(['a']).serialize());
void multifind.Matcher.deserialize(copy.serialize()).patternCount;
void multifind.findMatchSync({ haystack: 'ab', patterns: ['b'] });
void namespace.loadPatterns;

import { createReadStream } from 'node:fs';
import type { Scanner } from 'multifind';

const scanner: Scanner = new Matcher(['a']).createScanner();
void scanner.write('a').concat(scanner.end());
for await (const match of new Matcher(['a']).scan(createReadStream('file.txt'))) void match.pattern;

// @ts-expect-error: end takes no chunk
scanner.end('a');
// @ts-expect-error: serialize takes no argument
copy.serialize(true);
// @ts-expect-error: the Matcher's options have no such key
new Matcher(['a'], { folding: true });
// @ts-expect-error: a first-match result has no start until `matched` is checked
void multifind.findMatchSync({ haystack: 'a', patterns: ['a'] }).start;
