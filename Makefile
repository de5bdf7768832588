# The two everyday commands are `make run` and `make test`; CMake does the work.
MAKEFLAGS += --no-print-directory
BUILD := build
CMAKE_ARGS ?=

.PHONY: run build test sanitize bench clean

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_ARGS)
	cmake --build $(BUILD) --parallel

run: build
	@$(BUILD)/dynamic-arrays

test:
	$(MAKE) build CMAKE_ARGS="-DDYNAMIC_ARRAYS_WERROR=ON $(CMAKE_ARGS)"
	ctest --test-dir $(BUILD) --output-on-failure --no-tests=error -j4

# The same suite against a build with AddressSanitizer and UBSan.
sanitize:
	$(MAKE) test BUILD=build-sanitize \
	  CMAKE_ARGS="-DCMAKE_BUILD_TYPE=Debug -DDYNAMIC_ARRAYS_SANITIZE=ON $(CMAKE_ARGS)"

# Speed and peak memory on large piped input, against two baselines; a few
# minutes. Needs python3 and GNU time.
bench: build
	cmake --build $(BUILD) --target bench-programs
	python3 bench/run.py --build $(BUILD)

clean:
	rm -rf build build-sanitize
