// SPDX-License-Identifier: Apache-2.0

// What Soong makes of Android.bp: the variants each module promises, the files
// it names, the logging library each choice links (and the choices refused),
// the packaging, bpfmt's form and the Java codec's module; each logger's build
// then compiled and linked (soong_compile_test.go).
package soong

import (
	"reflect"
	"strings"
	"testing"

	"android/soong/android"
	"android/soong/cc"
	"github.com/google/blueprint"
)

// Every path a module of the file names: its properties that Soong takes as
// paths, and its include directories, with the defaults applied.
func namedPaths(v reflect.Value, out *[]string) {
	switch v.Kind() {
	case reflect.Ptr, reflect.Interface:
		if !v.IsNil() {
			namedPaths(v.Elem(), out)
		}
	case reflect.Struct:
		for i := 0; i < v.NumField(); i++ {
			f := v.Type().Field(i)
			isPath := strings.Contains(f.Tag.Get("android"), "path") ||
				f.Name == "Local_include_dirs" || f.Name == "Export_include_dirs"
			switch value := v.Field(i); {
			case isPath && value.Kind() == reflect.Slice:
				*out = append(*out, value.Interface().([]string)...)
			case isPath && value.Kind() == reflect.Ptr && !value.IsNil():
				*out = append(*out, value.Elem().String())
			default:
				namedPaths(value, out)
			}
		}
	}
}

// Checks what Soong made of the file's modules: exactly the promised
// variants, and every file they name present in the project.
func checkModules(t *testing.T, ctx *android.TestContext) {
	t.Helper()
	seen := map[string]bool{}
	ctx.VisitAllModules(func(m blueprint.Module) {
		mod, ok := m.(android.Module)
		if !ok || ctx.ModuleDir(m) != treePath {
			return
		}
		name := ctx.ModuleName(m)
		if !seen[name] {
			seen[name] = true
			if want, promised := wantVariants[name]; promised || isBuilt(mod) {
				got := sorted(ctx.ModuleVariantsForTests(name))
				if !reflect.DeepEqual(got, want) {
					t.Errorf("%s: Soong makes %q, the README promises %q", name, got, want)
				}
			}
		}
		var paths, suites []string
		for _, props := range mod.GetProperties() {
			namedPaths(reflect.ValueOf(props), &paths)
			if f := reflect.ValueOf(props).Elem().FieldByName("Test_suites"); f.IsValid() {
				suites = append(suites, f.Interface().([]string)...)
			}
		}
		// Device test runners find a test by its suite.
		if ctx.ModuleType(m) == "cc_test" && len(suites) == 0 {
			t.Errorf("%s: a device test in no test suite", name)
		}
		for _, p := range paths {
			if strings.HasPrefix(p, ":") || strings.Contains(p, "*") {
				continue // another module's output; a glob, which Soong expanded (compileModules)
			}
			if err := projectHas(p); err != nil {
				t.Errorf("%s names %s, which is not there: %v", name, p, err)
			}
		}
	})
	for name := range wantVariants {
		if !seen[name] {
			t.Errorf("Android.bp defines no %s", name)
		}
	}
}

// Modules that build something for the device (not defaults, licences, packages).
func isBuilt(m android.Module) bool {
	_, isCc := m.(*cc.Module)
	return isCc
}

// The product chooses the vendor's libnoxlog.
func TestVendorLogger(t *testing.T) {
	ctx := load(t, readBlueprint(t), vendorLogger, logLibrary("vendor"))
	checkModules(t, ctx)
	checkLogLibrary(t, ctx, "libnoxlog")
	checkPackaging(t, ctx)
	compileModules(t, ctx)
}

// A product without the vendor's logging library selects ours.
func TestStandinLogger(t *testing.T) {
	ctx := load(t, readBlueprint(t), "", logLibrary("standin"))
	checkModules(t, ctx)
	checkLogLibrary(t, ctx, "libzelrtp_noxlog_standin")
	compileModules(t, ctx)
}

