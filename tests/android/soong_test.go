// SPDX-License-Identifier: Apache-2.0

// Android.bp as an Android tree reads it: Soong's own cc module code (Debian's
// golang-android-soong-dev) loads the file with stubs for only what the
// platform provides, and prepares the build for an arm64 device with a vendor
// image, as Soong's cc tests do. Soong clears the environment when its package
// loads, so every input comes as a flag.
package soong

import (
	"flag"
	"os"
	"path/filepath"
	"reflect"
	"sort"
	"strings"
	"testing"

	"android/soong/android"
	"android/soong/cc"
	"android/soong/dexpreopt"
	"android/soong/java"
	"github.com/google/blueprint/proptools"
)

var (
	projectDir = flag.String("project", "", "the project's root, where Android.bp is")
	bpfmt      = flag.String("bpfmt", "", "Blueprint's formatter")
	clang      = flag.String("clang", "", "clang, which compiles each module's sources with Soong's flags")
	liblogDir  = flag.String("liblog-include", "", "the directory that holds android/log.h here")
	cmakeDir   = flag.String("cmake", "", "where the build describes its CMake targets (android_cmake_C.txt, android_cmake_CXX.txt)")
)

// The tree path the file is placed at, as an integrator's tree would have it.
const treePath = "vendor/zelrtp"

// What the device gets, as docs/android.md says: 64-bit vendor modules only.
var wantVariants = map[string][]string{
	"libzelrtp":                {"android_vendor.VER_arm64_armv8-a_shared"},
	"libzelrtp_noxlog_standin": {"android_vendor.VER_arm64_armv8-a_shared"},
	"libzelrtp_client":         {"android_vendor.VER_arm64_armv8-a_static"},
	"libzelrtp_version_script": {"android_vendor.VER_arm64_armv8-a"},
	"zelrtp_header_oldest":     {"android_vendor.VER_arm64_armv8-a_static"},
	"zelrtp_header_host":       {"android_vendor.VER_arm64_armv8-a"},
	"zelrtp_dlopen_host":       {"android_vendor.VER_arm64_armv8-a"},
}

// The platform's liblog, which vendor modules reach as an LLNDK library, with
// its headers where a device tree keeps them.
const liblogHeaders = "system/logging/liblog/include"

const platformLiblog = `
cc_library {
    name: "liblog",
    no_libcrt: true,
    nocrt: true,
    system_shared_libs: [],
    stl: "none",
    export_include_dirs: ["` + liblogHeaders + `"],
}
llndk_library {
    name: "liblog",
    symbol_file: "",
    export_include_dirs: ["` + liblogHeaders + `"],
}
`

// The vendor's own logging library, where the file does not select ours.
const vendorLogger = `
cc_library_shared {
    name: "libnoxlog",
    vendor: true,
    system_shared_libs: [],
    stl: "none",
}
`

// This Soong predates the license and package module types: minimal ones take
// their properties, so that a wrong one still fails and license_text is a path.
type licenseModule struct {
	android.ModuleBase
	properties struct {
		License_kinds []string
		License_text  []string `android:"path"`
	}
}

func (m *licenseModule) GenerateAndroidBuildActions(android.ModuleContext) {}

func licenseFactory() android.Module {
	m := &licenseModule{}
	m.AddProperties(&m.properties)
	android.InitAndroidModule(m)
	return m
}

type packageModule struct {
	android.ModuleBase
	properties struct {
		Default_applicable_licenses []string
	}
}

func (m *packageModule) GenerateAndroidBuildActions(android.ModuleContext) {}

func packageFactory() android.Module {
	m := &packageModule{}
	m.AddProperties(&m.properties)
	android.InitAndroidModule(m)
	// A package is named by its directory, as Soong's own package module is.
	android.AddLoadHook(m, func(ctx android.LoadHookContext) {
		ctx.AppendProperties(&struct{ Name *string }{proptools.StringPtr("//" + ctx.ModuleDir())})
	})
	return m
}

func readBlueprint(t *testing.T) string {
	t.Helper()
	if *projectDir == "" {
		t.Fatal("give the project's root with -project")
	}
	bp, err := os.ReadFile(filepath.Join(*projectDir, "Android.bp"))
	if err != nil {
		t.Fatal(err)
	}
	return string(bp)
}

// The product's choice of each logging library, as its makefile sets it.
func logLibrary(value string) map[string]map[string]string {
	return map[string]map[string]string{"zelrtp": {"log_library": value}}
}

