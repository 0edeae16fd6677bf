# make test  - installs what is missing, builds, runs every test
# make run   - installs what is missing, builds, runs a short live demonstration (two qvse processes)
# make bench - builds and runs the benchmarks
BUILD    ?= build
SANITIZE ?=
JOBS     ?= $(shell nproc)

.PHONY: deps configure build test run bench clean

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_SANITIZE=$(SANITIZE) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

run: build
	@bash scripts/demo.sh $(BUILD)

# Speed figures; not part of the tests. Each program prints its own baseline beside it.
BENCHES = win32_pingpong_bench xml_doclist_bench shared_xml_bench registry_bench e2e_bench
bench: build
	@for b in $(BENCHES); do echo "== $$b"; $(BUILD)/bin/$$b || exit 1; done

clean:
	rm -rf $(BUILD)
