# make test  - installs what is missing, builds, runs every test
# make run   - installs what is missing, builds, runs a short live demonstration (two qvse processes)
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

clean:
	rm -rf $(BUILD)
