# make run   installs what is missing, builds, and starts the program
# make test  installs what is missing, builds, and runs every test
# make bench builds and runs the benchmarks
# make demo  runs the program under a private virtual display, as a new user would
BUILD := build
WERROR := $(if $(CI),ON,OFF)

.PHONY: all deps configure build run test bench demo clean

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
	@cmake --build $(BUILD) --target benchmarks
	@scripts/bench $(BUILD)

demo: build
	@scripts/demo $(BUILD)

clean:
	rm -rf $(BUILD)
