# The two everyday commands are `make run` and `make test`; CMake does the work.
MAKEFLAGS += --no-print-directory
CMAKE_ARGS ?=
# How many compiles, and how many tests, run at once: by default one for each
# processor there is.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# SCALAR=1: every target below with the portable path alone, which leaves
# every token to the reader's exact reading, in build directories of its own.
ifeq ($(SCALAR),1)
  VARIANT := -scalar
  LEAVE_OUT += SSE2 AVX2
endif
# AVX2=0: the same without the AVX2 path alone (the SSE2 path stays), as on
# a processor without AVX2.
ifeq ($(AVX2),0)
  VARIANT := $(VARIANT)-noavx2
  LEAVE_OUT += AVX2
endif
# The paths left out, by name, as CMake's DYNAMIC_ARRAYS_LEAVE_OUT takes them.
comma := ,
empty :=
space := $(empty) $(empty)
ifneq ($(strip $(LEAVE_OUT)),)
  VARIANT_ARGS := -DDYNAMIC_ARRAYS_LEAVE_OUT=$(subst $(space),$(comma),$(sort $(LEAVE_OUT)))
endif
# A compiler named for clang (CXX=clang++) builds in a directory of its own,
# beside the default compiler's.
ifneq ($(findstring clang,$(notdir $(CXX))),)
  COMPILER := -clang
endif
BUILD := build$(COMPILER)$(VARIANT)
# One configuration for every target that builds in $(BUILD), so that going
# from one to another compiles only what changed. Warnings are shown, and
# kept beside each object (cmake/keep-warnings.sh): `make test` fails while
# any is there, `make build` and `make run` only show them, so that a newer
# compiler's new warning cannot stop a user.
CONFIGURE = cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(VARIANT_ARGS) \
  $(CMAKE_ARGS)
CTEST = ctest --test-dir $(BUILD) --output-on-failure --no-tests=error -j$(JOBS)

.PHONY: run build test package sanitize tsan portability cross fuzz tidy bench \
  bench-readme clean

build:
	$(CONFIGURE)
	cmake --build $(BUILD) --parallel $(JOBS)

# The program alone, built quietly, so that what appears is the dialogue; the
# build's output is shown where it fails or warns, and kept in
# $(BUILD)/make-run.log.
run:
	@mkdir -p $(BUILD)
	@{ $(CONFIGURE) && cmake --build $(BUILD) --parallel $(JOBS) \
	  --target dynamic-arrays; } >$(BUILD)/make-run.log 2>&1 || \
	  { cat $(BUILD)/make-run.log >&2; exit 1; }
	@! grep -q 'warning:' $(BUILD)/make-run.log || cat $(BUILD)/make-run.log >&2
	@$(BUILD)/dynamic-arrays

test: build
	@cmake/keep-warnings.sh --check $(BUILD)
	$(CTEST)

# A Debian package of the program, made by CPack from the Release build:
# $(BUILD)/dynamic-arrays_<version>_<architecture>.deb, which
# `apt-get install ./$(BUILD)/dynamic-arrays_*.deb` installs and
# `apt-get remove dynamic-arrays` removes. Needs dpkg-shlibdeps (Debian:
# dpkg-dev), which finds what the program depends on.
package: build
	rm -f $(BUILD)/dynamic-arrays_*.deb
	cd $(BUILD) && cpack

# The same suite against a build with AddressSanitizer and UBSan.
sanitize:
	$(MAKE) test BUILD=build-sanitize$(COMPILER)$(VARIANT) \
	  CMAKE_ARGS="-DCMAKE_BUILD_TYPE=Debug -DDYNAMIC_ARRAYS_SANITIZE=ON $(CMAKE_ARGS)"

# The suite of the program's code in the test's own process (tests/
# in_process/: the kernels, the reader, the dialogue's loop, the segmented
# read, whose threads it runs, and the writer), whole, built with
# ThreadSanitizer. The suite of the program as a process is left out: it
# holds the program's memory, its system calls and its timing at a
# terminal, which the sanitizer's own change.
tsan:
	$(MAKE) build BUILD=build-tsan$(COMPILER)$(VARIANT) \
	  CMAKE_ARGS="-DCMAKE_BUILD_TYPE=Debug -DDYNAMIC_ARRAYS_SANITIZE_THREADS=ON $(CMAKE_ARGS)"
	@cmake/keep-warnings.sh --check build-tsan$(COMPILER)$(VARIANT)
	ctest --test-dir build-tsan$(COMPILER)$(VARIANT) --output-on-failure \
	  --no-tests=error -j$(JOBS) -L in-process

