# make test  - installs what is missing, builds, runs every test; SANITIZE=address,undefined or
#              SANITIZE=thread (in build-tsan, with tests/tsan.supp) under sanitizers
# WERROR=1   - with any target that builds: warnings are errors (as in CI)
# make run   - installs what is missing, builds, starts two testers (TESTERS=N for N) and
#              waits until their windows close; without a display, screenshots under xvfb
# make demo  - installs what is missing, builds, runs a short live demonstration (two qvse processes)
# make demo-bridge - the same across two sites on this machine, joined by their bridges over a broker
# make bench - builds and runs the benchmarks
# make soak  - builds and runs the kill -9 soak of the manager for KILLS kills (default 300)
# make fuzz  - builds the *_fuzz programs with clang 16 and runs each for FUZZ_SECONDS (or SECONDS)
# make fuzz-seeds - writes the fuzz programs' seed inputs again from blocks the project records
# make install PREFIX=DIR - builds and installs the libraries, headers, programs and the
#              CMake and pkg-config packages under DIR (default /usr/local)
# make package - builds the Debian package of the same files, under /usr, in BUILD
# make windows - installs mingw-w64 and Wine when missing, builds the dependencies once and
#              the libraries, qvse and the tests for Windows in WINDOWS_BUILD (build-windows)
# make test-windows - builds as make windows, then runs the suite under Wine
# make format - lays out every C++ file of the project as .clang-format says
# make tidy  - runs clang-tidy 16 (.clang-tidy: naming and bug-finding checks) over every
#              file the build compiles, in parallel; any finding fails it
# make docs  - builds the API reference of the public headers with Doxygen, in BUILD/docs/html
# A ThreadSanitizer build has a folder of its own: no other build can share its objects.
BUILD    ?= $(if $(filter thread,$(SANITIZE)),build-tsan,build)
SANITIZE ?=
JOBS     ?= $(shell nproc)
TESTERS  ?= 2
PREFIX   ?= /usr/local
WERROR   ?=
# Given on every configure, so that a build folder never keeps a setting from an earlier make.
WERROR_ARG = -DQV_WERROR=$(if $(WERROR),ON,OFF)
# The makes that cmake --build starts below this one say nothing about changing directory.
MAKEFLAGS += --no-print-directory
# Qt programs that the build runs (test discovery) and make run starts want a private runtime
# folder; a root shell without a login session has none, and Qt would say so on every start.
XDG_RUNTIME_DIR ?= /tmp/runtime-$(shell id -u)
export XDG_RUNTIME_DIR
$(shell mkdir -p -m 700 $(XDG_RUNTIME_DIR))

.PHONY: deps configure build test run demo demo-bridge bench soak fuzz fuzz-seeds install package format tidy docs clean \
        windows test-windows

deps:
	@bash scripts/install-deps.sh

# Without progress lines ("Building ...", "Built target ..."): a build prints its warnings and errors.
configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_SANITIZE=$(SANITIZE) $(WERROR_ARG) -DCMAKE_RULE_MESSAGES=OFF -DCMAKE_TARGET_MESSAGES=OFF >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# Under SANITIZE=thread the tests run with the suppressions of code outside the project.
test: build
	@cd $(BUILD) && TSAN_OPTIONS="suppressions=$(CURDIR)/tests/tsan.supp $(TSAN_OPTIONS)" \
	  ctest --output-on-failure -j $(JOBS)

install: build
	@cmake --install $(BUILD) --prefix $(PREFIX)

package: build
	@cd $(BUILD) && cpack

run: build
	@bash scripts/run-testers.sh $(BUILD) $(TESTERS)

demo: build
	@bash scripts/demo.sh $(BUILD)

demo-bridge: build
	@bash scripts/demo-bridge.sh $(BUILD)

# Speed figures; not part of the tests. Each program prints its own baseline beside it.
BENCHES = win32_pingpong_bench xml_doclist_bench shared_xml_bench registry_bench e2e_bench bridge_bench \
          peers_bench scale_bench
