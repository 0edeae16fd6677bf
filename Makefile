# make test  - installs what is missing, builds, runs every test
# make run   - installs what is missing, builds, starts the main program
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
	@echo "make run: there is no program to run yet (the event manager and its demonstration come next)." >&2
	@exit 1

clean:
	rm -rf $(BUILD)
