// SPDX-License-Identifier: Apache-2.0

// Every cc module of Android.bp compiled with the flags Soong computes for it:
// Soong writes its build file, each compile rule's flags are expanded from it,
// and clang compiles the source for aarch64 over Debian's cross headers, which
// stand in for bionic's; then what links is linked. What only a device tree has
// is left out, each named in the test's log: bionic's headers and start files,
// include paths outside this project, the prebuilt GCC's directory, and the
// global flags this clang does not know.
package soong

import (
	"bytes"
	"debug/elf"
	"fmt"
	"os"
	"path/filepath"
	"regexp"
	"sort"
	"strings"
	"sync"
	"testing"

	"android/soong/android"
	"android/soong/cc"
	"android/soong/genrule"
	"github.com/google/blueprint"
)

// Debian's triple for what Soong calls aarch64-linux-android.
const target = "--target=aarch64-linux-gnu"

// Soong's build file: its global and module variables, and each build
// statement's own, by the statement's first output.
type ninjaFile struct {
	vars  map[string]string
	stmts map[string]map[string]string
}

var (
	continuation = regexp.MustCompile(`\$\n[ \t]*`)
	buildLine    = regexp.MustCompile(`^build (.*?[^$]): (\S+)`)
	assignment   = regexp.MustCompile(`^([A-Za-z0-9_.-]+) = (.*)$`)
	reference    = regexp.MustCompile(`\$\{([^}]+)\}|\$([A-Za-z0-9_-]+)`)
)

func unescape(s string) string {
	return strings.NewReplacer("$ ", " ", "$:", ":", "$$", "$").Replace(s)
}

func readNinja(t *testing.T, ctx *android.TestContext) *ninjaFile {
	t.Helper()
	var buf bytes.Buffer
	if err := ctx.WriteBuildFile(&buf); err != nil {
		t.Fatalf("Soong writes no build file: %v", err)
	}
	n := &ninjaFile{vars: map[string]string{}, stmts: map[string]map[string]string{}}
	var stmt map[string]string
	for _, line := range strings.Split(continuation.ReplaceAllString(buf.String(), ""), "\n") {
		if m := buildLine.FindStringSubmatch(line); m != nil {
			stmt = map[string]string{"rule": m[2]}
			n.stmts[unescape(strings.Fields(m[1])[0])] = stmt
			stmt["in"] = strings.TrimSpace(strings.SplitN(line[len(m[0]):], "|", 2)[0])
		} else if strings.HasPrefix(line, "    ") && stmt != nil {
			if m := assignment.FindStringSubmatch(strings.TrimSpace(line)); m != nil {
				stmt[m[1]] = m[2]
			}
		} else if m := assignment.FindStringSubmatch(line); m != nil {
			n.vars[m[1]] = m[2]
			stmt = nil
		} else {
			stmt = nil
		}
	}
	return n
}

// A flag, and whether it came from one of Soong's global variables rather
// than from the module (its own properties and what Soong derives from them).
type flagToken struct {
	text   string
	global bool
}

// Expands a statement's variable, marking what Soong's globals (g.*) gave.
func (n *ninjaFile) expand(s string, stmt map[string]string) string {
	return reference.ReplaceAllStringFunc(s, func(ref string) string {
		name := strings.Trim(ref, "${}")
		value, ok := stmt[name]
		if !ok {
			value = n.vars[name]
		}
		value = n.expand(value, stmt)
		if strings.HasPrefix(name, "g.") {
			return "\x01" + value + "\x02"
		}
		return value
	})
}

func (n *ninjaFile) tokens(stmt map[string]string, name string) []flagToken {
	var out []flagToken
	depth, start, text := 0, 0, []rune{}
	flush := func() {
		if len(text) > 0 && string(text) != "$" { // "$ ", an escaped empty word
			out = append(out, flagToken{unescape(string(text)), start > 0})
		}
		text = text[:0]
	}
	for _, r := range n.expand(stmt[name], stmt) {
		switch {
		case r == '\x01':
			if len(text) == 0 {
				start = depth + 1
			}
			depth++
		case r == '\x02':
			depth--
		case r == ' ' || r == '\t':
			flush()
		default:
			if len(text) == 0 {
				start = depth
			}
			text = append(text, r)
		}
	}
	flush()
	return out
}

