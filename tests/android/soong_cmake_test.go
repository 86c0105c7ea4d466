// SPDX-License-Identifier: Apache-2.0

// Every cc module of Android.bp against the CMake target of its role: the
// sources, the compile flags of each language, the C and C++ standards, the
// include directories, the link flags, what it links of the project, the C++
// runtime, and for the library the export list its version script is made
// from. The CMake side is the targets as this build made them
// (android_cmake_C.txt and android_cmake_CXX.txt, written at generate time);
// the Soong side each module's properties as Soong read them, defaults and the
// product's choices applied. A difference kept on purpose is named, with its
// reason, in keptApart.
package soong

import (
	"fmt"
	"os"
	"path/filepath"
	"strings"
	"testing"

	"android/soong/android"
	"android/soong/cc"
)

// Each cc module of the file and the CMake target of the same role. The
// device's header host is the CMake build's variant of it that leaves the
// entries to the platform's logger.
var cmakeRoles = map[string]string{
	"libzelrtp":                "zelrtp",
	"libzelrtp_noxlog_standin": "zelrtp_android_noxlog",
	"libzelrtp_client":         "zelrtp_client",
	"zelrtp_header_host":       "zelrtp_header_host_platform_logger",
	"zelrtp_dlopen_host":       "zelrtp_dlopen_host",
	"zelrtp_header_oldest":     "zelrtp_header_oldest",
}

// What a module and its target differ in on purpose, as compare names it
// ("<what>: +x" only in Android.bp, "<what>: -x" only in CMake), and why. An
// entry that no longer differs fails, so that the list says what is so.
var keptApart = map[string]string{
	"zelrtp_header_host's libraries of the project: +zelrtp_header_oldest": "on a device the " +
		"header built as C89 and C++11 is linked into the header host, so that it is built at all; " +
		"CMake builds it as a target of its own",
}

// target -> property -> values, from lines "target<TAB>property<TAB>a;b;c".
type cmakeTargets map[string]map[string][]string

// The description of one language's build (C or CXX).
func readCMakeTargets(t *testing.T, language string) cmakeTargets {
	t.Helper()
	file := filepath.Join(*cmakeDir, "android_cmake_"+language+".txt")
	text, err := os.ReadFile(file)
	if err != nil {
		t.Fatal(err)
	}
	targets := cmakeTargets{}
	for _, line := range strings.Split(strings.TrimSpace(string(text)), "\n") {
		f := strings.SplitN(line, "\t", 3)
		if len(f) != 3 {
			t.Fatalf("%s: not target, property and value: %q", file, line)
		}
		if targets[f[0]] == nil {
			targets[f[0]] = map[string][]string{}
		}
		for _, v := range strings.Split(f[2], ";") {
			if v != "" {
				targets[f[0]][f[1]] = append(targets[f[0]][f[1]], v)
			}
		}
	}
	return targets
}

func (c cmakeTargets) first(target, property string) string {
	if v := c[target][property]; len(v) > 0 {
		return v[0]
	}
	return ""
}

// Paths as Android.bp names them: relative to the project's root; relative
// ones are taken from base.
func fromRoot(base string, paths []string) []string {
	var out []string
	for _, p := range paths {
		if !filepath.IsAbs(p) {
			p = filepath.Join(base, p)
		}
		rel, err := filepath.Rel(*projectDir, p)
		if err != nil || strings.HasPrefix(rel, "..") {
			continue // not the project's (a system directory)
		}
		out = append(out, rel)
	}
	return out
}

// Names what one side has and the other lacks, but for what keptApart
// names, which is marked as seen.
type comparison struct {
	t    *testing.T
	seen map[string]bool
}

func (c *comparison) compare(what string, bp, cmake []string) {
	c.t.Helper()
	count := func(list []string) map[string]int {
		m := map[string]int{}
		for _, e := range list {
			m[e]++
		}
		return m
	}
	inBp, inCMake := count(bp), count(cmake)
	var onlyBp, onlyCMake []string
	for e, n := range inBp {
		if inCMake[e] != n {
			onlyBp = append(onlyBp, e)
		}
	}
	for e, n := range inCMake {
		if inBp[e] != n {
			onlyCMake = append(onlyCMake, e)
		}
	}
	apart := func(sign string, list []string) []string {
		var out []string
		for _, e := range list {
			key := what + ": " + sign + e
			if why, ok := keptApart[key]; ok {
				c.seen[key] = true
				c.t.Logf("kept apart on purpose, %s: %s", key, why)
			} else {
				out = append(out, e)
			}
		}
		return sorted(out)
	}
	onlyBp, onlyCMake = apart("+", onlyBp), apart("-", onlyCMake)
	if len(onlyBp)+len(onlyCMake) > 0 {
		c.t.Errorf("%s: only in Android.bp %q, only in CMake %q", what, onlyBp, onlyCMake)
	}
}

