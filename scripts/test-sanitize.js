#!/usr/bin/env node
// Runs the C++ tests and the whole JavaScript test suite against the
// AddressSanitizer + UndefinedBehaviorSanitizer build, and fails on any
// sanitizer report.
//
//   node scripts/test-sanitize.js [--no-build] [--mimalloc] [test files...]
//
//   --no-build   use build/ and build/sanitize/ as they are
//   --mimalloc   keep the module on mimalloc (see step 3); heap errors inside
//                mimalloc's pages then go unseen
//   test files   run these instead of test/js/
//
// The recipe, for loading a sanitized addon into the stock node:
//
// 1. Build the release module (index.js must find build/Release/multifind.node) and
//    the sanitize flavour (node scripts/build.js --sanitize: module, C++
//    tests and the fault-injection module, compiled with g++ and
//    -fsanitize=address,undefined).
// 2. LD_PRELOAD the ASan runtime of the same g++ (g++ -print-file-name=
//    libasan.so): the runtime must be first in the process's library list,
//    and node is not linked with it. The UBSan runtime needs no preloading;
//    it comes in as a dependency of the module.
// 3. Also preload build/sanitize/mimalloc_to_malloc.so (built here from
//    test/sanitize/mimalloc_to_malloc.cpp), which defines the mimalloc
//    functions that the module imports and forwards them to malloc and
//    free. Preloaded, it takes precedence over libmimalloc, so ASan guards
//    and LSan tracks every block of the module's own. The script checks with
//    nm that it defines every mi_ function the module imports.
// 4. NODE_OPTIONS="--require test/sanitize/preload.js" in every node process
//    (the test runner's children and the tests' own) and worker thread:
//    the preload turns process.dlopen of build/Release/multifind.node into one of
//    the sanitized build/sanitize/multifind.node. The fault-injection tests
//    find their module through MULTIFIND_INJECT_MODULE, set to
//    build/sanitize/inject/multifind.node. A check run makes sure that the
//    sanitized module is what loads before the suite starts.
// 5. ASAN_OPTIONS: leak detection on, with LSAN_OPTIONS suppressions
//    (test/sanitize/lsan.supp) for what the host itself leaves allocated
//    when a process exits or an environment is torn down; a quarantine of
//    32 MB, so that memory stays flat where the tests expect it. UBSAN_OPTIONS:
//    halt_on_error=1:abort_on_error=1:print_stacktrace=1 (the module is
//    built with -fno-sanitize-recover as well), so that undefined behaviour
//    kills its process with SIGABRT.
// 6. ASan and LSan reports are written with log_path into a fresh temporary
//    directory, whichever process makes them: the test runner, a test's
//    child process, or a C++ test. The run fails if any report file exists,
//    and prints them, even when every test passed (a child whose exit status
//    no test checks still counts). UBSan, when it shares the process with
//    ASan (g++ 12), ignores log_path and writes to stderr only; so the output
//    of ctest and of the test runner, which carries the stderr of failed
//    test files and of the children that the tests report on, is scanned
//    for its "runtime error:" lines too.
'use strict';