// A choice the file does not know, or none, fails the build whether the tree
// has the vendor's libnoxlog or not (this Soong cannot ask), and says what to
// set: the variable and its values.
func TestLoggerChoiceRefused(t *testing.T) {
	for _, c := range []struct {
		name, platform string
		vars           map[string]map[string]string
	}{
		{"no choice, no vendor libnoxlog", "", nil},
		{"no choice, the vendor's libnoxlog", vendorLogger, nil},
		{"another namespace's variable", vendorLogger, map[string]map[string]string{"other": {"log_library": "vendor"}}},
		{"a misspelt value", vendorLogger, logLibrary("standln")},
		{"a misspelt value, no vendor libnoxlog", "", logLibrary("standln")},
		{"an empty value", vendorLogger, logLibrary("")},
	} {
		t.Run(c.name, func(t *testing.T) {
			_, errs := prepare(t, readBlueprint(t), c.platform, c.vars)
			var said []string
			for _, err := range errs {
				said = append(said, err.Error())
			}
			text := strings.Join(said, "\n")
			var unnamed []string
			for _, want := range []string{"SOONG_CONFIG_zelrtp_log_library", "vendor", "standin"} {
				if !strings.Contains(text, want) {
					unnamed = append(unnamed, want)
				}
			}
			if len(unnamed) > 0 {
				t.Errorf("Soong says %q, which names no %s", text, strings.Join(unnamed, ", "))
			} else {
				t.Logf("Soong says: %s", text)
			}
		})
	}
}

// What no compile shows: the dlopen host brings the library it opens onto the
// device, and the licence module carries the licence and its notice.
func checkPackaging(t *testing.T, ctx *android.TestContext) {
	t.Helper()
	host := ctx.ModuleForTests("zelrtp_dlopen_host", wantVariants["zelrtp_dlopen_host"][0]).Module()
	if !contains(host.RequiredModuleNames(), "libzelrtp") {
		t.Errorf("zelrtp_dlopen_host requires %q: the device would not get the libzelrtp it opens",
			host.RequiredModuleNames())
	}
	license := ctx.ModuleForTests("zelrtp_license", "").Module().(*licenseModule)
	if got := license.properties.License_text; !reflect.DeepEqual(got, []string{"LICENSE", "NOTICE"}) {
		t.Errorf("zelrtp_license carries %q, want [LICENSE NOTICE]", got)
	}
}

// The library links the selected logging library and no other.
func checkLogLibrary(t *testing.T, ctx *android.TestContext, want string) {
	t.Helper()
	var got []string
	lib := ctx.ModuleForTests("libzelrtp", wantVariants["libzelrtp"][0]).Module()
	ctx.VisitDirectDeps(lib, func(dep blueprint.Module) {
		if name := ctx.ModuleName(dep); name == "libnoxlog" || name == "libzelrtp_noxlog_standin" {
			got = append(got, name)
		}
	})
	if !reflect.DeepEqual(got, []string{want}) {
		t.Errorf("libzelrtp links the logging libraries %q, want [%s]", got, want)
	}
}

func TestCanonicalForm(t *testing.T) {
	if *bpfmt == "" {
		t.Fatal("give Blueprint's formatter with -bpfmt")
	}
	bp := readBlueprint(t)
	out, err := runBounded(t, *projectDir, *bpfmt, "-o", projectPath("Android.bp"))
	if err != nil {
		t.Fatalf("bpfmt: %v\n%s", err, out)
	}
	if string(out) != bp {
		t.Errorf("Android.bp is not in bpfmt's form (bpfmt -d Android.bp shows where)")
	}
}

// Applications that take the Java client codec as the file promises: one on
// the public SDK, and a privileged system app on the system SDK.
const javaClients = `
android_app {
    name: "zelrtp_client_app",
    srcs: ["app/Main.java"],
    sdk_version: "current",
    static_libs: ["zelrtp-client"],
}
android_app {
    name: "zelrtp_client_system_app",
    srcs: ["app/Main.java"],
    sdk_version: "system_current",
    privileged: true,
    certificate: "platform",
    static_libs: ["zelrtp-client"],
}
`

// The Java client codec's module: one variant, built from every Java source of
// client/java, and taken by both applications (Soong refuses a library on
// APIs beyond an app's SDK).
func TestJavaClientLibrary(t *testing.T) {
	ctx := load(t, readBlueprint(t), vendorLogger+javaClients, logLibrary("vendor"))
	const name = "zelrtp-client"
	if got := ctx.ModuleVariantsForTests(name); !reflect.DeepEqual(got, []string{"android_common"}) {
		t.Fatalf("%s: Soong makes %q, want [android_common]", name, got)
	}
	var srcs []string
	for _, props := range ctx.ModuleForTests(name, "android_common").Module().GetProperties() {
		if f := reflect.ValueOf(props).Elem().FieldByName("Srcs"); f.IsValid() {
			srcs = append(srcs, f.Interface().([]string)...)
		}
	}
	srcs, want := sorted(srcs), sorted(projectFiles(t, "client/java", ".java"))
	if !reflect.DeepEqual(srcs, want) {
		t.Errorf("%s builds from %q; client/java holds %q", name, srcs, want)
	}
}
