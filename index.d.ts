// Types of multifind's exports: the nine functions of the native module
// multifind.node and the Matcher class (lib/matcher.js); index.d.mts gives
// the same to ES modules. Checked by test/types (npm run test:types).
import type { Transform } from 'node:stream';

export interface SearchInput {
  /** The text to search. */
  haystack: string;
  /** The patterns; absent or null: the list stored by loadPatterns. */
  patterns?: readonly string[] | null;
}

export interface SearchOptions {
  /** Fold the 52 ASCII letters only. */
  caseInsensitive?: boolean | null;
}

/** A match in UTF-16 offsets: `haystack.slice(start, end)` is the matched text. */
export interface FoundMatch {
  start: number;
  end: number;
  pattern: number;
  matched: true;
}

export interface NoMatch {
  matched: false;
}

export type MatchResult = FoundMatch | NoMatch;

export function findMatchSync(input: SearchInput, options?: SearchOptions | null): MatchResult;
export function findLeftFirstMatchSync(input: SearchInput, options?: SearchOptions | null): MatchResult;
export function findLeftFirstLongestMatchSync(input: SearchInput, options?: SearchOptions | null): MatchResult;
export function findAllMatchSync(input: SearchInput, options?: SearchOptions | null): FoundMatch[];
export function findMatch(input: SearchInput, options?: SearchOptions | null): Promise<MatchResult>;
export function findLeftFirstMatch(input: SearchInput, options?: SearchOptions | null): Promise<MatchResult>;
export function findLeftFirstLongestMatch(input: SearchInput, options?: SearchOptions | null): Promise<MatchResult>;
export function findAllMatch(input: SearchInput, options?: SearchOptions | null): Promise<FoundMatch[]>;
export function loadPatterns(patterns: readonly string[]): void;

export type Semantics = 'standard' | 'leftmost-first' | 'leftmost-longest';

export interface MatcherOptions {
  /** Which match a search reports; 'standard' by default. */
  semantics?: Semantics;
  /** Fold the 52 ASCII letters only. */
  caseInsensitive?: boolean;
}

/** A match of a Matcher: UTF-16 offsets for a string, byte offsets for a view. */
export interface Match {
  start: number;
  end: number;
  pattern: number;
}

/** A string, or any view of bytes (a Buffer, a typed array, a DataView). */
export type Haystack = string | ArrayBufferView;

/**
 * A chunk of a stream: a string (UTF-16 offsets) or any view of bytes (byte
 * offsets). A scanner takes one kind only.
 */
export type Chunk = string | ArrayBufferView;

/**
 * The scanner of one stream (Matcher#createScanner): each write returns the
 * matches that have become final, with offsets from the start of the
 * stream, and end() the rest; together they are what findAll reports over
 * all the chunks joined.
 */
export interface Scanner {
  write(chunk: Chunk): Match[];
  end(): Match[];
}

/** Patterns compiled once and searched many times. */
export class Matcher {
  constructor(patterns: readonly string[], options?: MatcherOptions);
  readonly patternCount: number;
  find(haystack: Haystack): Match | null;
  findAll(haystack: Haystack): Match[];
  /** Every occurrence of every pattern; standard semantics only. */
  findOverlapping(haystack: Haystack): Match[];
  isMatch(haystack: Haystack): boolean;
  findAsync(haystack: Haystack): Promise<Match | null>;
  findAllAsync(haystack: Haystack): Promise<Match[]>;
  createScanner(): Scanner;
  /** The matches of a readable, or of any async or plain iterable of chunks. */
  scan(source: AsyncIterable<Chunk> | Iterable<Chunk>): AsyncIterableIterator<Match>;
  /** A Transform: chunks in, match objects out (readable side in object mode). */
  createStream(): Transform;
  /**
   * The compiled matcher as bytes: versioned, with a checksum, for
   * Matcher.deserialize on a machine of the same byte order.
   */
  serialize(): Uint8Array;
  /**
   * A Matcher from bytes that serialize() made, without its patterns' texts;
   * throws ERR_INVALID_ARG_VALUE for bytes it cannot load.
   */
  static deserialize(bytes: ArrayBufferView | ArrayBuffer): Matcher;
}