# The program built with clang++ and libc++, warnings as errors, with the
# suite (built as usual) run against it; then main.cpp compiled with only the
# POSIX interfaces declared, as on a system that lacks Linux's own.
portability:
	cmake -S . -B build-libcxx -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_CXX_FLAGS=-stdlib=libc++ -DDYNAMIC_ARRAYS_WERROR=ON
	cmake --build build-libcxx --parallel $(JOBS) --target dynamic-arrays
	$(MAKE) build
	@cmake/keep-warnings.sh --check $(BUILD)
	DYNAMIC_ARRAYS_BINARY=$(CURDIR)/build-libcxx/dynamic-arrays $(CTEST)
	clang++ -std=c++20 -stdlib=libc++ -U_GNU_SOURCE -D_POSIX_C_SOURCE=200809L \
	  -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow -Werror \
	  -fsyntax-only -I. main.cpp
	@echo "portability: libc++ build tested; main.cpp compiles on POSIX alone"

# The suite for another machine, built with Debian's cross compiler
# (g++-<triple>) and run under qemu-user: MACHINE=aarch64 (ARM), s390x
# (big-endian) or i686 (32-bit x86); or x86-64-v2, built with this
# machine's compiler and run on an emulated x86-64 processor without AVX2.
# The toolchain files are in cmake/.
MACHINE ?= aarch64
CROSS_MACHINES := aarch64 s390x i686 x86-64-v2
cross:
	@case " $(CROSS_MACHINES) " in *" $(MACHINE) "*) ;; \
	  *) echo "make cross: MACHINE is one of: $(CROSS_MACHINES)"; exit 1;; esac
	cmake -S . -B build-$(MACHINE) --toolchain cmake/$(MACHINE)-linux-gnu.cmake \
	  -DCMAKE_BUILD_TYPE=Release -DDYNAMIC_ARRAYS_WERROR=ON $(VARIANT_ARGS) $(CMAKE_ARGS)
	cmake --build build-$(MACHINE) --parallel $(JOBS)
	ctest --test-dir build-$(MACHINE) --output-on-failure --no-tests=error -j$(JOBS)

# clang-tidy, with the checks in .clang-tidy, on every file the build
# compiles: the program, the tests, the fuzz targets' checks and the
# benchmark's programs. Needs clang-tidy (Debian: clang-tidy).
tidy:
	$(CONFIGURE)
	run-clang-tidy -p $(BUILD) -quiet -j $(JOBS)

# Three fuzz targets under libFuzzer, for FUZZ_SECONDS seconds each: the
# reader against std::istringstream, the writer against a plain string, and
# the segmented read of a file against the reader. Each
# starts from its corpus in tests/fuzz/<part>/corpus, with its dictionary
# there; new inputs it finds are kept in build-fuzz/<part>-corpus, and an
# input that fails in build-fuzz/<part>-crash-*. Needs clang++ with libFuzzer.
FUZZ_SECONDS ?= 60
FUZZ_FLAGS ?=
FUZZ_PARTS ?= reader writer segments
fuzz:
	@command -v clang++ >/dev/null || \
	  { echo "make fuzz: clang++ with libFuzzer is needed (apt-get install clang)"; exit 1; }
	cmake -S . -B build-fuzz$(VARIANT) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_COMPILER=clang++ -DDYNAMIC_ARRAYS_FUZZ=ON -DDYNAMIC_ARRAYS_WERROR=ON \
	  $(VARIANT_ARGS) $(CMAKE_ARGS)
	cmake --build build-fuzz$(VARIANT) --parallel $(JOBS) \
	  --target $(FUZZ_PARTS:%=%-fuzz)
	set -e; for part in $(FUZZ_PARTS); do \
	  mkdir -p build-fuzz$(VARIANT)/$$part-corpus; \
	  build-fuzz$(VARIANT)/$$part-fuzz -max_total_time=$(FUZZ_SECONDS) \
	    -dict=tests/fuzz/$$part/$$part.dict \
	    -artifact_prefix=build-fuzz$(VARIANT)/$$part- $(FUZZ_FLAGS) \
	    build-fuzz$(VARIANT)/$$part-corpus tests/fuzz/$$part/corpus; \
	done

# Speed and peak memory on large input, against three baselines, and how
# they grow from 10^3 to 10^8 numbers; a few minutes. It builds only the
# program and the baselines. The report, in Markdown and stamped with the
# commit, the date and the machine, goes to $(BUILD)/bench-report/report.md,
# with the plot beside it; the inputs are kept in $(BUILD)/bench-data. Needs
# python3 and GNU time; the plot needs matplotlib, which the system's python3
# has from Debian's python3-matplotlib. More options, such as --full-range or
# --against, go in BENCH_FLAGS.
PYTHON ?= $(shell test -x /usr/bin/python3 && echo /usr/bin/python3 || echo python3)
BENCH_FLAGS ?=
bench:
	$(CONFIGURE)
	cmake --build $(BUILD) --parallel $(JOBS) --target dynamic-arrays bench-programs
	$(PYTHON) bench/run.py --build $(BUILD) $(BENCH_FLAGS)

# The README's performance table and plot, from the last report of
# make bench: a step of its own, so that a figure in the README names the
# commit it measured. It refuses a report of uncommitted code, or of a commit
# whose program differs from HEAD's.
bench-readme:
	$(PYTHON) bench/run.py --build $(BUILD) --update-readme

# Every build directory, and with them the benchmark's inputs.
clean:
	rm -rf build*/
