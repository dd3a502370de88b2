// Compiled, never run, by npm run test:types (as CommonJS, under nodenext
// and under node10 resolution): the documented uses type-check
// against index.d.ts, and the misuses marked @ts-expect-error do not.
import { Matcher, findAllMatchSync, findMatch, findMatchSync, loadPatterns } from 'multifind';
import type { Match, MatchResult } from 'multifind';

const first: MatchResult = findMatchSync({ haystack: 'abcd', patterns: ['b'] }, { caseInsensitive: true });
if (first.matched) {
  const span: number = first.end - first.start;
  void span;
}
const all = findAllMatchSync({ haystack: 'aaa', patterns: ['a'] });
const count: number = all.length;
void count;
void findMatch({ haystack: 'xb' }).then((result) => result.matched);
loadPatterns(['a', 'b']);

const m = new Matcher(['he', 'she'], { semantics: 'leftmost-first', caseInsensitive: true });
const found: Match | null = m.find('ushers');
const inBytes: Match[] = m.findAll(Buffer.from('ushers'));
const every: Match[] = m.findOverlapping(new Uint8Array(4));
const yes: boolean = m.isMatch('ushers');
void m.findAllAsync('x').then((list: Match[]) => list.length);
void [found, inBytes, every, yes, m.patternCount];
const image: Uint8Array = m.serialize();
const loaded: Matcher = Matcher.deserialize(image);
const raw: ArrayBuffer = new ArrayBuffer(image.byteLength);
void [Matcher.deserialize(Buffer.from(image)), Matcher.deserialize(raw), loaded.findAll('ushers')];

const scanner = m.createScanner();
const written: Match[] = [...scanner.write(Buffer.from('us')), ...scanner.write(new Uint8Array(2)), ...scanner.end()];
void written;
void (async () => {
  for await (const match of m.scan(['ush', 'ers'])) void (match.end - match.start);
  const stream: import('node:stream').Transform = m.createStream();
  stream.end('ushers');
})();

// @ts-expect-error: a chunk is a string or a view of bytes
m.createScanner().write(42);
// @ts-expect-error: scan takes an iterable of chunks
void m.scan('ushers'.length);
// @ts-expect-error: the semantics are named, not numbered
new Matcher(['a'], { semantics: 1 });
// @ts-expect-error: the haystack of the nine functions is a string
findMatchSync({ haystack: Buffer.from('a'), patterns: ['a'] });
// @ts-expect-error: deserialize takes bytes, not a string
Matcher.deserialize('bytes');
// @ts-expect-error: deserialize is a static method, not one of a Matcher
m.deserialize(image);
// @ts-expect-error: patternCount is read-only
m.patternCount = 2;