// One build of the file's modules in a scratch tree that holds the project at
// its tree path, so that paths and __FILE__ are what a device build has.
type deviceBuild struct {
	t       *testing.T
	ninja   *ninjaFile
	root    string
	mu      sync.Mutex
	left    map[string]map[string]bool // what was left out, and why
	objects map[string]string          // Soong's object path -> ours
	outputs map[string][]string        // Soong's output path -> ours (objects, for an archive)
	// What a genrule made, by its name; a shared library linked, by its module's.
	generated, linked map[string]string
}

func (b *deviceBuild) leaveOut(why, what string) {
	b.mu.Lock()
	defer b.mu.Unlock()
	if b.left[why] == nil {
		b.left[why] = map[string]bool{}
	}
	b.left[why][what] = true
}

// Whether this clang compiles an empty file with a global flag of Soong's and
// warnings as errors (a flag newer than it, or one it dropped, fails), beside
// the other global flags it takes alone (some only come in pairs). Known once
// probeGlobals has run over every statement's flags.
func (b *deviceBuild) accepts(flag string, globals []flagToken) bool {
	shared.Lock()
	ok, seen := shared.accepted[*clang+"\x00"+flag]
	shared.Unlock()
	if !seen {
		b.probeGlobals(globals)
		shared.Lock()
		ok = shared.accepted[*clang+"\x00"+flag]
		shared.Unlock()
	}
	return ok
}

// Decides which of Soong's global flags this clang takes: all of them in one
// compile, the usual answer; only where that fails, each alone (in parallel),
// and each that fails alone beside all those taken alone.
func (b *deviceBuild) probeGlobals(globals []flagToken) {
	// A probe killed past its limit answers nothing: the test fails, and no
	// further probe is made.
	var mu sync.Mutex
	late := false
	probe := func(flags ...string) bool {
		args := append([]string{*clang, target, "-Werror", "-Wno-unused-command-line-argument"}, flags...)
		_, err := runBounded(b.t, b.root, append(args, "-c", "-x", "c", "-o", os.DevNull, os.DevNull)...)
		if _, killed := err.(timedOut); killed {
			b.t.Errorf("probing Soong's global flags %q: %v", flags, err)
			mu.Lock()
			late = true
			mu.Unlock()
		}
		return err == nil
	}
	var unknown []string
	seen := map[string]bool{}
	shared.Lock()
	for _, g := range globals {
		if _, known := shared.accepted[*clang+"\x00"+g.text]; !known && !seen[g.text] {
			seen[g.text] = true
			unknown = append(unknown, g.text)
		}
	}
	shared.Unlock()
	if len(unknown) == 0 {
		return
	}
	decided := map[string]bool{}
	if probe(unknown...) {
		for _, f := range unknown {
			decided[f] = true
		}
	} else if !late {
		var wg sync.WaitGroup
		limit := make(chan struct{}, parallelCommands())
		for _, f := range unknown {
			wg.Add(1)
			go func(f string) {
				defer wg.Done()
				limit <- struct{}{}
				defer func() { <-limit }()
				mu.Lock()
				stop := late
				mu.Unlock()
				if stop {
					return
				}
				ok := probe(f)
				mu.Lock()
				decided[f] = ok
				mu.Unlock()
			}(f)
		}
		wg.Wait()
		var alone []string
		for _, f := range unknown {
			if decided[f] {
				alone = append(alone, f)
			}
		}
		for _, f := range unknown {
			if !decided[f] && !late {
				decided[f] = probe(append(alone, f)...)
			}
		}
	}
	if late {
		return // undecided: a later test probes again
	}
	shared.Lock()
	for f, ok := range decided {
		shared.accepted[*clang+"\x00"+f] = ok
	}
	shared.Unlock()
}