// The sources Soong compiles for a module (a glob expanded), from the root.
func compiledSources(ctx *android.TestContext, name string) []string {
	var out []string
	for _, p := range ctx.ModuleForTests(name, wantVariants[name][0]).Module().BuildParamsForTests() {
		if p.Rule.String() == "android/soong/cc.cc" {
			out = append(out, strings.TrimPrefix(p.Input.String(), treePath+"/"))
		}
	}
	return out
}

// The languages of a list of sources, as CMake names them.
func languages(sources []string) []string {
	seen := map[string]bool{}
	for _, s := range sources {
		switch filepath.Ext(s) {
		case ".c":
			seen["C"] = true
		case ".cpp", ".cc":
			seen["CXX"] = true
		}
	}
	var out []string
	for l := range seen {
		out = append(out, l)
	}
	return sorted(out)
}

// CMake's standard as Soong's c_std or cpp_std spells it (C90 is C89).
func cmakeStandard(c cmakeTargets, target, language string) []string {
	level := c.first(target, language+"_STANDARD")
	if level == "" {
		return nil
	}
	name := map[string]string{"C": "c", "CXX": "c++"}[language]
	if c.first(target, language+"_EXTENSIONS") != "OFF" {
		name = map[string]string{"C": "gnu", "CXX": "gnu++"}[language]
	}
	if level == "90" {
		level = "89"
	}
	return []string{name + level}
}

