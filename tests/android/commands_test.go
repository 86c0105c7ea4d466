// SPDX-License-Identifier: Apache-2.0

// The commands the checks wait for (clang, lld, bpfmt, a genrule's shell):
// each one bounded by what it is, a compile, a link or a probe of a few files,
// so that one that hangs is named and killed and the test fails on its own
// terms instead of running into go test's -timeout.
package soong

import (
	"bytes"
	"fmt"
	"os"
	"os/exec"
	"runtime"
	"strconv"
	"strings"
	"sync"
	"syscall"
	"testing"
	"time"
)

// What one command may take on an idle machine: each takes well under a
// second there. The limit stretches with the machine's load when the command
// starts (loadScale), and stops short of the test's own deadline.
const commandLimit = 30 * time.Second

// How much longer than on an idle machine a command may take now: the
// runnable tasks per CPU this process may use (/proc/loadavg's first figure),
// at least 1. A loaded CI machine with a few tasks on each of its cores gets
// a few times commandLimit.
func loadScale() float64 {
	text, err := os.ReadFile("/proc/loadavg")
	if err != nil {
		return 1
	}
	fields := strings.Fields(string(text))
	if len(fields) == 0 {
		return 1
	}
	load, err := strconv.ParseFloat(fields[0], 64)
	if err != nil {
		return 1
	}
	if scale := load / float64(runtime.NumCPU()); scale > 1 {
		return scale
	}
	return 1
}

// Before the test's deadline, room to report a hang and unwind.
const deadlineMargin = 10 * time.Second

// The limit of a command that starts now in t, and the load's stretch of it.
func limitNow(t *testing.T) (time.Duration, float64) {
	scale := loadScale()
	limit := time.Duration(float64(commandLimit) * scale)
	if deadline, ok := t.Deadline(); ok {
		if left := time.Until(deadline) - deadlineMargin; left < limit {
			limit = left
		}
	}
	if limit < time.Second {
		limit = time.Second
	}
	return limit, scale
}

// Runs args in dir and returns what it wrote on stdout and stderr. Past its
// limit the command and every process it started are killed, and the error
// says how long it had.
func runBounded(t *testing.T, dir string, args ...string) ([]byte, error) {
	var out bytes.Buffer
	cmd := exec.Command(args[0], args[1:]...)
	cmd.Dir = dir
	cmd.Stdout = &out
	cmd.Stderr = &out
	cmd.SysProcAttr = &syscall.SysProcAttr{Setpgid: true} // its children die with it
	limit, scale := limitNow(t)
	if err := cmd.Start(); err != nil {
		return nil, err
	}
	done := make(chan error, 1)
	go func() { done <- cmd.Wait() }()
	select {
	case err := <-done:
		return out.Bytes(), err
	case <-time.After(limit):
		_ = syscall.Kill(-cmd.Process.Pid, syscall.SIGKILL)
		<-done // the group is gone, so its output pipe is closed
		return out.Bytes(), timedOut{fmt.Sprintf("no result within %v (%v stretched %.1f times by the machine's "+
			"load, ending before the test's deadline), killed", limit.Round(time.Second), commandLimit, scale)}
	}
}

// A command killed past its limit, which says nothing of what it would have
// answered.
type timedOut struct{ text string }

func (e timedOut) Error() string { return e.text }

// How many commands run at once: no more than the CPUs this process may use
// (a 2-core CI machine gains nothing from more), and 4 at most.
func parallelCommands() int {
	if n := runtime.NumCPU(); n < 4 {
		return n
	}
	return 4
}

// What the tests of one run share: the objects compiled (by compiler,
// flags and source: the same command makes the same object) and the global
// flags this clang takes, so that the two logger choices compile the modules
// they share once.
var shared = struct {
	sync.Mutex
	dir      string
	objects  map[string]string
	accepted map[string]bool
}{objects: map[string]string{}, accepted: map[string]bool{}}

func sharedDir(t *testing.T) string {
	shared.Lock()
	defer shared.Unlock()
	if shared.dir == "" {
		dir, err := os.MkdirTemp("", "zelrtp-soong-")
		if err != nil {
			t.Fatal(err)
		}
		shared.dir = dir
	}
	return shared.dir
}

func TestMain(m *testing.M) {
	code := m.Run()
	if shared.dir != "" {
		os.RemoveAll(shared.dir)
	}
	os.Exit(code)
}