// The global flags among tokens that compileFlags leaves to this clang to take
// or reject (not the target, the include directories and what a tree alone has).
func probeCandidates(tokens []flagToken) []flagToken {
	var out []flagToken
	for i := 0; i < len(tokens); i++ {
		switch tok := tokens[i]; {
		case tok.text == "-target" || tok.text == "-isystem" || tok.text == "-I":
			i++
		case strings.HasPrefix(tok.text, "-B") && strings.Contains(tok.text, "/"),
			tok.text == "-nostdlibinc", strings.HasPrefix(tok.text, "-I"):
		case tok.global:
			out = append(out, tok)
		}
	}
	return out
}

func (b *deviceBuild) inProject(dir string) bool {
	return dir == treePath || strings.HasPrefix(dir, treePath+"/")
}

// An include directory of the project, or liblog's, whose headers Debian's
// android-liblog-dev has; any other is only in a device tree.
func (b *deviceBuild) includeDir(option, dir string) []string {
	switch {
	case b.inProject(dir):
		return []string{option, dir}
	case dir == liblogHeaders && *liblogDir != "":
		return []string{"-isystem", *liblogDir}
	}
	b.leaveOut("include directories only a device tree has", dir)
	return nil
}

// Soong's compile flags as Debian's clang and headers take them.
func (b *deviceBuild) compileFlags(tokens []flagToken) (kept []string, own []string) {
	globals := probeCandidates(tokens)
	for i := 0; i < len(tokens); i++ {
		tok := tokens[i]
		switch {
		case tok.text == "-target":
			i++
			kept = append(kept, target)
		case strings.HasPrefix(tok.text, "-B") && strings.Contains(tok.text, "/"):
			b.leaveOut("the prebuilt GCC's tool directory", tok.text)
		case tok.text == "-nostdlibinc":
			b.leaveOut("bionic's headers in place of the C library's (Debian's cross headers stand in)", tok.text)
		case tok.text == "-isystem" || tok.text == "-I":
			i++
			kept = append(kept, b.includeDir(tok.text, tokens[i].text)...)
		case strings.HasPrefix(tok.text, "-I"):
			kept = append(kept, b.includeDir("-I", tok.text[2:])...)
		case tok.global && !b.accepts(tok.text, globals):
			b.leaveOut("Soong's global flags that this clang rejects", tok.text)
		default:
			kept = append(kept, tok.text)
			if !tok.global {
				own = append(own, tok.text)
			}
		}
	}
	return kept, own
}

func (b *deviceBuild) run(what string, dir string, args ...string) error {
	out, err := runBounded(b.t, dir, args...)
	if err != nil {
		return fmt.Errorf("%s: %v\n%s\n%s", what, err, strings.Join(args, " "), out)
	}
	return nil
}

// Runs a genrule's cmd as Android.bp gives it, $(in) and $(out) put in.
func (b *deviceBuild) generate(name string, g *genrule.Module) {
	cmd, outs := property(g, "Cmd"), g.GeneratedSourceFiles()
	if len(cmd) != 1 || len(outs) != 1 {
		b.t.Errorf("%s: want one command and one output, have %q and %v", name, cmd, outs)
		return
	}
	var ins []string
	for _, src := range property(g, "Srcs") {
		ins = append(ins, filepath.Join(treePath, src))
	}
	out := outs[0].String()
	if err := os.MkdirAll(filepath.Dir(out), 0o755); err != nil {
		b.t.Fatal(err)
	}
	shell := strings.NewReplacer("$(in)", strings.Join(ins, " "), "$(out)", out, "$$", "$").Replace(cmd[0])
	if err := b.run(name+": generate", b.root, "/bin/sh", "-c", shell); err != nil {
		b.t.Error(err)
	}
	b.generated[name] = out
}