func TestInStepWithCMake(t *testing.T) {
	if *cmakeDir == "" {
		t.Fatal("give the directory of the CMake targets' description with -cmake")
	}
	byLanguage := map[string]cmakeTargets{"C": readCMakeTargets(t, "C"), "CXX": readCMakeTargets(t, "CXX")}
	cmake := byLanguage["CXX"] // what does not depend on the language
	ctx := load(t, readBlueprint(t), vendorLogger, logLibrary("vendor"))
	c := &comparison{t: t, seen: map[string]bool{}}

	// Every cc module of the file has its role here (android.soong holds
	// every module that builds something to wantVariants).
	var names []string
	for name, variants := range wantVariants {
		if _, isCc := ctx.ModuleForTests(name, variants[0]).Module().(*cc.Module); isCc {
			names = append(names, name)
			if _, ok := cmakeRoles[name]; !ok {
				t.Errorf("%s: no CMake target of its role in cmakeRoles", name)
			}
		}
	}
	moduleOf := map[string]string{}
	for name, target := range cmakeRoles {
		moduleOf[target] = name
	}

	for _, name := range sorted(names) {
		target := cmakeRoles[name]
		if cmake[target] == nil {
			t.Errorf("the CMake description has no target %s (the role of %s)", target, name)
			continue
		}
		m := ctx.ModuleForTests(name, wantVariants[name][0]).Module()
		what := func(s string) string { return name + "'s " + s }

		sources := compiledSources(ctx, name)
		c.compare(what("sources"), sources, fromRoot(cmake.first(target, "SOURCE_DIR"), cmake[target]["SOURCES"]))

		// The compile flags and the standard of each language it compiles.
		// Warnings are errors in every module; CMake makes them so with
		// CMAKE_COMPILE_WARNING_AS_ERROR, which a packager may leave off.
		for _, language := range languages(sources) {
			lc := byLanguage[language]
			own := map[string]string{"C": "Conlyflags", "CXX": "Cppflags"}[language]
			var flags []string
			for _, f := range append(property(m, "Cflags"), property(m, own)...) {
				if f != "-Werror" {
					flags = append(flags, f)
				}
			}
			want := subtract(lc[target]["COMPILE_OPTIONS"], lc["directory"]["COMPILE_OPTIONS"])
			want = append(want, prefixed("-D", lc[target]["COMPILE_DEFINITIONS"])...)
			if v := lc.first(target, language+"_VISIBILITY_PRESET"); v != "" {
				want = append(want, "-fvisibility="+v)
			}
			if language == "CXX" && lc.first(target, "VISIBILITY_INLINES_HIDDEN") == "1" {
				want = append(want, "-fvisibility-inlines-hidden")
			}
			c.compare(what(language+" compile flags"), flags, want)
			std := map[string]string{"C": "C_std", "CXX": "Cpp_std"}[language]
			c.compare(what(language+" standard"), property(m, std), cmakeStandard(lc, target, language))
		}

		// Include directories: its own and those of what it links in the
		// file, against CMake's, usage requirements applied.
		includes := append(property(m, "Local_include_dirs"), property(m, "Export_include_dirs")...)
		var links []string
		for _, dep := range append(property(m, "Shared_libs"), property(m, "Static_libs")...) {
			if _, inFile := cmakeRoles[dep]; inFile {
				links = append(links, dep)
				includes = append(includes, property(ctx.ModuleForTests(dep, wantVariants[dep][0]).Module(),
					"Export_include_dirs")...)
			}
		}
		c.compare(what("include directories"), includes,
			fromRoot(*projectDir, cmake[target]["INCLUDE_DIRECTORIES"]))
		c.compare(what("exported include directories"), property(m, "Export_include_dirs"),
			fromRoot(*projectDir, cmake[target]["INTERFACE_INCLUDE_DIRECTORIES"]))

		// What it links of the project (the logging library is the
		// product's choice, tested by android.soong), and what it brings.
		var cmakeLinks, cmakeBrings []string
		for _, l := range cmake[target]["LINK_LIBRARIES"] {
			if dep, ok := moduleOf[l]; ok {
				cmakeLinks = append(cmakeLinks, dep)
			}
		}
		for _, l := range cmake[target]["MANUALLY_ADDED_DEPENDENCIES"] {
			if dep, ok := moduleOf[l]; ok {
				cmakeBrings = append(cmakeBrings, dep)
			}
		}
		c.compare(what("libraries of the project"), links, cmakeLinks)
		c.compare(what("modules it brings along"), property(m, "Required"), cmakeBrings)

		// Link flags, the version script apart.
		const scriptOption = "-Wl,--version-script="
		var ldflags, scripts []string
		for _, o := range subtract(cmake[target]["LINK_OPTIONS"], cmake["directory"]["LINK_OPTIONS"]) {
			if strings.HasPrefix(o, scriptOption) {
				scripts = append(scripts, strings.TrimPrefix(o, scriptOption))
			} else {
				ldflags = append(ldflags, o)
			}
		}
		if cmake.first(target, "ENABLE_EXPORTS") == "1" {
			ldflags = append(ldflags, "-Wl,--export-dynamic")
		}
		c.compare(what("link flags"), property(m, "Ldflags"), ldflags)

		// A module with C++ sources goes without the C++ runtime where CMake
		// links its target as C.
		if contains(languages(sources), "CXX") && cmake.first(target, "LINKER_LANGUAGE") != "" {
			stl := m.(*cc.Module).SelectedStl()
			noRuntime := fmt.Sprint(stl == "")
			c.compare(what("C++ runtime left out (stl: \"none\")"), []string{noRuntime},
				[]string{fmt.Sprint(cmake.first(target, "LINKER_LANGUAGE") == "C")})
		}

		// Both builds make the version script from the one export list: CMake
		// at configure time, Soong by the genrule that version_script names.
		script := property(m, "Version_script")
		exportList := cmake[target]["ZELRTP_EXPORT_LIST"]
		if len(script)+len(exportList) == 0 {
			continue
		}
		if len(scripts) != 1 {
			t.Errorf("%s links with %d version scripts, want one", target, len(scripts))
		}
		if len(script) != 1 || !strings.HasPrefix(script[0], ":") {
			t.Errorf("%s: its version script is %q, want the genrule that makes it from the export list", name, script)
			continue
		}
		gen := strings.TrimPrefix(script[0], ":")
		c.compare(what("export list, which its version script is made from"),
			property(ctx.ModuleForTests(gen, wantVariants[gen][0]).Module(), "Srcs"),
			fromRoot(*projectDir, exportList))
	}
	for key := range keptApart {
		if !c.seen[key] {
			t.Errorf("keptApart names %q, which Android.bp and CMake no longer differ in", key)
		}
	}
}
