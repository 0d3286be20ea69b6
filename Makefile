# make run   installs what is missing, builds, and starts the program
# make test  installs what is missing, builds, and runs every test
# make bench builds and runs the benchmarks
# make reference  renders the reference set in Blender's Cycles and compares our previews
#                 with it: a table of RMS differences and build/reference/contact-sheet.png
# make demo  runs the program under a private virtual display, as a new user would
# make sanitize  builds everything with clang, AddressSanitizer and UndefinedBehaviorSanitizer
#                in build-sanitize/ and runs every test there, leaks included
# make fuzz  builds the fuzz targets of fuzz/ in build-fuzz/ and runs each for FUZZ_SECONDS
#            (default 60); findings are kept in build-fuzz/findings/<target>/
# make faults  runs the fault sweep in full (tests/fault/sweep.sh): every file operation of the
#              importer, the material service's save, the renderer's image, the preview tool
#              and the ini file failed in turn and killed at, kills at random moments, and the
#              counts printed; make test runs a bounded part of it
# make export-check  exports the sample library to .glb and .gltf with corvane-export and
#                    has the Khronos glTF validator (from npm, into build/) check both
# make package       builds the Debian package build/tavrel_<version>_amd64.deb
# make package-test  checks it with lintian, installs it, runs it as a new user under a
#                    virtual display, purges it and checks that nothing is left (as root)
BUILD := build
WERROR := $(if $(CI),ON,OFF)
SANITIZE_BUILD := build-sanitize
FUZZ_BUILD := build-fuzz
FUZZ_SECONDS ?= 60
CLANG := -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++

.PHONY: all deps configure build run test bench reference demo clean sanitize fuzz faults export-check package package-test

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DTAVREL_WERROR=$(WERROR) >/dev/null

build: configure
	@cmake --build $(BUILD)

run: build
	@scripts/run $(BUILD)/bin

test: build
	@cd $(BUILD) && ctest --output-on-failure -j2

bench: build
	@scripts/install-deps bench
	@cmake --build $(BUILD) --target benchmarks
	@scripts/bench $(BUILD)

reference: build
	@scripts/install-deps reference
	@bench/reference/run $(BUILD)

demo: build
	@scripts/demo $(BUILD)

FAULT_SCENARIOS := ini ini_in_place save render previews import import_replace
faults: build
	@FAULT_LIBRARY=$(BUILD)/tests/fault-inject.so FAULT_PROBE=$(BUILD)/tests/fault_probe \
		FAULT_BUNDLE=$(BUILD)/bin FAULT_PREVIEWS=$(BUILD)/tools/corvane-previews \
		FAULT_WORK=$(CURDIR)/$(BUILD)/tests/fault/full bash tests/fault/sweep.sh --full $(FAULT_SCENARIOS)

# Files and folders of the package get their modes from the umask of the install.
package: build
	@scripts/install-deps package
	@rm -f $(BUILD)/tavrel_*.deb
	@cd $(BUILD) && umask 022 && cpack -G DEB

package-test: package
	@scripts/package-test $(BUILD)

# A report of either sanitizer fails the test that made it. SIGFPE is left to the program:
# the tests of the floating-point traps expect the signal's default end.
sanitize: export ASAN_OPTIONS = detect_leaks=1:handle_sigfpe=0:check_initialization_order=1
sanitize: export LSAN_OPTIONS = suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0
sanitize: export UBSAN_OPTIONS = print_stacktrace=1:halt_on_error=1
sanitize:
	@scripts/install-deps sanitize
	@cmake -S . -B $(SANITIZE_BUILD) -G Ninja $(CLANG) -DTAVREL_SANITIZE=ON \
		-DTAVREL_WERROR=$(WERROR) >/dev/null
	@cmake --build $(SANITIZE_BUILD)
	@cd $(SANITIZE_BUILD) && ctest --output-on-failure -j2 --timeout 600

fuzz:
	@scripts/install-deps fuzz
	@cmake -S . -B $(FUZZ_BUILD) -G Ninja $(CLANG) -DTAVREL_FUZZ=ON \
		-DTAVREL_WERROR=$(WERROR) >/dev/null
	@cmake --build $(FUZZ_BUILD) --target fuzzers
	@scripts/fuzz $(FUZZ_BUILD) $(FUZZ_SECONDS)

export-check: build
	@scripts/install-deps gltf
	@scripts/export-check $(BUILD)

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(FUZZ_BUILD)