// The names the export list holds, in a library linked with the version
// script that genrule `name` made: a probe that defines each of them and one
// name more, linked with the script and without it. The script must export
// exactly the list (its `local: *;` hides the rest) and the library what the
// script exports.
func (b *deviceBuild) checkVersionScript(name, library string) {
	t := b.t
	script, made := b.generated[name]
	if !made {
		t.Errorf("no genrule %s made libzelrtp's version script", name)
		return
	}
	dir := filepath.Join(b.root, "version-script-probe")
	src := filepath.Join(dir, "probe.c")
	const probe = `#include "zelrtp_exports.h"
#define ZELRTP_PROBE_F(name) void name(void) {}
#define ZELRTP_PROBE_O(name) int name;
ZELRTP_EXPORTS(ZELRTP_PROBE_F, ZELRTP_PROBE_O)
void zelrtp_probe_unlisted(void) {}
`
	if err := os.MkdirAll(dir, 0o755); err != nil {
		t.Fatal(err)
	}
	if err := os.WriteFile(src, []byte(probe), 0o644); err != nil {
		t.Fatal(err)
	}
	link := func(out string, extra ...string) []string {
		args := append([]string{*clang, target, "-fuse-ld=lld", "-shared", "-fPIC", "-nostdlib",
			"-I", filepath.Join(treePath, "src"), src, "-o", out}, extra...)
		if err := b.run("the version script's probe", b.root, args...); err != nil {
			t.Error(err)
			return nil
		}
		return exported(t, out)
	}
	all := link(filepath.Join(dir, "all.so"))
	listed := link(filepath.Join(dir, "listed.so"), "-Wl,--version-script="+script)
	if all == nil || listed == nil {
		return
	}
	want := subtract(all, []string{"zelrtp_probe_unlisted"})
	if len(want) == 0 || len(want) == len(all) {
		t.Fatalf("the probe of the export list defines %q", all)
	}
	if strings.Join(listed, " ") != strings.Join(want, " ") {
		t.Errorf("a library linked with %s's version script exports %q; the export list holds %q "+
			"(everything else must stay local: `local: *;`)", name, listed, want)
	}
	if got := exported(t, library); strings.Join(got, " ") != strings.Join(want, " ") {
		t.Errorf("%s exports %q; the export list holds %q", library, got, want)
	}
}

// The names a shared library defines in its dynamic symbol table, sorted.
func exported(t *testing.T, lib string) []string {
	f, err := elf.Open(lib)
	if err != nil {
		t.Error(err)
		return nil
	}
	defer f.Close()
	syms, err := f.DynamicSymbols()
	if err != nil {
		t.Error(err)
		return nil
	}
	var names []string
	for _, s := range syms {
		if s.Section != elf.SHN_UNDEF && elf.ST_BIND(s.Info) != elf.STB_LOCAL {
			names = append(names, s.Name)
		}
	}
	sort.Strings(names)
	return names
}

// A module's variant and the build statements Soong made for it.
type variant struct {
	name, variant string
	stl           string // the C++ library Soong selected for it; "" for none
	params        []android.BuildParams
}

func (v variant) String() string { return v.name + " (" + v.variant + ")" }

func (v variant) rules(kind string) []android.BuildParams {
	var out []android.BuildParams
	for _, p := range v.params {
		if p.Rule.String() == "android/soong/cc."+kind {
			out = append(out, p)
		}
	}
	return out
}

