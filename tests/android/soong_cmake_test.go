// SPDX-License-Identifier: Apache-2.0

// Android.bp and the CMake build name the same sources, flags, version script
// and include directories for what both build: the CMake targets as this
// build made them (android_cmake.txt, written at generate time) against each
// module's properties as Soong read them, defaults applied.
package soong

import (
	"os"
	"path/filepath"
	"reflect"
	"sort"
	"strings"
	"testing"

	"android/soong/android"
)

// target -> property -> values, from lines "target<TAB>property<TAB>a;b;c".
func readCMakeTargets(t *testing.T) map[string]map[string][]string {
	t.Helper()
	if *cmakeFile == "" {
		t.Fatal("give the CMake targets' description with -cmake")
	}
	text, err := os.ReadFile(*cmakeFile)
	if err != nil {
		t.Fatal(err)
	}
	targets := map[string]map[string][]string{}
	for _, line := range strings.Split(strings.TrimSpace(string(text)), "\n") {
		f := strings.SplitN(line, "\t", 3)
		if len(f) != 3 {
			t.Fatalf("%s: not target, property and value: %q", *cmakeFile, line)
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

// Paths as Android.bp names them: relative to the project's root; relative
// ones are taken from base.
func fromRoot(t *testing.T, base string, paths []string) []string {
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

// A module property as Soong read it: every top-level field of that name.
func property(m android.Module, field string) []string {
	var out []string
	for _, props := range m.GetProperties() {
		v := reflect.ValueOf(props).Elem()
		if v.Kind() != reflect.Struct {
			continue
		}
		f := v.FieldByName(field)
		switch {
		case !f.IsValid():
		case f.Kind() == reflect.Slice:
			out = append(out, f.Interface().([]string)...)
		case f.Kind() == reflect.Ptr && !f.IsNil() && f.Elem().Kind() == reflect.String:
			out = append(out, f.Elem().String())
		}
	}
	return out
}

// Names what one side has and the other lacks.
func compareSets(t *testing.T, what string, bp, cmake []string) {
	t.Helper()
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
	sort.Strings(onlyBp)
	sort.Strings(onlyCMake)
	if len(onlyBp)+len(onlyCMake) > 0 {
		t.Errorf("%s: only in Android.bp %q, only in CMake %q", what, onlyBp, onlyCMake)
	}
}

func TestInStepWithCMake(t *testing.T) {
	targets := readCMakeTargets(t)
	ctx := load(t, readBlueprint(t), vendorLogger, logLibrary("vendor"))
	module := func(name string) android.Module {
		return ctx.ModuleForTests(name, wantVariants[name][0]).Module()
	}
	sources := func(targetNames ...string) []string {
		var out []string
		for _, name := range targetNames {
			tgt := targets[name]
			if tgt == nil {
				t.Fatalf("the CMake description has no target %s", name)
			}
			out = append(out, fromRoot(t, tgt["SOURCE_DIR"][0], tgt["SOURCES"])...)
		}
		return out
	}

	// The library: sources, its own options (not the directory's: sanitizers,
	// the build machine's path map), visibility, link options, version script,
	// include directories and C++ standard. Warnings are errors in every
	// module; CMake makes them so with CMAKE_COMPILE_WARNING_AS_ERROR.
	lib, zelrtp := module("libzelrtp"), targets["zelrtp"]
	compareSets(t, "libzelrtp's sources", property(lib, "Srcs"), sources("zelrtp"))
	var flags []string
	for _, f := range append(property(lib, "Cflags"), property(lib, "Cppflags")...) {
		if f != "-Werror" {
			flags = append(flags, f)
		}
	}
	want := subtract(zelrtp["COMPILE_OPTIONS"], targets["directory"]["COMPILE_OPTIONS"])
	for _, d := range zelrtp["COMPILE_DEFINITIONS"] {
		want = append(want, "-D"+d)
	}
	if v := zelrtp["CXX_VISIBILITY_PRESET"]; len(v) > 0 {
		want = append(want, "-fvisibility="+v[0])
	}
	if v := zelrtp["VISIBILITY_INLINES_HIDDEN"]; len(v) > 0 && v[0] == "1" {
		want = append(want, "-fvisibility-inlines-hidden")
	}
	compareSets(t, "libzelrtp's compile flags", flags, want)
	const scriptOption = "-Wl,--version-script="
	var ldflags, scripts []string
	for _, o := range subtract(zelrtp["LINK_OPTIONS"], targets["directory"]["LINK_OPTIONS"]) {
		if strings.HasPrefix(o, scriptOption) {
			scripts = append(scripts, strings.TrimPrefix(o, scriptOption))
		} else {
			ldflags = append(ldflags, o)
		}
	}
	compareSets(t, "libzelrtp's link flags", property(lib, "Ldflags"), ldflags)
	// Both builds make the version script from the one export list: CMake at
	// configure time, Soong by the genrule that version_script names.
	if len(scripts) != 1 {
		t.Errorf("the CMake target links with %d version scripts, want one", len(scripts))
	}
	script := property(lib, "Version_script")
	if len(script) != 1 || !strings.HasPrefix(script[0], ":") {
		t.Errorf("libzelrtp's version script is %q, want the genrule that makes it from the export list", script)
	} else {
		compareSets(t, "the export list libzelrtp's version script is made from",
			property(module(strings.TrimPrefix(script[0], ":")), "Srcs"),
			fromRoot(t, *projectDir, zelrtp["ZELRTP_EXPORT_LIST"]))
	}
	exported := fromRoot(t, *projectDir, zelrtp["INTERFACE_INCLUDE_DIRECTORIES"])
	compareSets(t, "libzelrtp's exported include directories", property(lib, "Export_include_dirs"), exported)
	compareSets(t, "libzelrtp's own include directories", property(lib, "Local_include_dirs"),
		subtract(fromRoot(t, *projectDir, zelrtp["INCLUDE_DIRECTORIES"]), exported))
	compareSets(t, "libzelrtp's C++ standard", property(lib, "Cpp_std"), prefixed("c++", zelrtp["CXX_STANDARD"]))

	// The stand-in as its liblog build makes it; liblog brings its own headers.
	standin, cmakeStandin := module("libzelrtp_noxlog_standin"), targets["zelrtp_android_noxlog"]
	compareSets(t, "the stand-in's sources", property(standin, "Srcs"), sources("zelrtp_android_noxlog"))
	compareSets(t, "the stand-in's include directories", property(standin, "Local_include_dirs"),
		fromRoot(t, *projectDir, cmakeStandin["INCLUDE_DIRECTORIES"]))
	compareSets(t, "the stand-in's C standard", property(standin, "C_std"), prefixed("c", cmakeStandin["C_STANDARD"]))

	client := module("libzelrtp_client")
	compareSets(t, "the client codec's sources", property(client, "Srcs"), sources("zelrtp_client"))
	compareSets(t, "the client codec's exported include directories", property(client, "Export_include_dirs"),
		fromRoot(t, *projectDir, targets["zelrtp_client"]["INTERFACE_INCLUDE_DIRECTORIES"]))

	compareSets(t, "zelrtp_header_host's sources", property(module("zelrtp_header_host"), "Srcs"),
		sources("zelrtp_header_host"))
	compareSets(t, "zelrtp_dlopen_host's sources", property(module("zelrtp_dlopen_host"), "Srcs"),
		sources("zelrtp_dlopen_host"))
	compareSets(t, "zelrtp_header_oldest's sources", property(module("zelrtp_header_oldest"), "Srcs"),
		sources("zelrtp_header_oldest"))
}

func subtract(list, minus []string) []string {
	var out []string
	for _, e := range list {
		if !contains(minus, e) {
			out = append(out, e)
		}
	}
	return out
}

func prefixed(prefix string, list []string) []string {
	var out []string
	for _, e := range list {
		out = append(out, prefix+e)
	}
	return out
}