// Loads bp at the tree path beside the platform's modules, and prepares the
// build for an arm64 device with a vendor image (the test config's own, arm
// as its second architecture), with the product's Soong config variables.
func load(t *testing.T, bp, platform string, vendorVars map[string]map[string]string) *android.TestContext {
	t.Helper()
	ctx, errs := prepare(t, bp, platform, vendorVars)
	android.FailIfErrored(t, errs)
	return ctx
}

// What load does, with the errors Soong reports rather than a failure. The
// project's files are in the tree (as names: Soong globs them).
func prepare(t *testing.T, bp, platform string, vendorVars map[string]map[string]string) (*android.TestContext, []error) {
	t.Helper()
	fs := projectTree(t)
	fs[treePath+"/Android.bp"] = []byte(bp)
	fs[liblogHeaders+"/android/log.h"] = nil
	config := cc.TestConfig(t.TempDir(), android.Android, nil,
		platformLiblog+platform+java.GatherRequiredDepsForTest()+dexpreopt.BpToolModulesForTest(), fs)
	config.TestProductVariables.DeviceVndkVersion = proptools.StringPtr("current")
	config.TestProductVariables.Platform_vndk_version = proptools.StringPtr("VER")
	config.TestProductVariables.VendorVars = vendorVars

	ctx := cc.CreateTestContext()
	ctx.RegisterModuleType("license", licenseFactory)
	ctx.RegisterModuleType("package", packageFactory)
	factories := android.ModuleTypeFactories()
	for _, name := range []string{"soong_config_module_type", "soong_config_string_variable", "genrule"} {
		ctx.RegisterModuleType(name, factories[name])
	}
	registerJava(ctx, config)
	ctx.Register(config)
	if _, errs := ctx.ParseFileList(".", []string{"Android.bp", treePath + "/Android.bp"}); len(errs) > 0 {
		return ctx, errs
	}
	_, errs := ctx.PrepareBuildActions(config)
	return ctx, errs
}

// The project's files at the tree path, by name; not its build directories
// (those with a CMakeCache.txt) or what is hidden.
func projectTree(t *testing.T) map[string][]byte {
	t.Helper()
	fs := map[string][]byte{}
	err := filepath.Walk(*projectDir, func(p string, info os.FileInfo, err error) error {
		if err != nil {
			return err
		}
		if info.IsDir() && p != *projectDir {
			if _, cache := os.Stat(filepath.Join(p, "CMakeCache.txt")); cache == nil ||
				strings.HasPrefix(info.Name(), ".") {
				return filepath.SkipDir
			}
		}
		if info.Mode().IsRegular() {
			rel, _ := filepath.Rel(*projectDir, p)
			fs[filepath.Join(treePath, rel)] = nil
		}
		return nil
	})
	if err != nil {
		t.Fatal(err)
	}
	return fs
}

// Soong's java module types, with the stubs and settings its own java tests build on.
func registerJava(ctx *android.TestContext, config android.Config) {
	java.RegisterJavaBuildComponents(ctx)
	java.RegisterAppBuildComponents(ctx)
	java.RegisterSystemModulesBuildComponents(ctx)
	dexpreopt.RegisterToolModulesForTest(ctx)
	dexpreopt.SetTestGlobalConfig(config, dexpreopt.GlobalConfigForTests(android.PathContextForTesting(config)))
	_ = dexpreopt.GlobalSoongConfigForTests(config)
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

func contains(list []string, s string) bool {
	for _, e := range list {
		if e == s {
			return true
		}
	}
	return false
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

// A sorted copy of list.
func sorted(list []string) []string {
	out := append([]string(nil), list...)
	sort.Strings(out)
	return out
}

// A path of the project's, from its root.
func projectPath(rel string) string { return filepath.Join(*projectDir, rel) }

// The project's files under dir whose names end in suffix, from its root.
func projectFiles(t *testing.T, dir, suffix string) []string {
	var out []string
	for p := range projectTree(t) {
		rel := strings.TrimPrefix(p, treePath+"/")
		if strings.HasPrefix(rel, dir+"/") && strings.HasSuffix(rel, suffix) {
			out = append(out, rel)
		}
	}
	return sorted(out)
}

// Whether the project has a file or directory at rel, from its root.
func projectHas(rel string) error {
	_, err := os.Stat(projectPath(rel))
	return err
}