// Compiles every source of every cc module of the file as Soong would, then
// links the shared libraries and tests against each other and against stubs of
// the platform's libraries.
func compileModules(t *testing.T, ctx *android.TestContext) {
	t.Helper()
	if *clang == "" {
		t.Fatal("give clang with -clang")
	}
	b := &deviceBuild{t: t, ninja: readNinja(t, ctx), root: t.TempDir(),
		left:    map[string]map[string]bool{},
		objects: map[string]string{}, outputs: map[string][]string{},
		generated: map[string]string{}, linked: map[string]string{}}
	if err := os.MkdirAll(filepath.Join(b.root, filepath.Dir(treePath)), 0o755); err != nil {
		t.Fatal(err)
	}
	if err := os.Symlink(*projectDir, filepath.Join(b.root, treePath)); err != nil {
		t.Fatal(err)
	}

	// What the file's genrules make (the version script), by their own
	// commands, where Soong's paths expect it: Soong runs them in its sandbox
	// tool, which a test context does not build.
	ctx.VisitAllModules(func(m blueprint.Module) {
		if g, isGen := m.(*genrule.Module); isGen && ctx.ModuleDir(m) == treePath {
			b.generate(ctx.ModuleName(m), g)
		}
	})

	var variants []variant
	seen := map[string]bool{}
	ctx.VisitAllModules(func(m blueprint.Module) {
		if _, isCc := m.(*cc.Module); !isCc || ctx.ModuleDir(m) != treePath || seen[ctx.ModuleName(m)] {
			return
		}
		name := ctx.ModuleName(m)
		seen[name] = true
		for _, v := range ctx.ModuleVariantsForTests(name) {
			mod := ctx.ModuleForTests(name, v).Module().(*cc.Module)
			variants = append(variants, variant{name, v, mod.SelectedStl(), mod.BuildParamsForTests()})
		}
	})
	sort.Slice(variants, func(i, j int) bool { return variants[i].String() < variants[j].String() })

	// Which of Soong's global flags this clang takes, decided for every
	// statement at once.
	var globals []flagToken
	for _, v := range variants {
		for _, p := range v.rules("cc") {
			if stmt := b.ninja.stmts[p.Output.String()]; stmt != nil {
				globals = append(globals, probeCandidates(b.ninja.tokens(stmt, "cFlags"))...)
			}
		}
	}
	b.probeGlobals(globals)
	if t.Failed() {
		return
	}

	// The project's warnings, which every module takes from one cc_defaults:
	// its cflags, and on a C source its conlyflags too.
	defaults := ctx.ModuleForTests(warningsDefaults, "").Module()
	warnings := map[bool][]string{false: distinct(property(defaults, "Cflags"))}
	warnings[true] = distinct(append(property(defaults, "Cflags"), property(defaults, "Conlyflags")...))
	if len(warnings[false]) == 0 {
		t.Fatalf("the cc_defaults %s gives no cflags", warningsDefaults)
	}

	// Each source, in parallel: clang is the slow part. An object the same
	// command made earlier in this run is taken as it is.
	cache := sharedDir(t)
	var wg sync.WaitGroup
	var errs []error
	var mu sync.Mutex
	limit := make(chan struct{}, parallelCommands())
	logged := map[string]bool{}
	for _, v := range variants {
		sources := v.rules("cc")
		if len(sources) == 0 && len(v.rules("ld")) > 0 {
			t.Errorf("%s: Soong compiles no source for it", v)
		}
		for _, p := range sources {
			stmt := b.ninja.stmts[p.Output.String()]
			if stmt == nil {
				t.Fatalf("%s: no build statement for %s in Soong's build file", v, p.Output)
			}
			flags, own := b.compileFlags(b.ninja.tokens(stmt, "cFlags"))
			source := p.Input.String()
			if shown := v.String() + strings.Join(own, " "); !logged[shown] {
				logged[shown] = true
				t.Logf("%s: the module's flags: %s", v, strings.Join(own, " "))
				if lowered := warningsLowered(own); len(lowered) > 0 {
					t.Errorf("%s: %s compiles with warnings that are not errors (%s): %q",
						v, source, strings.Join(lowered, ", "), own)
				}
				want := warnings[strings.HasSuffix(source, ".c")]
				if missing := subtract(want, own); len(missing) > 0 {
					t.Errorf("%s: %s compiles without the project's warnings %q (the cc_defaults %s): %q",
						v, source, missing, warningsDefaults, own)
				}
			}
			compiler := *clang
			if strings.HasSuffix(b.ninja.expand(stmt["ccCmd"], stmt), "++") {
				compiler += "++"
				// A tree gives a module with no C++ library none of its
				// headers; Debian's cross ones are there for the others.
				if v.stl == "" {
					flags = append(flags, "-nostdinc++")
					b.leaveOut("the C++ library's headers, for a module with stl: \"none\" (-nostdinc++)", v.name)
				}
			}
			args := append(append([]string{compiler}, flags...), "-fno-color-diagnostics", "-c", source)
			key := strings.Join(args, "\x00")
			shared.Lock()
			obj, made := shared.objects[key]
			if !made {
				obj = filepath.Join(cache, fmt.Sprintf("%d.o", len(shared.objects)))
				shared.objects[key] = obj
			}
			shared.Unlock()
			b.objects[p.Output.String()] = obj
			if made {
				continue
			}
			wg.Add(1)
			go func(v variant, args []string, key string) {
				defer wg.Done()
				limit <- struct{}{}
				defer func() { <-limit }()
				if err := b.run(v.String(), b.root, args...); err != nil {
					mu.Lock()
					errs = append(errs, err)
					mu.Unlock()
					shared.Lock()
					delete(shared.objects, key) // made by no one: a later test compiles it again
					shared.Unlock()
				}
			}(v, append(args, "-o", obj), key)
		}
	}
	wg.Wait()
	for _, err := range errs {
		t.Error(err)
	}
	if t.Failed() {
		return
	}
	b.link(variants)
	if lib, linked := b.linked["libzelrtp"]; linked {
		script := property(ctx.ModuleForTests("libzelrtp", wantVariants["libzelrtp"][0]).Module(), "Version_script")
		if len(script) != 1 {
			t.Errorf("libzelrtp links with the version scripts %q, want one", script)
		} else {
			b.checkVersionScript(strings.TrimPrefix(script[0], ":"), lib)
		}
	} else if !t.Failed() {
		t.Error("libzelrtp was not linked")
	}
	for why, what := range b.left {
		var names []string
		for name := range what {
			names = append(names, name)
		}
		sort.Strings(names)
		t.Logf("left out, %s: %s", why, strings.Join(names, " "))
	}
}