const { execFileSync, spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const sanitizeDir = path.join(root, 'build', 'sanitize');
const sanitizedModule = path.join(sanitizeDir, 'multifind.node');
const sanitizedInject = path.join(sanitizeDir, 'inject', 'multifind.node');
const preload = path.join(root, 'test', 'sanitize', 'preload.js');
const suppressions = path.join(root, 'test', 'sanitize', 'lsan.supp');
const shimSource = path.join(root, 'test', 'sanitize', 'mimalloc_to_malloc.cpp');
const shim = path.join(sanitizeDir, 'mimalloc_to_malloc.so');

const argv = process.argv.slice(2);
const build = !argv.includes('--no-build');
const useShim = !argv.includes('--mimalloc');
const testFiles = argv.filter((arg) => !arg.startsWith('--'));

function fail(message) {
  console.error(`test-sanitize: ${message}`);
  process.exit(1);
}

function run(command, args, options = {}) {
  const result = spawnSync(command, args, { cwd: root, stdio: 'inherit', ...options });
  if (result.error) fail(`${command}: ${result.error.message}`);
  return result.status === null ? 1 : result.status;
}

function output(command, args) {
  try {
    return execFileSync(command, args, { cwd: root, encoding: 'utf8' }).trim();
  } catch (error) {
    return fail(`${command} ${args.join(' ')} failed: ${error.message}`);
  }
}

if (build) {
  for (const flags of [['--werror'], ['--sanitize']]) {
    if (run(process.execPath, [path.join(root, 'scripts', 'build.js'), ...flags]) !== 0) {
      fail(`node scripts/build.js ${flags.join(' ')} failed`);
    }
  }
}
for (const file of [path.join(root, 'build', 'Release', 'multifind.node'), sanitizedModule]) {
  if (!fs.existsSync(file)) fail(`${path.relative(root, file)} is missing; run without --no-build`);
}

const asanRuntime = output('g++', ['-print-file-name=libasan.so']);
if (!path.isAbsolute(asanRuntime) || !fs.existsSync(asanRuntime)) {
  fail('g++ does not know its ASan runtime (libasan.so); install the libasan package of this g++');
}

const preloaded = [asanRuntime];
if (useShim) {
  const stale = !fs.existsSync(shim) || fs.statSync(shim).mtimeMs < fs.statSync(shimSource).mtimeMs;
  if (stale) output('g++', ['-shared', '-fPIC', '-O1', '-o', shim, shimSource]);
  const symbols = (flag, file) => new Set(output('nm', ['-D', flag, file]).split('\n')
    .map((line) => line.trim().split(/\s+/).pop().replace(/@.*$/, ''))
    .filter((name) => name.startsWith('mi_')));
  const defined = symbols('--defined-only', shim);
  for (const module of [sanitizedModule, sanitizedInject].filter((file) => fs.existsSync(file))) {
    const missing = [...symbols('--undefined-only', module)].filter((name) => !defined.has(name));
    if (missing.length > 0) {
      fail(`${path.relative(root, module)} imports ${missing.join(', ')}, which ${path.relative(root, shimSource)} does not define`);
    }
  }
  preloaded.push(shim);
}

const reports = fs.mkdtempSync(path.join(os.tmpdir(), 'multifind-sanitize-'));
const quoted = (file) => `"${file}"`;
const env = {
  ...process.env,
  ASAN_OPTIONS: [
    'detect_leaks=1',
    'detect_stack_use_after_return=1',
    'check_initialization_order=1',
    'strict_string_checks=1',
    // A smaller quarantine of freed blocks than the default 256 MB: the
    // tests that repeat a call thousands of times and expect a flat resident
    // set would otherwise see the quarantine fill up.
    'quarantine_size_mb=32',
    `log_path=${path.join(reports, 'asan')}`,
  ].join(':'),
  LSAN_OPTIONS: `suppressions=${suppressions}:print_suppressions=0`,
  UBSAN_OPTIONS: 'halt_on_error=1:abort_on_error=1:print_stacktrace=1',
};
const nodeEnv = {
  ...env,
  LD_PRELOAD: preloaded.join(' '),
  NODE_OPTIONS: `${process.env.NODE_OPTIONS ?? ''} --require ${quoted(preload)}`.trim(),
  MULTIFIND_SANITIZED_MODULE: sanitizedModule,
};
if (fs.existsSync(sanitizedInject)) {
  nodeEnv.MULTIFIND_INJECT_MODULE = sanitizedInject;
} else {
  console.warn('test-sanitize: build/sanitize/inject/multifind.node is missing; the fault-injection tests run unsanitized');
}

// The module that the tests get must be the sanitized one, with ASan in place.
const check = spawnSync(process.execPath, ['-e', `
  require(${JSON.stringify(root)});
  const maps = require('node:fs').readFileSync('/proc/self/maps', 'utf8');
  process.stdout.write(JSON.stringify({
    sanitized: maps.includes(${JSON.stringify(sanitizedModule)}),
    release: maps.includes(${JSON.stringify(path.join(root, 'build', 'Release', 'multifind.node'))}),
    asan: /libasan\\.so/.test(maps),
  }));
`], { cwd: root, env: nodeEnv, encoding: 'utf8' });
let loaded;
try {
  loaded = JSON.parse(check.stdout);
} catch {
  fail(`the check run failed (status ${check.status}):\n${check.stderr}`);
}
if (!loaded.sanitized || loaded.release || !loaded.asan) {
  fail(`the sanitized module did not load as expected: ${JSON.stringify(loaded)}`);
}

// Runs a command with its output passed through, and counts the UBSan
// reports in it.
function scanned(command, args, options) {
  return new Promise((resolve) => {
    const started = process.hrtime.bigint();
    const child = spawn(command, args, { cwd: root, stdio: ['ignore', 'pipe', 'pipe'], ...options });
    let reports = 0;
    let partial = '';
    const scan = (chunk) => {
      const lines = (partial + chunk.toString('utf8')).split('\n');
      partial = lines.pop();
      reports += lines.filter((line) => / runtime error: /.test(line)).length;
    };
    child.stdout.on('data', (chunk) => { process.stdout.write(chunk); scan(chunk); });
    child.stderr.on('data', (chunk) => { process.stderr.write(chunk); scan(chunk); });
    child.on('error', (error) => fail(`${command}: ${error.message}`));
    child.on('close', (status) => {
      scan('\n');
      const seconds = Number(process.hrtime.bigint() - started) / 1e9;
      resolve({ status: status ?? 1, reports, seconds });
    });
  });
}

async function main() {
  // The C++ tests get the allocator shim too, so the engine's heap is guarded
  // there as well. allocator_test is left out: it asserts with
  // mi_is_in_heap_region that blocks lie in mimalloc's heap, which the shim
  // undoes, and which that function cannot confirm under ASan anyway (ASan's
  // shadow memory pushes mimalloc's mappings above the address range that its
  // segment map covers, so it answers false even for mimalloc's own blocks).
  const cpp = await scanned('ctest', ['--test-dir', sanitizeDir, '--output-on-failure', '-E', '^allocator_test$'],
    { env: { ...env, LD_PRELOAD: preloaded.join(' ') } });
  const suite = testFiles.length > 0 ? testFiles : [path.join('test', 'js') + path.sep];
  const js = await scanned(process.execPath, ['--test', ...suite], { env: nodeEnv });

  const found = fs.readdirSync(reports).map((name) => path.join(reports, name))
    .filter((file) => fs.statSync(file).size > 0);
  for (const file of found) {
    console.error(`\n===== sanitizer report ${file}`);
    console.error(fs.readFileSync(file, 'utf8'));
  }
  console.log(`\ntest-sanitize: C++ tests ${cpp.seconds.toFixed(1)} s, JavaScript suite ${js.seconds.toFixed(1)} s`);
  const problems = [];
  if (found.length > 0) problems.push(`${found.length} ASan/LSan report file(s), kept in ${reports}`);
  else fs.rmSync(reports, { recursive: true, force: true });
  if (cpp.reports + js.reports > 0) problems.push(`${cpp.reports + js.reports} UBSan report(s) in the output above`);
  if (cpp.status !== 0) problems.push('the C++ tests failed');
  if (js.status !== 0) problems.push('the JavaScript suite failed');
  if (problems.length > 0) fail(problems.join('; '));
  console.log('test-sanitize: all tests passed, no sanitizer reports');
}

main();
