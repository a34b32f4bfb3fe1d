# The user's commands. Every target installs what is missing first.
JOBS ?= $(shell nproc)
DEBUG_DIR := build/debug
RELEASE_DIR := build/release

.PHONY: deps run test bench install build-release build-debug clean

deps:
	@bash scripts/install-deps

build-release: deps
	@cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOVRA_TESTS=OFF -DTOVRA_BENCH=ON >/dev/null
	@cmake --build $(RELEASE_DIR) -j $(JOBS)

build-debug: deps
	@cmake -S . -B $(DEBUG_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTOVRA_SANITIZE=ON -DTOVRA_TESTS=ON >/dev/null
	@cmake --build $(DEBUG_DIR) -j $(JOBS)

run: build-release
	@$(RELEASE_DIR)/src/tovra

test: build-debug
	@cd $(DEBUG_DIR) && ctest --output-on-failure -j $(JOBS)

bench: build-release
	@bash bench/run-all $(RELEASE_DIR)

install: build-release
	@cmake --install $(RELEASE_DIR)

clean:
	rm -rf build