// list without its repeats, in its order (a defaults module holds its
// properties in more than one struct).
func distinct(list []string) []string {
	var out []string
	for _, e := range list {
		if !contains(out, e) {
			out = append(out, e)
		}
	}
	return out
}

// The cc_defaults that holds the project's warnings, as CMake's
// zelrtp_warnings (cmake/ZelrtpBuildFlags.cmake) does for its targets.
const warningsDefaults = "zelrtp_warnings"

// What in a module's own flags lets a warning through: no -Werror, or a flag
// that lowers warnings again (-Wno-error, -Wno-error=x) or turns them off
// (-w, -Wno-everything), wherever it stands.
func warningsLowered(own []string) []string {
	var out []string
	if !contains(own, "-Werror") {
		out = append(out, "no -Werror")
	}
	for _, f := range own {
		if f == "-Wno-error" || strings.HasPrefix(f, "-Wno-error=") || f == "-w" || f == "-Wno-everything" {
			out = append(out, f)
		}
	}
	return out
}

// The platform's libraries that the modules link: the C library's are
// Debian's own here; the logging libraries are stubs that define the calls
// the modules make, found in their objects by prefix.
var platformStubs = map[string]string{
	"libnoxlog": "noxLogModuleEventSimple",
	"liblog":    "__android_log_",
}

// Links the archives (their objects), then the shared libraries in the order
// they need each other, then the tests.
func (b *deviceBuild) link(variants []variant) {
	t := b.t
	pending := variants
	for len(pending) > 0 {
		var next []variant
		for _, v := range pending {
			done, err := b.linkOne(v)
			if err != nil {
				t.Error(err)
				continue
			}
			if !done {
				next = append(next, v)
			}
		}
		if len(next) == len(pending) {
			for _, v := range next {
				t.Errorf("%s: links a module of the file that does not link", v)
			}
			return
		}
		pending = next
	}
}

// Soong's object paths of a statement's inputs, as ours.
func (b *deviceBuild) inputs(stmt map[string]string) ([]string, error) {
	var objs []string
	for _, in := range strings.Fields(stmt["in"]) {
		in = unescape(in)
		obj, ok := b.objects[in]
		if !ok {
			return nil, fmt.Errorf("an input that Soong does not compile here: %s", in)
		}
		objs = append(objs, obj)
	}
	return objs, nil
}

