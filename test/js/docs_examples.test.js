'use strict';

// The code blocks and links of README.md and docs/*.md. A block labelled
// js is a CommonJS program and one labelled mjs an ES module: each runs as
// it stands, in a scratch folder of its own where `multifind` resolves to
// this checkout, and must exit with 0 (the blocks check what they show with
// node:assert). Blocks labelled ts (type listings), sh and text are not
// run; any other label, or none, fails, so that a block cannot drop out of
// the run by a typo. Every relative link points at a file that the package
// ships (README.md, LICENSE, or a path of package.json's "files"), and an
// anchor at a heading of that file.

const { test } = require('node:test');
const assert = require('node:assert');
const { execFile } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const root = path.join(__dirname, '..', '..');
const DOCS = ['README.md', ...fs.readdirSync(path.join(root, 'docs')).filter((file) => file.endsWith('.md'))
  .map((file) => `docs/${file}`)];
const RUN = { js: '.cjs', mjs: '.mjs' };
const SKIP = new Set(['ts', 'sh', 'text']);

// The fenced blocks of a markdown text, with their label and first line,
// and the text outside them.
function parse(text) {
  const blocks = [];
  const prose = [];
  let open = null;
  text.split('\n').forEach((line, index) => {
    const fence = /^(\s*)```(.*)$/.exec(line);
    if (open === null && fence) {
      open = { label: fence[2].trim(), line: index + 1, indent: fence[1], body: [] };
    } else if (open !== null && fence && fence[2].trim() === '') {
      blocks.push({ ...open, body: open.body.join('\n') });
      open = null;
    } else if (open !== null) {
      open.body.push(line);
    } else {
      prose.push(line);
    }
  });
  assert.strictEqual(open, null, 'a code block is not closed');
  return { blocks, prose: prose.join('\n') };
}

// GitHub's anchor of each heading: lower case, punctuation dropped, spaces
// as hyphens, a repeated one numbered.
function anchors(text) {
  const seen = new Map();
  const result = new Set();
  for (const [, heading] of parse(text).prose.matchAll(/^#{1,6} (.+)$/gm)) {
    const slug = heading.trim().toLowerCase().replace(/[^\p{L}\p{N}\s_-]/gu, '').replace(/\s/g, '-');
    const count = seen.get(slug) ?? 0;
    seen.set(slug, count + 1);
    result.add(count === 0 ? slug : `${slug}-${count}`);
  }
  return result;
}

function shipped(file) {
  const { files } = JSON.parse(fs.readFileSync(path.join(root, 'package.json'), 'utf8'));
  return ['README.md', 'LICENSE', 'package.json', ...files]
    .some((entry) => (entry.endsWith('/') ? file.startsWith(entry) : file === entry));
}

// The test process's own flags (a --require of the WebAssembly or qemu
// runs), with relative paths made absolute, so that a block runs as the
// suite does.
function nodeFlags() {
  return process.execArgv.map((arg) => (arg.startsWith('.') && fs.existsSync(arg) ? path.resolve(arg) : arg));
}

function run(file, cwd) {
  return new Promise((resolve) => {
    execFile(process.execPath, [...nodeFlags(), file], { cwd, timeout: 120000, encoding: 'utf8' },
      (error, stdout, stderr) => resolve({ error, stdout, stderr }));
  });
}

test('every js and mjs block of the README and docs runs as it stands', { concurrency: 4 }, async (t) => {
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'multifind-docs-'));
  fs.mkdirSync(path.join(scratch, 'node_modules'));
  fs.symlinkSync(root, path.join(scratch, 'node_modules', 'multifind'), 'dir');
  const runs = [];
  try {
    for (const doc of DOCS) {
      for (const block of parse(fs.readFileSync(path.join(root, doc), 'utf8')).blocks) {
        const where = `${doc}:${block.line}`;
        assert.ok(block.indent === '', `${where}: an indented code block`);
        if (SKIP.has(block.label)) continue;
        assert.ok(block.label in RUN, `${where}: the label \`${block.label}\` is not one of js, mjs, ts, sh, text`);
        const cwd = path.join(scratch, where.replace(/[^\w]+/g, '-'));
        fs.mkdirSync(cwd);
        const file = path.join(cwd, `example${RUN[block.label]}`);
        fs.writeFileSync(file, block.body);
        runs.push(t.test(where, async () => {
          const { error, stdout, stderr } = await run(file, cwd);
          assert.ifError(error && new Error(`${where} failed (${error.code ?? error.signal}):\n${stderr}${stdout}`));
        }));
      }
    }
    assert.ok(runs.length > 0);
    await Promise.all(runs);
  } finally {
    fs.rmSync(scratch, { recursive: true, force: true });
  }
});

test('every relative link of the README and docs resolves to a shipped file and heading', () => {
  const broken = [];
  for (const doc of DOCS) {
    const { prose } = parse(fs.readFileSync(path.join(root, doc), 'utf8'));
    const text = prose.replace(/`[^`\n]*`/g, '');
    for (const [, target] of text.matchAll(/\]\(([^)\s]+)\)/g)) {
      if (/^[a-z]+:/i.test(target)) continue;
      const [file, anchor] = target.split('#');
      const resolved = file === '' ? doc : path.posix.normalize(path.posix.join(path.posix.dirname(doc), file));
      if (!fs.existsSync(path.join(root, resolved))) {
        broken.push(`${doc}: ${target} (no such file)`);
      } else if (!shipped(resolved)) {
        broken.push(`${doc}: ${target} (not in the package)`);
      } else if (anchor !== undefined && !anchors(fs.readFileSync(path.join(root, resolved), 'utf8')).has(anchor)) {
        broken.push(`${doc}: ${target} (no such heading)`);
      }
    }
  }
  assert.deepStrictEqual(broken, []);
});