bench: build
	@for b in $(BENCHES); do echo "== $$b"; $(BUILD)/bin/$$b || exit 1; done
	@echo "== python_bench"; /usr/bin/python3 bench/python/python_bench.py $(BUILD)

KILLS ?= 300
soak: build
	@$(BUILD)/bin/manager_soak_bench $(KILLS)

# Each fuzz program starts from the seed inputs in fuzz_corpus/<name without _fuzz>/ beside
# its source, with the words in fuzz_corpus/<name without _fuzz>.dict if there is one; what
# it finds new goes to $(FUZZ_BUILD)/corpus, crashes to $(FUZZ_BUILD)/artifacts. The named
# objects of the runs live in a directory of their own, apart from every other program's.
# Built with clang 16 and its fuzzing runtime (install-deps.sh --fuzz installs both); the
# libraries are instrumented too, so that coverage reaches what the programs call.
FUZZ_BUILD   ?= build-fuzz
FUZZ_SECONDS ?= $(if $(SECONDS),$(SECONDS),60)
FUZZ_CXX     ?= clang++-16
FUZZ_SOURCES  = $(shell find . -path './build*' -prune -o -name '*_fuzz.cpp' -print)
fuzz:
	@bash scripts/install-deps.sh --fuzz
	@cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=$(FUZZ_CXX) -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_SANITIZE=address,undefined $(WERROR_ARG) >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(basename $(notdir $(FUZZ_SOURCES)))
	@mkdir -p $(FUZZ_BUILD)/artifacts
	@for src in $(FUZZ_SOURCES); do \
	  f=$$(basename $$src .cpp); seeds=$$(dirname $$src)/fuzz_corpus/$${f%_fuzz}; \
	  mkdir -p $(FUZZ_BUILD)/corpus/$$f; \
	  echo "== $$f for $(FUZZ_SECONDS) s"; \
	  QV_WIN32_OBJECT_DIR=/dev/shm/qv-fuzz-objects \
	  $(FUZZ_BUILD)/bin/$$f -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=2048 -timeout=5 -print_final_stats=1 \
	    -artifact_prefix=$(FUZZ_BUILD)/artifacts/$$f- $$([ -f $$seeds.dict ] && echo -dict=$$seeds.dict) \
	    $(FUZZ_BUILD)/corpus/$$f $$seeds || exit 1; \
	done

# Writes the fuzz programs' seeds again, from blocks the project records itself.
fuzz-seeds: build
	@$(BUILD)/bin/fuzz_seeds .

clean:
	rm -rf $(BUILD)

# Cross-compiled with mingw-w64 (cmake/mingw-w64.cmake) against dependencies built once
# from Debian's sources into the build folder (scripts/windows-deps.sh); every program runs
# under Wine through the build's wine-run (cmake/QvWindows.cmake).
WINDOWS_BUILD ?= build-windows
windows:
	@bash scripts/install-deps.sh --windows
	@JOBS=$(JOBS) bash scripts/windows-deps.sh $(WINDOWS_BUILD)
	@cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64.cmake \
	  -DQV_WINDOWS_DEPS=$(abspath $(WINDOWS_BUILD))/deps -DCMAKE_BUILD_TYPE=RelWithDebInfo $(WERROR_ARG) \
	  -DCMAKE_RULE_MESSAGES=OFF -DCMAKE_TARGET_MESSAGES=OFF >/dev/null
	@# The Wine prefix is made here, once, rather than by the first test discovery, whose
	@# time-out would count its making.
	@$(WINDOWS_BUILD)/wine-run hostname >/dev/null
	@cmake --build $(WINDOWS_BUILD) -j $(JOBS)

test-windows: windows
	@bash scripts/test-windows.sh $(WINDOWS_BUILD) $(JOBS)

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

# A warning fails it, a public member without a comment among them (scripts/docs.sh).
docs: deps
	@bash scripts/docs.sh $(BUILD)

# The build first: the tester's sources include headers it generates.
tidy: build
	@bash scripts/tidy.sh $(BUILD) $(JOBS)
