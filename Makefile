# A thin wrapper over CMake. `make run` and `make test` each install what is
# missing, configure, build and then start the program or run the tests.
BUILD     ?= build
JOBS      ?= $(shell nproc)
CMAKE_GEN  = cmake -S . -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DITEMLIST_WERROR=ON

.PHONY: run test build bench fuzz sanitize screenshot install uninstall deps test-deps clean

run: deps
	@echo "Configuring $(BUILD)/ for the program alone"
	@$(CMAKE_GEN) -B $(BUILD) -DITEMLIST_TESTS=OFF -DITEMLIST_BENCH=OFF
	@echo "Building $(BUILD)/itemlist"
	@cmake --build $(BUILD) --target itemlist -j $(JOBS)
	@echo "Starting $(BUILD)/itemlist"
	@./$(BUILD)/itemlist

test: build
	@echo "Running the tests"
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The program, the tests and the benchmarks.
build: test-deps
	@echo "Configuring $(BUILD)/ with the tests and benchmarks"
	@$(CMAKE_GEN) -B $(BUILD) -DITEMLIST_TESTS=ON -DITEMLIST_BENCH=ON
	@echo "Building everything in $(BUILD)/"
	@cmake --build $(BUILD) -j $(JOBS)

# Every benchmark script runs, so that one missed goal hides no other
# figure; the target fails when any of them does.
bench: build
	@echo "Running the benchmarks"
	@status=0; \
	bench/run.sh $(BUILD) || status=1; \
	bench/startup/run.sh $(BUILD) 7 || status=1; \
	bench/startup/stuck_bus.sh $(BUILD) 7 || status=1; \
	bench/commands/run.sh $(BUILD) || status=1; \
	exit $$status

# The test suite built with AddressSanitizer and UndefinedBehaviorSanitizer;
# leaks of the system libraries that Qt loads are suppressed, none of ours.
sanitize: test-deps
	@echo "Configuring $(BUILD)-sanitize/ with AddressSanitizer and UndefinedBehaviorSanitizer"
	@$(CMAKE_GEN) -B $(BUILD)-sanitize -DITEMLIST_SANITIZE=ON -DITEMLIST_BENCH=OFF
	@echo "Building the tests in $(BUILD)-sanitize/"
	@cmake --build $(BUILD)-sanitize -j $(JOBS)
	@echo "Running the tests of the sanitizer build"
	@LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp \
	  ctest --test-dir $(BUILD)-sanitize --output-on-failure -j $(JOBS)

# libFuzzer targets, built with clang; FUZZ_SECONDS per target.
FUZZ_SECONDS ?= 60
fuzz: test-deps
	@echo "Configuring $(BUILD)-fuzz/ with clang's libFuzzer"
	@CXX=clang++ CC=clang $(CMAKE_GEN) -B $(BUILD)-fuzz -DITEMLIST_FUZZ=ON -DITEMLIST_TESTS=OFF -DITEMLIST_BENCH=OFF
	@echo "Building the fuzz targets in $(BUILD)-fuzz/"
	@cmake --build $(BUILD)-fuzz -j $(JOBS)
	@echo "Fuzzing each target for $(FUZZ_SECONDS) s"
	@fuzz/run.sh $(BUILD)-fuzz $(FUZZ_SECONDS)

# The README's picture of the real window, taken under Xvfb.
screenshot: test-deps
	@echo "Configuring $(BUILD)/ with the tests and benchmarks"
	@$(CMAKE_GEN) -B $(BUILD) -DITEMLIST_TESTS=ON -DITEMLIST_BENCH=ON
	@echo "Taking the pictures of the window"
	@cmake --build $(BUILD) --target screenshot -j $(JOBS)

# For the current user, without root, into PREFIX; CMake's install writes
# $(BUILD)/install_manifest.txt, by which uninstall removes it all again
# but the list.
PREFIX ?= $(HOME)/.local
install: deps
	@echo "Configuring $(BUILD)/"
	@$(CMAKE_GEN) -B $(BUILD)
	@echo "Building $(BUILD)/itemlist"
	@cmake --build $(BUILD) --target itemlist -j $(JOBS)
	@echo "Installing into $(PREFIX)"
	@cmake --install $(BUILD) --prefix $(PREFIX)
	@echo "Installed: start it with $(PREFIX)/bin/itemlist, or as itemlist where $(PREFIX)/bin is on your PATH"

uninstall:
	@echo "Removing what $(BUILD)/install_manifest.txt lists"
	@cmake -P $(BUILD)/cmake_uninstall.cmake

deps:
	@scripts/install-deps.sh run

test-deps:
	@scripts/install-deps.sh test

# Removes the build folders but the list that `make run` keeps in each:
# everything below them except its itemlist.ini, and the folder itself
# when no list is left in it; also CI's Release builds (.ci/release-builds).
clean:
	@for dir in $(BUILD) $(BUILD)-sanitize $(BUILD)-fuzz build-release-gcc build-release-clang; do \
	  [ ! -d "$$dir" ] && continue; \
	  echo "Removing $$dir/, all but a list kept in it"; \
	  (cd "$$dir" && find . -mindepth 1 ! -path ./itemlist.ini -delete) || exit 1; \
	  rmdir --ignore-fail-on-non-empty "$$dir"; \
	done
