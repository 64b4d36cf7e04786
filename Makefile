# make test: install what is missing, build everything with the sanitizers, run every test.
# make demo: install what is missing, build, run the example.
BUILD_DIR ?= build
CMAKE_FLAGS ?= -G Ninja -DWB_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug

.PHONY: all deps configure build test demo clean

all: build

deps:
	./scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS)

build: configure
	ninja -C $(BUILD_DIR)

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j8

demo: build
	@echo "demo: the example host and its training page are not there yet; nothing to run."

clean:
	rm -rf $(BUILD_DIR)