func (b *deviceBuild) linkOne(v variant) (bool, error) {
	if ars := v.rules("ar"); len(ars) > 0 {
		objs, err := b.inputs(b.ninja.stmts[ars[0].Output.String()])
		if err != nil {
			return false, fmt.Errorf("%s: %v", v, err)
		}
		b.outputs[ars[0].Output.String()] = objs
		return true, nil
	}
	lds := v.rules("ld")
	if len(lds) == 0 {
		return true, nil
	}
	stmt := b.ninja.stmts[lds[0].Output.String()]
	objs, err := b.inputs(stmt)
	if err != nil {
		return false, fmt.Errorf("%s: %v", v, err)
	}
	out := filepath.Join(b.root, "out", v.name, filepath.Base(lds[0].Output.String()))
	if err := os.MkdirAll(filepath.Dir(out), 0o755); err != nil {
		return false, err
	}
	args := []string{*clang + "++", "-fuse-ld=lld"}
	for _, tok := range b.ninja.tokens(stmt, "ldFlags") {
		switch {
		case strings.HasPrefix(tok.text, "-target"):
			args = append(args, target)
		case tok.text == "aarch64-linux-androidVER":
		case strings.HasPrefix(tok.text, "-B") && strings.Contains(tok.text, "/"):
			b.leaveOut("the prebuilt GCC's tool directory", tok.text)
		case tok.text == "-nostdlib":
			b.leaveOut("bionic's start files and C library (Debian's cross ones link)", tok.text)
		default:
			args = append(args, tok.text)
		}
	}
	args = append(args, objs...)
	for _, tok := range b.ninja.tokens(stmt, "libFlags") {
		lib := tok.text
		if !strings.Contains(lib, "/.intermediates/") {
			args = append(args, lib)
			continue
		}
		if ours, built := b.outputs[lib]; built {
			args = append(args, ours...)
			continue
		}
		rel := strings.SplitN(lib, "/.intermediates/", 2)[1]
		if strings.HasPrefix(rel, treePath+"/") {
			return false, nil // a module of the file not linked yet
		}
		name := strings.TrimSuffix(strings.Split(rel, "/")[0], ".llndk")
		prefix, stubbed := platformStubs[name]
		if !stubbed {
			b.leaveOut("bionic's libraries (Debian's cross C library links)", name)
			continue
		}
		stub, err := b.stub(name, prefix, objs)
		if err != nil {
			return false, fmt.Errorf("%s: %v", v, err)
		}
		args = append(args, stub)
	}
	// What the libraries linked here need in turn, the linker finds beside them.
	if dirs, _ := filepath.Glob(filepath.Join(b.root, "platform", "*")); len(dirs) > 0 {
		args = append(args, "-Wl,-rpath-link,"+strings.Join(dirs, ":"))
	}
	if dirs, _ := filepath.Glob(filepath.Join(b.root, "out", "*")); len(dirs) > 0 {
		args = append(args, "-Wl,-rpath-link,"+strings.Join(dirs, ":"))
	}
	args = append(args, "-o", out)
	if err := b.run(v.String()+": link", b.root, args...); err != nil {
		return false, err
	}
	b.outputs[lds[0].Output.String()] = []string{out}
	b.linked[v.name] = out
	// The shared library's own copy under its installed name, for what links it.
	for _, p := range v.params {
		if p.Rule.String() == "android/soong/cc.strip" || p.Rule.String() == "android/soong/cc.toc" {
			b.outputs[p.Output.String()] = []string{out}
		}
	}
	return true, nil
}

// A platform library of the calls with `prefix` that the objects leave
// undefined, under the library's soname.
func (b *deviceBuild) stub(name, prefix string, objs []string) (string, error) {
	dir := filepath.Join(b.root, "platform", name)
	lib := filepath.Join(dir, name+".so")
	calls := map[string]bool{}
	for _, obj := range objs {
		f, err := elf.Open(obj)
		if err != nil {
			return "", err
		}
		syms, _ := f.Symbols()
		f.Close()
		for _, s := range syms {
			if s.Section == elf.SHN_UNDEF && strings.HasPrefix(s.Name, prefix) {
				calls["int "+s.Name+"(void) { return 0; }\n"] = true
			}
		}
	}
	var lines []string
	for call := range calls {
		lines = append(lines, call)
	}
	sort.Strings(lines)
	if err := os.MkdirAll(dir, 0o755); err != nil {
		return "", err
	}
	src := filepath.Join(dir, name+".c")
	if err := os.WriteFile(src, []byte(strings.Join(lines, "")), 0o644); err != nil {
		return "", err
	}
	return lib, b.run("the stub of "+name, dir, *clang, target, "-fuse-ld=lld", "-shared",
		"-fPIC", "-nostdlib", "-Wl,-soname,"+name+".so", src, "-o", lib)
}
