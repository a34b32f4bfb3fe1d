# The user's commands. Every target installs what is missing first.
JOBS ?= $(shell nproc)
DEBUG_DIR := build/debug
RELEASE_DIR := build/release
# make run and make bench use a Release build with the dependencies linked
# in statically, which starts faster, and optimised by a profile of an
# ordinary session and as one program at link time (cmake/Profile.cmake);
# install and the Debian package use one with the same static dependencies,
# built position-independent with Debian's hardening flags and without a
# profile.
RUN_DIR := build/run
# make dev: a newcomer's first build, plain Release without the profile run.
DEV_DIR := build/dev
PROFILE_GEN_DIR := build/profile-gen
PROFILE_DATA := $(abspath build/profile-data)
# make install PREFIX=/opt/tovra DESTDIR=/tmp/stage (CMAKE_INSTALL_PREFIX works as well)
CMAKE_INSTALL_PREFIX ?= /usr/local
PREFIX ?= $(CMAKE_INSTALL_PREFIX)

.PHONY: deps deps-test dev run test bench docs install deb build-release build-run build-debug profile clean

# What building and running need; the tests and benchmarks add their tools.
deps:
	@bash scripts/install-deps build
deps-test:
	@bash scripts/install-deps test

build-release: deps
	@cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DTOVRA_HARDENING=ON \
		-DTOVRA_STATIC_DEPS=ON >/dev/null
	@cmake --build $(RELEASE_DIR) -j $(JOBS)

dev: deps
	@cmake -S . -B $(DEV_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
	@cmake --build $(DEV_DIR) -j $(JOBS)
	@echo "built $(DEV_DIR)/src/tovra"

# The instrumented editor and the counts of its training session.
profile: deps
	@cmake -S . -B $(PROFILE_GEN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DTOVRA_BENCH=ON \
		-DTOVRA_STATIC_DEPS=ON -DTOVRA_PROFILE=generate -DTOVRA_PROFILE_DIR=$(PROFILE_DATA) >/dev/null
	@cmake --build $(PROFILE_GEN_DIR) -j $(JOBS) --target tovra profile_train
	@bash scripts/train-profile $(PROFILE_GEN_DIR) $(PROFILE_DATA)

# Ninja does not know that the objects depend on the counts: counts newer
# than the program build it all again.
build-run: profile
	@cmake -S . -B $(RUN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DTOVRA_BENCH=ON \
		-DTOVRA_STATIC_DEPS=ON -DTOVRA_PROFILE=use -DTOVRA_PROFILE_DIR=$(PROFILE_DATA) -DTOVRA_LTO_JOBS=$(JOBS) >/dev/null
	@if [ $(PROFILE_DATA)/trained-from -nt $(RUN_DIR)/src/tovra ]; then cmake --build $(RUN_DIR) --target clean >/dev/null; fi
	@cmake --build $(RUN_DIR) -j $(JOBS)

build-debug: deps-test
	@cmake -S . -B $(DEBUG_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTOVRA_SANITIZE=ON -DBUILD_TESTING=ON -DTOVRA_WERROR=ON >/dev/null
	@cmake --build $(DEBUG_DIR) -j $(JOBS)

run: build-run
	@$(RUN_DIR)/src/tovra

test: build-debug
	@cd $(DEBUG_DIR) && ctest --output-on-failure -j $(JOBS)

# The start-up figures are about the build that install and the package use.
bench: deps-test build-run build-release
	@TOVRA_INSTALLED_BINARY=$(abspath $(RELEASE_DIR))/src/tovra bash bench/run-all $(RUN_DIR)

# The README's and the manual page's key tables, written from the key map.
docs: build-release
	@$(RELEASE_DIR)/tools/tovra_keydoc write README.md doc/tovra.1.in

install: build-release
	@DESTDIR="$(DESTDIR)" cmake --install $(RELEASE_DIR) --prefix "$(PREFIX)"

# A Debian package of the Release build (it installs under /usr).
deb: build-release
	@cd $(RELEASE_DIR) && cpack -G DEB >/dev/null
	@ls $(RELEASE_DIR)/*.deb

clean:
	rm -rf build
